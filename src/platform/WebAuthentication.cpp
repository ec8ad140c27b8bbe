/*
 * Runs one browser sign-in at a time and returns the callback address the desktop later hands
 * back. start() cancels any earlier session, awaits prepare(), opens the page with show(), then
 * waits on the session's ended signal until settle() records either a callback, from deliver(), or
 * an error, from cancel(), the destructor, a later start() or a failed prepare or show. m_active
 * is the one waiting session that deliver(), cancel() and showAgain() act on, and settle() clears
 * it only while it still points at the settled session. On the desktop, prepare() writes a desktop
 * entry for the callback scheme and makes it the user's default handler through xdg-mime before
 * the page opens.
 */
#include "platform/WebAuthentication.h"

#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

// One sign-in's outcome, shared through a shared_ptr between the start() coroutine waiting on it
// and settle(), so a superseded session can still be settled and end its own wait after m_active
// has moved on.
class WebAuthenticationSession : public QObject
{
    Q_OBJECT
public:
    QUrl url;
    QString scheme;
    // Set once by settle(); each call to settle() passes exactly one of callback and error, so
    // afterwards one of the two holds a value.
    bool settled = false;
    std::optional<QUrl> callback;
    std::optional<WebAuthenticationError> error;
signals:
    void ended();
};

namespace {
WebAuthentication *installedInstance = nullptr;
// How long runTool() lets xdg-mime run before killing it: 10 s.
constexpr int xdgMimeTimeoutMs = 10'000;
} // namespace

WebAuthenticationError::WebAuthenticationError(Code code, QString description)
    : m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

WebAuthenticationError WebAuthenticationError::canceled()
{
    return WebAuthenticationError(Code::canceledLogin, QStringLiteral("The sign-in was cancelled."));
}

WebAuthentication::WebAuthentication(QObject *parent) : QObject(parent) {}

WebAuthentication::~WebAuthentication()
{
    // Ends a waiting start() with the cancellation error instead of leaving it waiting on a
    // session that nothing can settle any more.
    if (m_active)
        settle(m_active, std::nullopt, WebAuthenticationError::canceled());
}

WebAuthentication &WebAuthentication::instance()
{
    static DesktopWebAuthentication *const desktop = new DesktopWebAuthentication(qApp);
    return installedInstance ? *installedInstance : *desktop;
}

void WebAuthentication::setInstance(WebAuthentication *instance)
{
    installedInstance = instance;
}

QCoro::Task<QUrl> WebAuthentication::start(QUrl url, QString callbackScheme)
{
    auto session = std::make_shared<WebAuthenticationSession>();
    session->url = url;
    session->scheme = callbackScheme;
    // A new sign-in replaces the waiting one, whose start() then throws the cancellation error.
    if (m_active)
        settle(m_active, std::nullopt, WebAuthenticationError::canceled());
    m_active = session;
    emit isWaitingChanged();

    std::optional<WebAuthenticationError> failure;
    // A failure of prepare() is kept rather than thrown, so the session is still settled below and
    // m_active cleared.
    try {
        co_await prepare(callbackScheme);
    } catch (const WebAuthenticationError &error) {
        failure = error;
    }
    // During the await on prepare() a later start(), cancel() or deliver() may already have
    // settled this session; then the browser isn't opened and that outcome is returned.
    if (!session->settled) {
        if (!failure && !show(url))
            failure =
                WebAuthenticationError(WebAuthenticationError::Code::presentationContextNotProvided,
                                       QStringLiteral("The sign-in page couldn’t be opened in a browser."));
        if (failure)
            settle(session, std::nullopt, failure);
    }
    // Skipped when the session was settled above; otherwise each ended emission is checked against
    // settled.
    while (!session->settled)
        co_await qCoro(session.get(), &WebAuthenticationSession::ended);
    if (session->callback)
        co_return *session->callback;
    // error holds a value here, since every settle() call passes either a callback or an error.
    throw *session->error;
}

void WebAuthentication::settle(std::shared_ptr<WebAuthenticationSession> session,
                               std::optional<QUrl> callback, std::optional<WebAuthenticationError> error)
{
    // The first outcome wins; a later settle() of the same session changes nothing and emits
    // nothing.
    if (session->settled)
        return;
    session->settled = true;
    session->callback = std::move(callback);
    session->error = std::move(error);
    // A superseded session must not clear m_active, which by then holds the newer session.
    if (m_active == session) {
        m_active.reset();
        emit isWaitingChanged();
    }
    // Emitted last, once the session and m_active are consistent, because the waiting coroutine
    // resumes on it.
    emit session->ended();
}

WebAuthentication::Delivery WebAuthentication::deliver(const QUrl &callback)
{
    if (!m_active)
        return Delivery::noSessionWaiting;
    // The scheme is compared ignoring case, so a callback with scheme "Com.Example" matches a
    // waiting "com.example"; another scheme leaves the session waiting.
    if (callback.scheme().compare(m_active->scheme, Qt::CaseInsensitive) != 0)
        return Delivery::otherScheme;
    settle(m_active, callback, std::nullopt);
    return Delivery::accepted;
}

void WebAuthentication::cancel()
{
    if (m_active)
        settle(m_active, std::nullopt, WebAuthenticationError::canceled());
}

