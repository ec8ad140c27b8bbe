#include "app/SingleInstance.h"

#include "engine/LogStore.h"
#include "platform/Clock.h"
#include "platform/PrivateFolder.h"

#include <QLocalSocket>
#include <QPointer>

namespace {
constexpr char activateMessage[] = "activate\n";
// "url " and the address, fully percent-encoded (so it holds no line break), then "\n".
constexpr char urlPrefix[] = "url ";
constexpr int connectTimeoutMs = 1000;

// A start that connects and then says nothing (hung, or not ours at all) would otherwise hold its
// connection for as long as we run.
QCoro::Task<> closeWhenSilent(QPointer<QLocalSocket> socket, std::chrono::milliseconds limit)
{
    const bool ranOut = co_await Clock::instance().sleepWhile(socket, limit);
    if (ranOut && socket) {
        socket->abort();
        socket->deleteLater();
    }
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(*socket); });
            closeWhenSilent(socket, std::chrono::milliseconds(requestTimeoutMs));
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

void SingleInstance::readRequest(QLocalSocket &socket)
{
    // Only the two known requests do anything; whatever else arrives is dropped.
    if (!socket.canReadLine() && socket.bytesAvailable() <= maxRequestLength)
        return;
    // The line, its end, and the byte that readLine() keeps for a terminating zero.
    const QByteArray request = socket.readLine(maxRequestLength + 2);
    socket.disconnectFromServer();
    if (!request.endsWith('\n')) {
        // Said, though not what was in it: an address may carry a sign-in code.
        LogStore::shared().log(
            LogLevel::warning,
            QStringLiteral("A request from another start of Quorvel was longer than %1 bytes — ignored.")
                .arg(maxRequestLength));
        return;
    }
    if (request == activateMessage) {
        emit activationRequested();
    } else if (request.startsWith(urlPrefix)) {
        const QUrl url =
            QUrl::fromEncoded(request.mid(qsizetype(sizeof urlPrefix) - 1).chopped(1), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            emit urlReceived(url);
    }
}

QString SingleInstance::defaultSocketPath()
{
    // A private folder, so that no other user can stand in for the running instance.
    return privateSocketPath(QStringLiteral("quorvel.socket"));
}

bool SingleInstance::askRunningInstance(const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(request);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim(const std::optional<QUrl> &url)
{
    if (m_socketPath.isEmpty()) {
        LogStore::shared().log(LogLevel::warning,
                               QStringLiteral("No private folder for the instance socket — "
                                              "another start of Quorvel will run beside this one."));
        return true;
    }
    const QByteArray request = url ? urlPrefix + url->toEncoded(QUrl::FullyEncoded) + '\n' : QByteArray(activateMessage);
    if (askRunningInstance(request))
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(m_socketPath))
        return true;
    // A socket left behind by an instance that ended without closing it answers nobody.
    if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
        if (askRunningInstance(request))
            return false;
        QLocalServer::removeServer(m_socketPath);
        if (m_server.listen(m_socketPath))
            return true;
    }
    // Without the socket we cannot tell other starts apart; run all the same.
    LogStore::shared().log(LogLevel::warning,
                           QStringLiteral("The instance socket cannot listen — another start of "
                                          "Quorvel will run beside this one: %1: %2")
                               .arg(m_socketPath, m_server.errorString()));
    return true;
}
