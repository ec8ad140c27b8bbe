// Google sign-in of the real program on a display of its own with a window manager: a click on
// "Continue with Google" opens a stand-in browser (the test user's default browser), which follows
// a local fake Google's redirect and hands the callback to the desktop with xdg-open; the desktop's
// scheme handler starts `quorvel <url>`, which passes it to the running program. Shown: a
// cancelled sheet leaves the screen as it was, a refused callback shows the error line and logs, a
// granted one signs in (the session lands in the keyring, the account is reloaded twice and the
// root view moves on), and the failure form's "Sign out" ends the session.
#include "common/DesktopDriver.h"
#include "account/AppServices.h"
#include "account/GoogleSignIn.h"
#include "account/SessionStore.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "common/TestHttpServer.h"
#include "common/TestMain.h"
#include "platform/SecretStore.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString clientID =
    QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
const QString redirectURI = QStringLiteral(
    "com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345:/oauth2redirect");

using DesktopDriver::clientArea;
using DesktopDriver::run;
using DesktopDriver::visibleQuorvelWindows;
using DesktopDriver::xdotool;

// The middle of the pure-white horizontal runs of at least `minRun` pixels inside `area`: the
// capsule buttons of these screens (text, even white text, has no such runs). Null when none.
QPoint whiteRunsCentre(const QImage &image, const QRect &area, int minRun)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            if (x <= area.right() && image.pixel(x, y) == qRgb(255, 255, 255)) {
                ++run;
                continue;
            }
            if (run >= minRun)
                found |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    return found.isValid() ? found.center() : QPoint();
}

// The second of two side-by-side buttons on the dark page (the failure form's "Try again" and
// "Sign out"): the first row inside `area` that holds exactly two runs of at least `minRun` pixels
// that differ from the page's grey. Null when there is none.
QPoint secondOfTwoButtons(const QImage &image, const QRect &area, int minRun)
{
    const QRgb page = qRgb(26, 26, 26);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QList<QPair<int, int>> runs; // start, length
        int run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            if (x <= area.right() && (image.pixel(x, y) & 0xFFFFFF) != (page & 0xFFFFFF)) {
                ++run;
                continue;
            }
            if (run >= minRun)
                runs.append({x - run, run});
            run = 0;
        }
        if (runs.size() == 2)
            return QPoint(runs[1].first + runs[1].second / 2, y + 6);
    }
    return {};
}

} // namespace

class TestSignInEndToEnd : public QObject
{
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_program;
    QStringList m_log;
    TestBackend m_backend;
    TestHttpServer m_google;
    QTemporaryDir m_home;
    QString m_window;
    QImage m_idle;
    // What the fake Google's authorisation endpoint does: "page" shows a page and stays there,
    // "forged" redirects with another state, "grant" redirects with the state and a code.
    QString m_mode = QStringLiteral("page");
    QString m_challenge;

    bool logged(const QString &line) { return DesktopDriver::logged(m_program, m_log, line); }
    QString logText()
    {
        logged(QString());
        return m_log.join(QLatin1Char('\n'));
    }

    // What the keyring holds now, read afresh.
    static std::optional<BackendSession> storedSession()
    {
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        return finish(store.load())->value.value_or(std::nullopt);
    }
    static void removeStoredSession()
    {
        SessionStore store(SecretStore::instance(), QString::fromLatin1(keyringServiceIdentifier),
                           QString::fromLatin1(sessionStorageKey));
        store.remove();
        finish(store.flushed());
    }

