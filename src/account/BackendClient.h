#pragma once

#include "account/RestQuery.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class BackendAuthClient;
class SecretStore;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using QueryItems = QList<QPair<QString, QString>>;

struct HttpCall
{
    QByteArray method;
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
};

struct HttpReply
{
    int status = 0;
    QByteArray body;
    HttpHeaders headers;

    // The first header of this name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

// The one way into the backend project: its auth API (auth()), its database REST API (query(),
// callProcedure()) and plain requests to its functions (sendRaw()).
class BackendClient : public QObject
{
    Q_OBJECT
public:
    // Replies larger than this are refused: nothing the program reads comes near it.
    static constexpr qint64 maxReplySize = 8 * 1024 * 1024;
    static constexpr int timeoutMilliseconds = 60'000;

    // `secrets` keeps the session under `service` and `account`; it must outlive the client.
    BackendClient(QUrl projectURL, QString publishableKey, SecretStore &secrets, const QString &service,
                  const QString &account, QObject *parent = nullptr);
    ~BackendClient() override;

    const QUrl &projectURL() const { return m_projectURL; }
    const QString &publishableKey() const { return m_publishableKey; }

    // projectURL with `path` ("/auth/v1/token") and the already encoded query.
    QUrl endpoint(const QString &path, const QByteArray &encodedQuery = {}) const;

    BackendAuthClient &auth() { return *m_auth; }

    // How long a request may go without news before it fails as timed out (timeoutMilliseconds
    // unless a test shortens it).
    int timeout() const { return m_timeout; }
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }

    RestQuery query(const QString &table);
    RestQuery callProcedure(const QString &name);

    // Sends a request with the default headers: "Apikey" and "Authorization" with the publishable
    // key (a header of the call with the same name replaces the default) and "Content-Type" for a
    // body that has none. Throws BackendError(transport) when no HTTP reply arrives.
    QCoro::Task<HttpReply> send(HttpCall call);
    // Sends exactly the call's headers. Redirects are not followed, so a bearer token never goes
    // anywhere but the address it was meant for.
    QCoro::Task<HttpReply> sendRaw(HttpCall call);

    // Query items joined in their order; names and values percent-encoded so that only letters,
    // digits, "-._~/?" stay as they are.
    static QByteArray encodeQuery(const QueryItems &items);

private:
    QUrl m_projectURL;
    QString m_publishableKey;
    QNetworkAccessManager m_network;
    bool m_closing = false;
    int m_timeout = timeoutMilliseconds;
    std::unique_ptr<BackendAuthClient> m_auth;
};
