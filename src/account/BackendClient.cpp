#include "account/BackendClient.h"

#include "account/BackendAuthClient.h"
#include "account/BackendError.h"
#include "platform/NetworkFailure.h"
#include "platform/SendOnce.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return sameName(h.first, name); });
}

// Errors below 200 are the connection's (refused, dropped, timed out); an unknown protocol or a
// malformed reply leaves no usable HTTP reply either. The other errors merely classify the HTTP
// status (400 is "invalid operation", 500 "internal server error"), which the caller reads itself.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};

} // namespace

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

BackendClient::BackendClient(QUrl projectURL, QString publishableKey, SecretStore &secrets,
                             const QString &service, const QString &account, QObject *parent)
    : QObject(parent), m_projectURL(std::move(projectURL)), m_publishableKey(std::move(publishableKey)),
      m_auth(std::make_unique<BackendAuthClient>(*this, secrets, service, account))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

BackendClient::~BackendClient()
{
    // Requests still out end now, as failures, so that no caller waits for a reply that can no
    // longer come; nothing new is sent from here on.
    m_closing = true;
    const auto replies = m_network.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QUrl BackendClient::endpoint(const QString &path, const QByteArray &encodedQuery) const
{
    QUrl url = m_projectURL;
    url.setPath(path);
    if (!encodedQuery.isEmpty())
        url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    return url;
}

RestQuery BackendClient::query(const QString &table)
{
    return RestQuery(*this, "GET", table);
}

RestQuery BackendClient::callProcedure(const QString &name)
{
    return RestQuery(*this, "POST", QStringLiteral("rpc/") + name);
}

QByteArray BackendClient::encodeQuery(const QueryItems &items)
{
    QByteArray out;
    for (const auto &[name, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8().toPercentEncoding("/?") + '=' + value.toUtf8().toPercentEncoding("/?");
    }
    return out;
}

QCoro::Task<HttpReply> BackendClient::send(HttpCall call)
{
    HttpHeaders headers;
    const QByteArray bearer = "Bearer " + m_publishableKey.toUtf8();
    for (const auto &[name, value] :
         HttpHeaders{{"Apikey", m_publishableKey.toUtf8()}, {"Authorization", bearer}}) {
        if (!hasHeader(call.headers, name))
            headers.append({name, value});
    }
    headers.append(call.headers);
    if (call.body && !hasHeader(headers, "Content-Type"))
        headers.emplace_back("Content-Type", "application/json");
    call.headers = std::move(headers);
    co_return co_await sendRaw(std::move(call));
}

QCoro::Task<HttpReply> BackendClient::sendRaw(HttpCall call)
{
    if (m_closing)
        throw BackendError(BackendError::Kind::transport,
                           QStringLiteral("The backend client has shut down."));
    QNetworkRequest request(call.url);
    request.setTransferTimeout(m_timeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : call.headers)
        request.setRawHeader(name, value);

    // A request with a body (a sign-in, a renewal, a billing page) reaches the server at most
    // once: a one-time token spent twice loses the session. Reads are sent again by Qt as it likes.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        call.body ? sendOnce(&m_network, request, call.method, *call.body)
                  : m_network.sendCustomRequest(request, call.method));
    bool tooLarge = false;
    QNetworkReply *raw = reply.get();
    const auto refuseIfTooLarge = [raw, &tooLarge](qint64 size) {
        if (size > maxReplySize && !tooLarge) {
            tooLarge = true;
            raw->abort();
        }
    };
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuseIfTooLarge] {
        refuseIfTooLarge(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(raw, &QNetworkReply::downloadProgress, raw,
            [refuseIfTooLarge](qint64 received, qint64) { refuseIfTooLarge(received); });

    if (!raw->isFinished())
        co_await raw;

    if (tooLarge)
        throw BackendError(BackendError::Kind::transport, QStringLiteral("The server’s reply is too large."));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(raw->error()) || !status.isValid())
        throw BackendError(BackendError::Kind::transport,
                           networkFailureSentence(raw->error(), raw->errorString()));

    HttpReply result;
    result.status = status.toInt();
    result.body = raw->readAll();
    result.headers = raw->rawHeaderPairs();
    co_return result;
}
