#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

// How a web-authentication session ended without a callback. The user's cancel has its own code,
// so that the views can stay silent about it.
class WebAuthenticationError : public std::exception
{
public:
    enum class Code {
        canceledLogin = 1,                  // the user cancelled, or a newer session took over
        presentationContextNotProvided = 2, // the page could not be shown (no browser)
        presentationContextInvalid = 3,     // the desktop could not be set up to hand the callback back
    };

    WebAuthenticationError(Code code, QString description);
    static WebAuthenticationError canceled();

    Code code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_what;
};

class WebAuthenticationSession;

// One web-authentication session at a time: a sign-in page is shown to the user outside the
// program, and the session ends with the callback address that the page finally leads to (an
// address of the session's callback scheme), with the user's cancel, or with the failure to show
// the page. Main thread only.
class WebAuthentication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY isWaitingChanged)
public:
    enum class Delivery { accepted, noSessionWaiting, otherScheme };

    ~WebAuthentication() override;

    // Shows `url` and returns the callback address of `callbackScheme` that ends the session.
    // Throws WebAuthenticationError. A new start while a session waits takes its place; the older
    // call ends as cancelled, so that no caller waits for an address that can no longer reach it.
    QCoro::Task<QUrl> start(QUrl url, QString callbackScheme);

    // Hands a callback address to the waiting session.
    Delivery deliver(const QUrl &callback);
    // Ends the waiting session as cancelled by the user; nothing when none waits.
    Q_INVOKABLE void cancel();
    // Shows the waiting session's page once more; false when none waits or it cannot be shown.
    Q_INVOKABLE bool showAgain();

    bool isWaiting() const { return m_active != nullptr; }

    // The process-wide instance: the desktop's unless a test installed another one.
    static WebAuthentication &instance();
    // Installs `instance` (not owned); nullptr restores the desktop's.
    static void setInstance(WebAuthentication *instance);

signals:
    void isWaitingChanged();

protected:
    explicit WebAuthentication(QObject *parent = nullptr);
    // Makes sure that addresses of `callbackScheme` will come back to this program; throws
    // WebAuthenticationError when they cannot.
    virtual QCoro::Task<> prepare(QString callbackScheme) = 0;
    // Shows the page; false when it cannot be shown.
    virtual bool show(const QUrl &url) = 0;

private:
    void settle(std::shared_ptr<WebAuthenticationSession> session, std::optional<QUrl> callback,
                std::optional<WebAuthenticationError> error);

    std::shared_ptr<WebAuthenticationSession> m_active;
};

// The desktop's way: the page opens in the default browser, and the browser hands the callback to
// this program through the desktop's handler of the callback scheme, which starts `quorvel <url>`
// (see the program's single-instance channel). The handler is a desktop entry in the user's
// applications folder, made the user's default for the scheme. It is set up at sign-in, since the
// scheme follows the configured client identifier.
class DesktopWebAuthentication final : public WebAuthentication
{
    Q_OBJECT
public:
    static constexpr char entryName[] = "quorvel-url-handler.desktop";

    explicit DesktopWebAuthentication(QObject *parent = nullptr);

    // The desktop entry that starts `program` with the address, for `callbackScheme`.
    static QByteArray desktopEntry(const QString &program, const QString &callbackScheme);

protected:
    QCoro::Task<> prepare(QString callbackScheme) override;
    bool show(const QUrl &url) override;
};
