/*
 * Turns a Qt network error into a sentence for the user. A few codes get fixed wording, and any
 * other code falls back to Qt's own description, or to a generic sentence when that is empty. A
 * separate function gives the sentence for a response that could not be read.
 */
#include "platform/NetworkFailure.h"

QString networkFailureSentence(QNetworkReply::NetworkError code, const QString &qtDescription)
{
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        // Callers end their own cancelled requests without showing anything: what is left is the
        // transfer time-out.
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The request timed out.");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server.");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError: // closed before any reply; a request is never sent twice
        return QStringLiteral("The network connection was lost.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The Internet connection appears to be offline.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("A secure connection to the server could not be made.");
    default:
        break;
    }
    // An unlisted code whose description is empty still gets a sentence, so the caller never shows
    // an empty message.
    if (qtDescription.isEmpty())
        return QStringLiteral("The network connection failed.");
    return qtDescription;
}

QString unreadableResponseSentence()
{
    return QStringLiteral("The server’s response could not be read.");
}
