/*
 * Sends one HTTP/1.1 request over a socket of its own and streams the response body to the caller
 * through a QNetworkReply, so no layer of Qt's can send it a second time. StreamReply writes the
 * request head itself from the request's URL and headers, refusing any it cannot send verbatim. It
 * then connects, writes head and body once, and feeds what arrives to HttpResponseParser. publish
 * turns the parser's progress into reply metadata, readable body bytes, and a finish or a failure.
 * At most bufferBytes of unread body is held, with the socket's buffer kept as small, so reception
 * pauses until readData makes room.
 */
#include "platform/StreamOnce.h"

#include "platform/HttpResponseParser.h"
#include "platform/NetworkFailure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <optional>

namespace {

// Headers this request writes itself, whatever the caller set.
bool isFramingHeader(const QByteArray &name)
{
    // Compared case-insensitively, as HTTP header names are; a caller's Host or Connection would
    // clash with the ones requestHead writes.
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Accept-Encoding"}) {
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An HTTP token: non-empty printable ASCII without spaces or separators; the method and every
// header name must be one.
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        // Where char is signed, bytes of 128 and above are negative and fail the first test; c >=
        // 127 catches DEL, and the rest when char is unsigned.
        if (c <= ' ' || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    }
    return true;
}

// A value that could end its header line early would let it write headers of its own.
bool isSafeValue(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Beyond this much unread body the reply takes no more from the connection, whose own buffer is
// kept as small: a sender faster than the reader is held back by TCP instead of filling memory.
constexpr qint64 bufferBytes = streamOnceBufferBytes;

// A reply error code with its text, as fail takes it.
struct Failure
{
    QNetworkReply::NetworkError code;
    QString text;
};

// Maps a socket error onto the nearest reply error, keeping the socket's own text; anything
// unlisted becomes UnknownNetworkError.
Failure socketFailure(const QAbstractSocket &socket, QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return {QNetworkReply::ConnectionRefusedError, socket.errorString()};
    case QAbstractSocket::HostNotFoundError:
        return {QNetworkReply::HostNotFoundError, socket.errorString()};
    case QAbstractSocket::SocketTimeoutError:
        return {QNetworkReply::TimeoutError, socket.errorString()};
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {QNetworkReply::SslHandshakeFailedError, socket.errorString()};
    case QAbstractSocket::ProxyConnectionRefusedError:
        return {QNetworkReply::ProxyConnectionRefusedError, socket.errorString()};
    case QAbstractSocket::ProxyConnectionClosedError:
        return {QNetworkReply::ProxyConnectionClosedError, socket.errorString()};
    case QAbstractSocket::ProxyNotFoundError:
        return {QNetworkReply::ProxyNotFoundError, socket.errorString()};
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return {QNetworkReply::ProxyTimeoutError, socket.errorString()};
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return {QNetworkReply::ProxyAuthenticationRequiredError, socket.errorString()};
    default:
        return {QNetworkReply::UnknownNetworkError, socket.errorString()};
    }
}

// A network reply that owns one connection for one request.
class StreamReply final : public QNetworkReply
{
public:
    StreamReply(const QNetworkRequest &request, QByteArray method, QByteArray body, QObject *parent)
        : QNetworkReply(parent), m_method(std::move(method)), m_body(std::move(body))
    {
        // Set so callers can read them as from any QNetworkReply; POST is reported as such, any
        // other method as a custom operation.
        setRequest(request);
        setUrl(request.url());
        setOperation(m_method == "POST" ? QNetworkAccessManager::PostOperation
                                        : QNetworkAccessManager::CustomOperation);
        // Unbuffered: QIODevice keeps no copy of its own, so m_buffer alone holds the unread body.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_idle.setSingleShot(true);
        // An idle limit, not a total one: the timer restarts on every write and read, and 0 means
        // none, as restartIdleTimer checks.
        m_idle.setInterval(request.transferTimeout());
        connect(&m_idle, &QTimer::timeout, this, [this] {
            fail({QNetworkReply::TimeoutError, QStringLiteral("Operation timed out")});
        });
        // Later, so that the caller has connected to the reply before anything can happen.
        QMetaObject::invokeMethod(
            this, [this] { start(); }, Qt::QueuedConnection);
    }

