/*
 * Turns a failed OpenAI HTTP response into an OpenAIError and renders that error as text for the
 * user. Both classifyFailure overloads check the body for the quota and account marks, then pass
 * the flags to classify, which picks the kind. errorDescription builds the message, and what()
 * keeps its UTF-8 bytes in m_what so the returned pointer outlives the call.
 */
#include "engine/OpenAIClient.h"

#include "engine/FailureBody.h"
#include "engine/Graphemes.h"

namespace {

// The order sets precedence: 401 comes first, then 402 or the quota mark, then the account mark.
// For example, a 403 carrying both marks yields quotaExhausted.
OpenAIClient::OpenAIError classify(int status, bool quotaExhausted, bool accountNotEnabled,
                                   const QString &body)
{
    using OpenAIError = OpenAIClient::OpenAIError;
    if (status == 401)
        return OpenAIError(OpenAIError::Kind::notSignedIn);
    if (status == 402 || quotaExhausted)
        return OpenAIError(OpenAIError::Kind::quotaExhausted);
    if (accountNotEnabled)
        return OpenAIError(OpenAIError::Kind::accountNotEnabled);
    return OpenAIError::badResponse(status, body);
}

} // namespace

QString OpenAIClient::OpenAIError::shownPart(const QString &body)
{
    // Only the body's start is kept, cut by Graphemes::left with the shownCharacters and
    // shownUnits limits.
    return Graphemes::left(body, shownCharacters, shownUnits);
}

QString OpenAIClient::OpenAIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::badResponse:
        return QStringLiteral("OpenAI returned HTTP %1: ").arg(m_status) + shownPart(m_body);
    case Kind::captureFailed:
        return QStringLiteral("Screen capture failed (check Screen Recording permission).");
    case Kind::noAnswer:
        return QStringLiteral("OpenAI did not return a valid answer.");
    case Kind::notSignedIn:
        return QStringLiteral("Sign in to Quorvel in Settings → Account.");
    case Kind::accountNotEnabled:
        return QStringLiteral("This account can’t search yet. Choose a plan in Settings → Subscription.");
    case Kind::quotaExhausted:
        return QStringLiteral("No searches left. Choose or upgrade a plan in Settings → Subscription.");
    }
    Q_UNREACHABLE();
}

const char *OpenAIClient::OpenAIError::what() const noexcept
{
    // Each call overwrites m_what, so an earlier pointer stays valid only until the next what() on
    // this error.
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}

OpenAIClient::OpenAIError OpenAIClient::classifyFailure(int status, const QString &body)
{
    // Both marks are matched case-sensitively anywhere in the body.
    return classify(status, body.contains(FailureBody::quotaExhaustedMark, Qt::CaseSensitive),
                    body.contains(FailureBody::accountNotEnabledMark, Qt::CaseSensitive), body);
}

OpenAIClient::OpenAIError OpenAIClient::classifyFailure(int status, const FailureBody &body)
{
    return classify(status, body.mentionsQuotaExhausted(), body.mentionsAccountNotEnabled(), body.front());
}
