#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QLocalSocket;

// One running program per user. The first instance listens on a socket in a folder only the user
// can reach; a later one asks it to bring its main window forward, or hands it the address it was
// started with (`quorvel <url>`, the desktop's scheme handler), and then ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // The longest request, without its line end; a sign-in callback with its code, state and
    // scopes is well under it.
    static constexpr qint64 maxRequestLength = 8192;
    // A connection that has not sent its request by then is closed.
    static constexpr int requestTimeoutMs = 5000;

    // `socketPath` empty: "quorvel.socket" in the user's private folder (privateSocketPath()).
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the one instance (it now listens, or, without a socket, says so in the log
    // and runs all the same); false when another instance runs and has been asked to show itself,
    // or been handed `url`.
    bool claim(const std::optional<QUrl> &url = std::nullopt);

    QString socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();

signals:
    // Another start of the program asked for the main window.
    void activationRequested();
    // Another start of the program was given this address.
    void urlReceived(const QUrl &url);

private:
    bool askRunningInstance(const QByteArray &request);
    void readRequest(QLocalSocket &socket);

    QString m_socketPath;
    QLocalServer m_server;
};
