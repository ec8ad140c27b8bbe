#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

// A failure of the connection itself (no connection, time-out, a reply cut short), as opposed
// to a failing HTTP status. Its description is the sentence shown to the user.
class NetworkError : public std::exception
{
public:
    NetworkError(QNetworkReply::NetworkError code, QString description)
        : m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    // The failure of a finished reply.
    static NetworkError fromReply(const QNetworkReply &reply);

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_what;
};

// The sentence the user sees for a failed answer.
QString userFacingDescription(const std::exception_ptr &failure);