    // Cancelling is a failure with OperationCanceledError; once the reply is finished it does
    // nothing.
    void abort() override
    {
        fail({QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")});
    }

    qint64 bytesAvailable() const override { return m_buffer.size() + QNetworkReply::bytesAvailable(); }

protected:
    // Hands out body bytes from the front of m_buffer; -1 marks the end only once the buffer is
    // empty and the reply finished, while 0 means none yet.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_buffer.size()));
        std::memcpy(data, m_buffer.constData(), size_t(count));
        m_buffer.remove(0, count);
        if (count == 0 && isFinished())
            return -1;
        // Room again: what waits in the connection comes next, once the caller is done reading.
        if (count > 0 && !m_receiveQueued && !isFinished() && m_socket &&
            (m_socket->bytesAvailable() > 0 || m_connectionEnded)) {
            // The flag keeps one queued receive at a time; after the peer closed, receive is still
            // needed so the parser hears of the close once the socket is drained.
            m_receiveQueued = true;
            QMetaObject::invokeMethod(
                this, [this] { receive(); }, Qt::QueuedConnection);
        }
        return count;
    }

private:
    // Runs from the event loop; an abort before then has already finished the reply, so it stops
    // here.
    void start()
    {
        if (isFinished())
            return;
        const QUrl target = url();
        const QString scheme = target.scheme().toLower();
        // Only http and https are spoken; anything else fails before a connection is made.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return fail({QNetworkReply::ProtocolUnknownError,
                         QStringLiteral("Protocol \"%1\" is unknown").arg(target.scheme())});
        std::optional<QByteArray> head = requestHead();
        if (!head)
            return fail({QNetworkReply::ProtocolInvalidOperationError,
                         QStringLiteral("The request has a header that cannot be sent.")});
        // Joined now so that send writes head and body in one call.
        m_request = *head + m_body;

        // The idle timer covers connecting too: a host that never answers times out after the same
        // interval.
        restartIdleTimer();
        if (scheme == QLatin1String("https")) {
            auto *socket = new QSslSocket(this);
            // When m_buffer is full and receive stops reading, this small buffer fills and TCP
            // holds the sender back.
            socket->setReadBufferSize(bufferBytes);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            // Certificates are checked against the default configuration; ALPN offers only
            // HTTP/1.1, matching the head written.
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
            socket->setSslConfiguration(configuration);
            m_socket = socket;
            watchSocket();
            // Nothing is written until the handshake is done.
            connect(socket, &QSslSocket::encrypted, this, [this] { send(); });
            // The URL's port, or 443 when it names none; port(80) likewise below.
            socket->connectToHostEncrypted(target.host(), quint16(target.port(443)));
        } else {
            m_socket = new QTcpSocket(this);
            m_socket->setReadBufferSize(bufferBytes);
            watchSocket();
            connect(m_socket, &QTcpSocket::connected, this, [this] { send(); });
            m_socket->connectToHost(target.host(), quint16(target.port(80)));
        }
    }

