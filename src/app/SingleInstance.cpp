#include "app/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QLocalSocket>

namespace {
constexpr char activateMessage[] = "activate\n";
// "url " and the address, fully percent-encoded (so it holds no line break), then "\n".
constexpr char urlPrefix[] = "url ";
// A sign-in callback with its code, state and scopes is well under this.
constexpr qint64 maxRequestLength = 8192;
constexpr int connectTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the two known requests do anything; whatever else arrives is dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > maxRequestLength)
                        socket->disconnectFromServer();
                    return;
                }
                const QByteArray request = socket->readLine(maxRequestLength + 1);
                socket->disconnectFromServer();
                if (request == activateMessage) {
                    emit activationRequested();
                } else if (request.startsWith(urlPrefix) && request.endsWith('\n')) {
                    const QUrl url = QUrl::fromEncoded(request.mid(qsizetype(sizeof urlPrefix) - 1).chopped(1),
                                                       QUrl::StrictMode);
                    if (url.isValid() && !url.scheme().isEmpty())
                        emit urlReceived(url);
                }
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::defaultSocketPath()
{
    // A private folder, so that no other user can stand in for the running instance.
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("quorvel.socket"));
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
    qWarning("Quorvel: cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server.errorString()));
    // Without the socket we cannot tell other starts apart; run all the same.
    return true;
}
