#include "engine/OpenAIClient.h"

#include "engine/Graphemes.h"

namespace {
constexpr qsizetype bodyCharactersShown = 200;
// A body may hold anything; what is shown stays small whatever its characters are made of.
constexpr qsizetype bodyUnitsShown = 1000;
}

QString OpenAIClient::OpenAIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::badResponse:
        return QStringLiteral("OpenAI returned HTTP %1: ").arg(m_status)
               + Graphemes::left(m_body, bodyCharactersShown, bodyUnitsShown);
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
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}

OpenAIClient::OpenAIError OpenAIClient::classifyFailure(int status, const QString &body)
{
    if (status == 401)
        return OpenAIError(OpenAIError::Kind::notSignedIn);
    if (status == 402)
        return OpenAIError(OpenAIError::Kind::quotaExhausted);
    if (body.contains(QLatin1String("quota_exhausted"), Qt::CaseSensitive))
        return OpenAIError(OpenAIError::Kind::quotaExhausted);
    if (body.contains(QLatin1String("account_not_enabled"), Qt::CaseSensitive))
        return OpenAIError(OpenAIError::Kind::accountNotEnabled);
    return OpenAIError::badResponse(status, body);
}
