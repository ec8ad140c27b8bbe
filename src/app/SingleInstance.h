#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// One running program per user. The first instance listens on a socket in the user's runtime
// folder; a later one asks it to bring its main window forward, or hands it the address it was
// started with (`quorvel <url>`, the desktop's scheme handler), and then ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // `socketPath` empty: "quorvel.socket" in $XDG_RUNTIME_DIR, or in a private folder of our own
    // under the temporary folder when that is not set.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the one instance (it now listens); false when another instance runs and
    // has been asked to show itself, or been handed `url`.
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

    QString m_socketPath;
    QLocalServer m_server;
};
