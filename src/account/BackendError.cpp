/*
 * Builds BackendError values and turns any thrown std::exception into display text. what() returns
 * UTF-8 bytes of the description, made once in the constructor.
 */
#include "account/BackendError.h"

// m_what is declared after m_description, so the description is already set when its UTF-8 copy is
// made.
BackendError::BackendError(Kind kind, QString description, int status, QString code)
    : m_kind(kind), m_description(std::move(description)), m_status(status), m_code(std::move(code)),
      m_what(m_description.toUtf8())
{
}

BackendError BackendError::sessionMissing()
{
    return BackendError(Kind::sessionMissing, QStringLiteral("Auth session missing."));
}

BackendError BackendError::decoding(const QString &detail)
{
    return BackendError(Kind::decoding, QStringLiteral("The server’s reply couldn’t be read: %1.").arg(detail));
}

QString describeFailure(const std::exception &error)
{
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return backend->description();
    return QString::fromUtf8(error.what());
}