bool WebAuthentication::showAgain()
{
    // False when no session waits or the opener refuses the address.
    return m_active && show(m_active->url);
}

// --- The desktop's browser and scheme handler ---

namespace {

// An Exec argument as the desktop entry format wants it: plain when it holds only safe
// characters, else in double quotes with the four special characters escaped.
QString execArgument(const QString &argument)
{
    // Example: "/a b$" is not plain, so "$" becomes "\$", the backslash is then doubled, and the
    // result is "/a b\\$" in double quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    QString quoted = argument;
    // "%" is doubled in both cases so it can't be taken for a field code such as the "%u" that
    // follows the program in Exec.
    quoted.replace(u'%', QStringLiteral("%%"));
    if (plain.match(argument).hasMatch())
        return quoted;
    for (const char16_t special : {u'\\', u'"', u'`', u'$'})
        quoted.replace(QChar(special), QStringLiteral("\\") + QChar(special));
    // The format's own escape of a backslash inside a string value doubles it once more.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

struct ProcessResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// finished stays false when the program can't start or outlives the timeout; a timed-out process
// is killed and given a second to exit, and a crash reports exitCode -1.
QCoro::Task<ProcessResult> runTool(QString program, QStringList arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto coro = qCoro(process);
    ProcessResult result;
    if (!co_await coro.start(program, arguments))
        co_return result;
    result.finished = co_await coro.waitForFinished(std::chrono::milliseconds(xdgMimeTimeoutMs));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    co_return result;
}

// Whether the user's mimeapps.list names our entry first as the default of `mimeType`.
bool isUsersDefault(const QString &mimeType)
{
    // Only the user's own mimeapps.list is read, and only the first desktop file in the semicolon
    // list of the key counts; any section header switches inDefaults, and the first matching key
    // decides.
    QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                   .filePath(QStringLiteral("mimeapps.list")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inDefaults = false;
    const QString prefix = mimeType + u'=';
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inDefaults = line == u"[Default Applications]";
        else if (inDefaults && line.startsWith(prefix))
            return line.mid(prefix.size()).split(u';').value(0) ==
                   QLatin1String(DesktopWebAuthentication::entryName);
    }
    return false;
}

WebAuthenticationError handlerFailure(const QString &scheme, const QString &why)
{
    // Every failure to set up the handler reports presentationContextInvalid with the scheme and
    // the reason.
    return WebAuthenticationError(WebAuthenticationError::Code::presentationContextInvalid,
                                  QStringLiteral("Quorvel couldn’t become the desktop’s handler of “%1:” "
                                                 "addresses — %2")
                                      .arg(scheme, why));
}

} // namespace

DesktopWebAuthentication::DesktopWebAuthentication(QObject *parent) : WebAuthentication(parent) {}

QByteArray DesktopWebAuthentication::desktopEntry(const QString &program, const QString &callbackScheme)
{
    // "%u" makes the desktop pass the callback address to the program as one argument; NoDisplay
    // keeps the entry out of menus.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "Comment=Completes the Google sign-in of Quorvel\n"
                          "Exec=%1 %u\n"
                          "MimeType=x-scheme-handler/%2;\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n"
                          "StartupNotify=false\n")
        .arg(execArgument(program), callbackScheme)
        .toUtf8();
}

QCoro::Task<> DesktopWebAuthentication::prepare(QString callbackScheme)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString entryPath = QDir(folder).filePath(QString::fromLatin1(entryName));
    const QByteArray entry = desktopEntry(QCoreApplication::applicationFilePath(), callbackScheme);

    QFile current(entryPath);
    // The entry is rewritten only when missing, unreadable or different, so repeated sign-ins
    // leave an identical file untouched; QSaveFile replaces it only on commit().
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != entry) {
        current.close();
        QSaveFile file(entryPath);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() ||
            !file.commit())
            throw handlerFailure(
                callbackScheme,
                QStringLiteral("its desktop entry couldn’t be written: %1").arg(file.errorString()));
    }

    // The entry must be the user's explicit default: a desktop that only finds handlers through its
    // defaults (GIO's, which GNOME's xdg-open uses) would not find one that merely claims the scheme.
    const QString mimeType = QStringLiteral("x-scheme-handler/") + callbackScheme;
    // Already the default: xdg-mime isn't run.
    if (isUsersDefault(mimeType))
        co_return;
    // Arguments are named before the await: GCC 12 may destroy a temporary of an awaited call twice.
    const QStringList arguments{QStringLiteral("default"), QString::fromLatin1(entryName), mimeType};
    const ProcessResult makeDefault = co_await runTool(QStringLiteral("xdg-mime"), arguments);
    // A zero exit isn't taken as proof: mimeapps.list must afterwards name the entry first.
    if (!makeDefault.finished || makeDefault.exitCode != 0 || !isUsersDefault(mimeType))
        throw handlerFailure(callbackScheme, QStringLiteral("xdg-mime couldn’t make it the default."));
}

bool DesktopWebAuthentication::show(const QUrl &url)
{
    // Goes through UrlOpener so an installed opener receives the address instead of the desktop.
    return UrlOpener::instance().open(url);
}

#include "WebAuthentication.moc"
