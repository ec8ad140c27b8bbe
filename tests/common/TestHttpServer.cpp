/*
 * Serves HTTP/1.1 on the loopback for tests, one request per connection. onConnection adopts each
 * socket, and onReadyRead buffers its bytes until the head and the Content-Length body are
 * complete. It then parses them into a TestHttpRequest, records it, emits requestReceived and
 * hands it with a fresh TestHttpResponder to the handler. The responder writes through a QPointer
 * to the socket, so once the socket is deleted on disconnect every call becomes a no-op. Replies
 * are whole with a Content-Length, or chunked through begin/write/finish, cut or stream, and every
 * head carries Connection: close.
 */
#include "common/TestHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unlisted codes get a generic phrase; the status line still carries the real number.
    default: return "Status";
    }
}

// Builds the status line and headers but not the blank line that ends the head, so respond() and
// begin() can append Content-Length or Transfer-Encoding first.
QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n";
    return out;
}

} // namespace

QByteArray TestHttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        // Case-insensitive, as HTTP header names are; when a name repeats, the first one sent
        // wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TestHttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TestHttpRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

TestHttpResponder::TestHttpResponder(QTcpSocket *socket) : m_socket(socket) {}

bool TestHttpResponder::isOpen() const
{
    // Also false once the socket has been deleted, since the QPointer then reads null.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TestHttpResponder::respond(int status, const QByteArray &body,
                                const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (!isOpen())
        return;
    m_socket->write(head(status, headers) + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                    + body);
    // disconnectFromHost closes only after the queued bytes are written, so the reply is sent in
    // full before the close.
    m_socket->disconnectFromHost();
}

void TestHttpResponder::begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (!isOpen())
        return;
    m_socket->write(head(status, headers) + "Transfer-Encoding: chunked\r\n\r\n");
    // Flushed at once so the client sees the head before any body chunk, even when write() is
    // called later from a timer.
    m_socket->flush();
}

void TestHttpResponder::write(const QByteArray &bytes)
{
    // An empty chunk would read as the end of the body, so empty writes are skipped; finish()
    // sends the terminator.
    if (!isOpen() || bytes.isEmpty())
        return;
    // Chunk size in hex: a 10-byte piece goes out as "a\r\n", the bytes, then CRLF.
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void TestHttpResponder::finish()
{
    if (!isOpen())
        return;
    m_socket->write("0\r\n\r\n");
    m_socket->disconnectFromHost();
}

void TestHttpResponder::cut()
{
    if (!m_socket)
        return;
    // Announce a chunk that never comes, so the client cannot take the cut for a clean end.
    m_socket->write("100\r\n");
    m_socket->flush();
    m_socket->abort();
}

void TestHttpResponder::drop()
{
    // abort closes at once without sending anything pending, so the client gets no status line at
    // all.
    if (m_socket)
        m_socket->abort();
}

void TestHttpResponder::respondRaw(const QByteArray &bytes)
{
    if (!isOpen())
        return;
    m_socket->write(bytes);
    m_socket->disconnectFromHost();
}

void TestHttpResponder::writeRaw(const QByteArray &bytes)
{
    if (!isOpen())
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void TestHttpResponder::stream(std::function<QByteArray()> next)
{
    if (!isOpen())
        return;
    QTcpSocket *socket = m_socket;
    // One generator, shared by the first call and every later one.
    const auto feed = std::make_shared<std::function<void()>>([socket, next = std::move(next)]() mutable {
        // Tops up the socket's queue to 64 KiB, then stops; with 8 KiB pieces about eight are
        // queued, and each bytesWritten below calls this again to refill what was taken.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024) {
            const QByteArray piece = next();
            if (piece.isEmpty()) {
                // An empty piece ends the body with the zero-size chunk, then closes once that is
                // written.
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
    });
    // The lambda shares the counter behind bytesTaken(), so every copy of the responder sees the
    // same total; with the socket as context, the connection ends when the socket is destroyed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [feed, taken = m_taken](qint64 count) {
        *taken += count;
        (*feed)();
    });
    (*feed)();
}

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

bool TestHttpServer::start()
{
    // Port 0 lets the system pick a free port; port() and baseUrl() then report it.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl TestHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void TestHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parented to the server so that sockets still open are deleted with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer is removed when the socket goes, so a later socket at the same address does
        // not start with stale bytes.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Requests are small: keep reading until head and body are complete.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // Each connection is answered once: after "handled" is set, further bytes are buffered but
    // never parsed.
    if (headEnd < 0 || socket->property("handled").toBool())
        return;

    // Splitting on \n and trimming each line removes the \r of CRLF.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    TestHttpRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    // Only the path is decoded here; the query stays raw in rawQuery and is decoded item by item
    // below.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one that starts with it, is not a header and is skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // Waits for the whole body: with "\r\n\r\n" at index 96 the body starts at 100, so a
    // Content-Length of 7 needs 107 bytes buffered.
    if (buffer.size() < headEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headEnd + 4, contentLength);
    if (!request.rawQuery.isEmpty()) {
        for (const QByteArray &item : request.rawQuery.split('&')) {
            const qsizetype eq = item.indexOf('=');
            auto decode = [](const QByteArray &part) { return QUrl::fromPercentEncoding(part); };
            // An item without '=' gives its whole text as the name and an empty value; order and
            // duplicates are kept.
            request.query.append({decode(eq < 0 ? item : item.left(eq)), decode(eq < 0 ? QByteArray() : item.mid(eq + 1))});
        }
    }
    socket->setProperty("handled", true);

    m_requests.append(request);
    emit requestReceived(request);
    auto responder = std::make_shared<TestHttpResponder>(socket);
    // The handler may keep the shared responder to answer later; if it does not, the responder is
    // freed when the handler returns.
    if (m_handler)
        m_handler(request, responder);
    else
        responder->respond(404, R"({"message":"no handler"})");
}
