#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure of a backend call. description() is the text the account state shows the user.
class BackendError : public std::exception
{
public:
    enum class Kind {
        sessionMissing, // no stored session, or the backend declared it gone
        auth,           // the auth API answered with an error status
        database,       // the REST API answered with an error status
        transport,      // no usable HTTP answer (connection refused, dropped, timed out, too large)
        decoding,       // an answer that does not have the expected shape
    };

    BackendError(Kind kind, QString description, int status = 0, QString code = {});

    static BackendError sessionMissing();
    static BackendError decoding(const QString &detail);

    Kind kind() const { return m_kind; }
    const QString &description() const { return m_description; }
    // The HTTP status of an auth or database error; 0 otherwise.
    int status() const { return m_status; }
    // The backend's error code, when it named one.
    const QString &code() const { return m_code; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    int m_status;
    QString m_code;
    QByteArray m_what;
};

// The description of any exception a backend call may throw, for `errorMessage`.
QString describeFailure(const std::exception &error);