    // closeConnection undoes all of these connections at once with disconnect(this).
    void watchSocket()
    {
        connect(m_socket, &QAbstractSocket::readyRead, this, [this] { receive(); });
        // Each chunk written counts as progress, so a slow upload of a large body does not time
        // out.
        connect(m_socket, &QAbstractSocket::bytesWritten, this, [this] { restartIdleTimer(); });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] { connectionEnded(); });
        // A peer closing is no error here: a response may be framed by the close, so
        // connectionEnded lets the parser decide.
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                connectionEnded();
            else
                fail(socketFailure(*m_socket, error));
        });
    }

    // Request line, Host and the caller's headers, then its own framing headers; nothing when any
    // part could break the head.
    std::optional<QByteArray> requestHead() const
    {
        const QUrl target = url();
        QByteArray path = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!path.startsWith('/'))
            path.prepend('/');
        // An IPv6 literal is bracketed, e.g. ::1 on port 8080 gives [::1]:8080; the port is
        // written only when the URL names one.
        QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (target.port() != -1)
            host += ':' + QByteArray::number(target.port());
        // A space in the path would split the request line.
        if (!isToken(m_method) || !isSafeValue(path) || path.contains(' ') || !isSafeValue(host))
            return std::nullopt;

        QByteArray head = m_method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        const QNetworkRequest &sent = request();
        for (const QByteArray &name : sent.rawHeaderList()) {
            if (isFramingHeader(name))
                continue;
            const QByteArray value = sent.rawHeader(name);
            // One bad header refuses the whole request rather than being dropped.
            if (!isToken(name) || !isSafeValue(value))
                return std::nullopt;
            head += name + ": " + value + "\r\n";
        }
        // One request on this connection, its body sent whole, and the answer uncompressed.
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
        // identity leaves nothing to decompress; close means one request per connection and lets a
        // response end with the connection.
        head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
        return head;
    }

    // Called once connected or encrypted; m_sent makes it write once, and the request bytes are
    // moved out rather than kept.
    void send()
    {
        if (isFinished() || m_sent)
            return;
        m_sent = true;
        restartIdleTimer();
        m_socket->write(std::exchange(m_request, {}));
    }

    // Takes what the connection holds, as far as there is room for it.
    void receive()
    {
        // Cleared first so readData can queue another receive once this one has run.
        m_receiveQueued = false;
        // After the peer closed there is nothing left to wait for, so the timer stays stopped.
        if (!m_connectionEnded)
            restartIdleTimer();
        while (!isFinished()) {
            // With m_buffer at the limit nothing is taken; readData queues receive again once the
            // caller reads.
            if (m_buffer.size() >= bufferBytes) {
                // Waiting for the caller: the time-out is about the server's silence, not ours.
                m_idle.stop();
                return;
            }
            // Reads no more than the room left under bufferBytes.
            m_parser.feed(m_socket->read(bufferBytes - m_buffer.size()));
            const bool drained = m_socket->bytesAvailable() == 0;
            // The end of the connection counts once everything before it has been taken.
            if (m_connectionEnded && drained)
                m_parser.closed();
            // Publishing after every read lets the caller see head and body as soon as they are
            // parsed.
            publish();
            // Bytes left in the socket mean room ran out; the loop goes back to the limit check
            // and stops there unless the parser kept some as head or framing.
            if (drained)
                return;
        }
    }

    // Marks the peer's close and reads what is left; the parser hears of the close in receive,
    // only once the socket is drained.
    void connectionEnded()
    {
        if (isFinished() || m_connectionEnded)
            return;
        m_connectionEnded = true;
        // No more data can come, so silence is no longer a time-out.
        m_idle.stop();
        receive();
    }

    // Moves the parser's progress into the reply in order: the head once, then body, then the
    // outcome.
    void publish()
    {
        if (!m_headPublished && m_parser.hasHead()) {
            m_headPublished = true;
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_parser.status());
            setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_parser.reason()));
            // setRawHeader replaces, so repeats are joined by hand: two Set-Cookie lines a and b
            // read as "a, b".
            for (const auto &[name, value] : m_parser.headers()) {
                // Repeated headers read as one list, as the network access manager gives them.
                const QByteArray earlier = rawHeader(name);
                setRawHeader(name, earlier.isEmpty() ? value : earlier + ", " + value);
            }
            emit metaDataChanged();
        }
        // Body parsed before a failure is still handed on, so the caller gets what came before the
        // break.
        if (const QByteArray body = m_parser.takeBody(); !body.isEmpty()) {
            m_buffer += body;
            emit readyRead();
        }
        // A slot for the signals above may already have aborted the reply.
        if (isFinished())
            return;
        switch (m_parser.failure()) {
        case HttpResponseParser::Failure::none:
            // The response is complete by its own framing, so the connection is closed now without
            // waiting for the server.
            if (m_parser.isDone())
                finish();
            break;
        case HttpResponseParser::Failure::malformedHead:
            fail({unreadableResponse, unreadableResponseSentence()});
            break;
        case HttpResponseParser::Failure::brokenFraming:
        case HttpResponseParser::Failure::cutShort:
            // The rest of the answer is gone either way: what the user needs to know is that the
            // connection was lost, now.
            fail({QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")});
            break;
        }
    }

    // An interval of 0 means no time-out; a finished reply needs none.
    void restartIdleTimer()
    {
        if (m_idle.interval() > 0 && !isFinished())
            m_idle.start();
    }

    // Disconnecting before abort keeps the signals abort raises from reaching this reply.
    void closeConnection()
    {
        m_idle.stop();
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        m_socket->abort();
    }

    // Completion without error; publish calls it only while the reply is unfinished.
    void finish()
    {
        closeConnection();
        setFinished(true);
        emit finished();
    }

    // Ignores any call after the first end, so a socket error after a time-out is not reported a
    // second time.
    void fail(const Failure &failure)
    {
        if (isFinished())
            return;
        closeConnection();
        // The error is set before either signal, so a slot for either sees it.
        setError(failure.code, failure.text);
        setFinished(true);
        emit errorOccurred(failure.code);
        emit finished();
    }

    QByteArray m_method;
    QByteArray m_body;
    QByteArray m_request; // head and body, until sent
    // Set by send; a second connected or encrypted signal writes nothing.
    bool m_sent = false;
    QAbstractSocket *m_socket = nullptr;
    QTimer m_idle;
    HttpResponseParser m_parser;
    bool m_headPublished = false;
    bool m_connectionEnded = false; // the peer closed; what the socket still holds is read first
    // A receive is already queued; see readData.
    bool m_receiveQueued = false;
    QByteArray m_buffer; // body bytes the caller has not read yet
};

} // namespace

// The reply is a child of owner, starts on a later turn of the event loop and shares its
// connection with no other request.
QNetworkReply *sendStreamOnce(QObject *owner, const QNetworkRequest &request, const QByteArray &method,
                              const QByteArray &body)
{
    return new StreamReply(request, method, body, owner);
}