    QImage shot() const
    {
        const QRect area = clientArea(m_window);
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage();
    }
    QRect leftHalf(const QImage &image) const { return QRect(0, 0, image.width() / 2, image.height()); }
    // The "Continue with Google" capsule, in window coordinates; null when the screen is not shown.
    QPoint signInButton() const
    {
        const QImage image = shot();
        return whiteRunsCentre(image, leftHalf(image), 200);
    }
    void clickInWindow(QPoint point)
    {
        const QRect area = clientArea(m_window);
        xdotool({"mousemove", QString::number(area.x() + point.x()), QString::number(area.y() + point.y()),
                 "click", "1"});
        // Away from the buttons, so that no hover changes what the next screenshot shows.
        xdotool({"mousemove", QString::number(area.x() + 5), QString::number(area.y() + area.height() - 5)});
    }

    QList<TestHttpRequest> googleRequests(const QString &path) const
    {
        QList<TestHttpRequest> found;
        for (const TestHttpRequest &request : m_google.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    // The stand-in browser as this user's default handler of web addresses: xdg-open asks the
    // desktop's defaults before it reads $BROWSER, and on a machine with a browser installed the
    // system's entries name that browser. The user's own mimeapps.list outranks every system one,
    // in xdg-mime's generic lookup and in GIO's alike. The program later adds its own callback
    // scheme to the same list.
    static void makeDefaultBrowser(const QString &browser, const QString &dataHome, const QString &configHome)
    {
        // xdg-open takes the command to be the Exec line's first word.
        QVERIFY2(!browser.contains(QLatin1Char(' ')), qPrintable(browser));
        const QString applications = QDir(dataHome).filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        QVERIFY(QDir().mkpath(configHome));
        const QString entryName = QStringLiteral("quorvel-test-browser.desktop");
        QFile entry(QDir(applications).filePath(entryName));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Test browser\n"
                                   "Exec=%1 %u\n"
                                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
                                   "NoDisplay=true\n")
                        .arg(browser)
                        .toUtf8());
        entry.close();
        QFile defaults(QDir(configHome).filePath(QStringLiteral("mimeapps.list")));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write(QStringLiteral("[Default Applications]\n"
                                      "x-scheme-handler/http=%1\n"
                                      "x-scheme-handler/https=%1\n")
                           .arg(entryName)
                           .toUtf8());
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(m_home.isValid());

        DesktopDriver::startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        QVERIFY(m_google.start());
        m_google.setHandler([this](const TestHttpRequest &request,
                                   std::shared_ptr<TestHttpResponder> responder) {
            if (request.path == u"/auth") {
                m_challenge = request.queryValue(QStringLiteral("code_challenge"));
                const QString state = request.queryValue(QStringLiteral("state"));
                if (m_mode == u"page")
                    responder->respond(200, "<html><body>Choose an account</body></html>",
                                       {{"Content-Type", "text/html"}});
                else
                    responder->respond(
                        302, {},
                        {{"Location", (redirectURI + "?state=" + (m_mode == u"grant" ? state : "forged") +
                                       "&code=4/0e2e-code&scope=email%20profile%20openid")
                                          .toUtf8()}});
            } else if (request.path == u"/token") {
                responder->respond(200, R"({"access_token":"e2e-google-access","id_token":"e2e-id-token",)"
                                        R"("expires_in":3599,"token_type":"Bearer"})");
            } else {
                responder->respond(404, "{}");
            }
        });

        // Signed out to begin with.
        removeStoredSession();
        QVERIFY(!storedSession());

        const QString browser = m_home.filePath(QStringLiteral("browser"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_FAKE_BROWSER), browser));
        const QString dataHome = m_home.filePath(QStringLiteral("data"));
        const QString configHome = m_home.filePath(QStringLiteral("config"));
        makeDefaultBrowser(browser, dataHome, configHome);
        if (QTest::currentTestFailed())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_URL"), m_backend.baseUrl().toString());
        environment.insert(QStringLiteral("QUORVEL_GOOGLE_CLIENT_ID"), clientID);
        environment.insert(QStringLiteral("QUORVEL_GOOGLE_AUTHORIZATION_URL"),
                           m_google.baseUrl().toString() + "/auth");
        environment.insert(QStringLiteral("QUORVEL_GOOGLE_TOKEN_URL"),
                           m_google.baseUrl().toString() + "/token");
        // xdg-open's last resort, should the desktop's lookup fail to run the entry: the stand-in
        // still, never the machine's own browser.
        environment.insert(QStringLiteral("BROWSER"), browser);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        for (const char *name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
              "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG"})
            environment.remove(QString::fromLatin1(name));
        // A runtime folder of its own: another test's program must not take the sign-in's address.
        DesktopDriver::startProgram(m_program, QStringLiteral(QUORVEL_PROGRAM), environment,
                                    m_home.filePath(QStringLiteral("runtime")));
        if (QTest::currentTestFailed())
            return;

        // Without a tray the main window opens at launch, on the sign-in screen.
        QTRY_VERIFY_WITH_TIMEOUT(!visibleQuorvelWindows(m_program.processId()).isEmpty(), 20000);
        m_window = visibleQuorvelWindows(m_program.processId()).first();
        QTRY_VERIFY_WITH_TIMEOUT(!signInButton().isNull(), 20000);
        // The reference picture once two grabs in a row agree: the screen's first frames are drawn.
        const auto settled = [this] {
            const QImage previous = std::exchange(m_idle, shot());
            return m_idle == previous;
        };
        m_idle = shot();
        QTRY_VERIFY(settled());
    }

    // "Cancel" on the sheet ends the sign-in without a word: the screen is as it was.
    void cancelledSheetShowsNothing()
    {
        m_mode = QStringLiteral("page");
        clickInWindow(signInButton());
        QTRY_VERIFY2_WITH_TIMEOUT(googleRequests("/auth").size() == 1, qPrintable(logText()), 30000);
        // The sheet covers the screen: the capsule is dimmed, the sheet's white "Cancel" shows.
        QTRY_VERIFY(signInButton().isNull());
        const QImage sheet = shot();
        const QPoint cancel = whiteRunsCentre(sheet, sheet.rect(), 40);
        QVERIFY(!cancel.isNull());
        QVERIFY(cancel.x() > sheet.width() / 2);
        clickInWindow(cancel);
        QTRY_COMPARE(shot(), m_idle);
        QVERIFY2(!logText().contains("Google sign-in failed"), qPrintable(logText()));
        QVERIFY(googleRequests("/token").isEmpty());
    }

    // A callback that does not carry the state sent: the error line under the button, one log line.
    void refusedCallbackShowsTheErrorLineAndLogs()
    {
        m_mode = QStringLiteral("forged");
        clickInWindow(signInButton());
        QTRY_VERIFY_WITH_TIMEOUT(logged("Quorvel [error] Google sign-in failed: Google’s answer to the "
                                        "sign-in didn’t match the request."),
                                 30000);
        QVERIFY(googleRequests("/token").isEmpty());
        QVERIFY(!storedSession());
        // The line: light text just under the button, where the idle screen has none.
        const auto textUnderButton = [this](const QImage &image) {
            const QPoint button = whiteRunsCentre(image, leftHalf(image), 200);
            if (button.isNull())
                return false;
            for (int y = button.y() + 24; y < button.y() + 50; ++y) {
                for (int x = 0; x < image.width() / 2; ++x) {
                    if (qGray(image.pixel(x, y)) > 90)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(!textUnderButton(m_idle));
        QTRY_VERIFY(textUnderButton(shot()));
    }

    // The granted callback signs in: the PKCE pair and the nonce check out, the session lands in
    // the keyring and the root view leaves the sign-in screen.
    void grantedCallbackSignsIn()
    {
        m_mode = QStringLiteral("grant");
        // The profile cannot load yet, so the root view stops at its failure form.
        m_backend.script(
            QStringLiteral("/rest/v1/profiles"),
            TestBackend::Reply(503, R"({"code":"XX","details":null,"hint":null,"message":"down"})"));
        TestBackend::Reply down(503, R"({"code":"XX","details":null,"hint":null,"message":"down"})");
        down.repeat = true;
        m_backend.script(QStringLiteral("/rest/v1/profiles"), down);
        clickInWindow(signInButton());
        QTRY_VERIFY_WITH_TIMEOUT(storedSession().has_value(), 30000);
        QCOMPARE(storedSession()->accessToken, QStringLiteral("google-access"));

        const QList<TestHttpRequest> token = googleRequests("/token");
        QCOMPARE(token.size(), 1);
        const QUrlQuery form(QString::fromUtf8(token.first().body));
        QCOMPARE(form.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/0e2e-code"));
        const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toUtf8();
        QCOMPARE(QString::fromLatin1(
                     QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                 m_challenge);
        const QList<TestHttpRequest> idToken = m_backend.requestsTo(QStringLiteral("/auth/v1/token"));
        QCOMPARE(idToken.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(idToken.first().body).object();
        QCOMPARE(body.value("id_token").toString(), QStringLiteral("e2e-id-token"));
        QCOMPARE(body.value("access_token").toString(), QStringLiteral("e2e-google-access"));
        const QString nonce = googleRequests("/auth").last().queryValue(QStringLiteral("nonce"));
        QCOMPARE(GoogleSignIn::sha256Hex(body.value("nonce").toString()), nonce);

        QTRY_VERIFY_WITH_TIMEOUT(signInButton().isNull(), 20000);
        QVERIFY2(logText().count(QStringLiteral("Google sign-in failed")) == 1, qPrintable(logText()));
        // The code went through the desktop and a second start of the program, and was echoed by
        // neither.
        QVERIFY2(!logText().contains(QStringLiteral("0e2e-code")), qPrintable(logText()));
    }

    // The account cannot load, so the root view shows its failure form; its "Sign out" ends the
    // session everywhere and the sign-in screen comes back.
    void failureFormSignOutEndsTheSession()
    {
        QVERIFY(storedSession());
        QImage form;
        QPoint signOut;
        const auto findSignOut = [&] {
            form = shot();
            signOut = secondOfTwoButtons(
                form, QRect(form.width() / 4, form.height() / 2, form.width() / 2, 80), 40);
            return !signOut.isNull();
        };
        QTRY_VERIFY_WITH_TIMEOUT(findSignOut(), 20000);
        QVERIFY(signOut.x() > form.width() / 2);
        // The sign-in reloaded the account twice (its own refresh and the auth-state listener's
        // answer to the signed-in event), each stopped at the profile after its retries; the
        // form's reason is logged.
        const auto profileLoads = [this] {
            const QList<TestHttpRequest> profiles = m_backend.requestsTo(QStringLiteral("/rest/v1/profiles"));
            return std::count_if(profiles.begin(), profiles.end(), [](const TestHttpRequest &request) {
                return !request.hasHeader("X-Retry-Count");
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(profileLoads(), 2, 20000);
        QTRY_VERIFY2(logged(QStringLiteral("Quorvel [error] Couldn’t load your account: down")),
                     qPrintable(logText()));
        clickInWindow(signOut);
        QTRY_VERIFY_WITH_TIMEOUT(!storedSession(), 20000);
        QTRY_VERIFY(!m_backend.requestsTo(QStringLiteral("/auth/v1/logout")).isEmpty());
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/auth/v1/logout"))
                     .first()
                     .queryValue(QStringLiteral("scope")),
                 QStringLiteral("global"));
        QTRY_VERIFY_WITH_TIMEOUT(!signInButton().isNull(), 20000);
        // Neither reload began again meanwhile, nor did the sign-out load the account.
        QCOMPARE(profileLoads(), 2);
    }

    void cleanupTestCase()
    {
        DesktopDriver::stopProcesses({&m_program, &m_windowManager});
        removeStoredSession();
    }
};

QUORVEL_TEST_MAIN(TestSignInEndToEnd)
#include "tst_signinendtoend.moc"
