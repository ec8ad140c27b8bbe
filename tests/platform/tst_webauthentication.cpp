// The web-authentication session: one waiting sign-in at a time, ended by the callback of its
// scheme, by the user's cancel or by a page that cannot be shown; and the desktop's part, which
// makes the program the user's handler of the callback scheme before it opens the browser.
#include "common/FakeWebAuthentication.h"
#include "common/RecordingUrlOpener.h"
#include "common/TaskOutcome.h"
#include "platform/WebAuthentication.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QUrl page(QStringLiteral("https://accounts.example/auth?state=s"));
const QString scheme = QStringLiteral("com.example.apps.1-abc");
} // namespace

class TestWebAuthentication : public QObject
{
    Q_OBJECT
private slots:
    void callbackOfTheSchemeEndsTheSession()
    {
        FakeWebAuthentication web;
        QSignalSpy waiting(&web, &WebAuthentication::isWaitingChanged);
        QCOMPARE(web.deliver(QUrl(scheme + ":/oauth2redirect?code=early")),
                 WebAuthentication::Delivery::noSessionWaiting);

        auto outcome = start(web.start(page, scheme));
        QVERIFY(web.isWaiting());
        QTRY_COMPARE(web.shown, QList<QUrl>{page});
        QCOMPARE(web.preparedSchemes, QStringList{scheme});
        QCOMPARE(web.deliver(QUrl(QStringLiteral("https://elsewhere.example/?code=x"))),
                 WebAuthentication::Delivery::otherScheme);
        QVERIFY(web.isWaiting());
        const QUrl callback(scheme.toUpper() + ":/oauth2redirect?code=c&state=s");
        QCOMPARE(web.deliver(callback), WebAuthentication::Delivery::accepted);
        QVERIFY(!web.isWaiting());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional(callback));
        QCOMPARE(waiting.count(), 2);
        QCOMPARE(web.deliver(callback), WebAuthentication::Delivery::noSessionWaiting);
    }

    void cancelEndsWithTheCancelCode()
    {
        FakeWebAuthentication web;
        bool cancelled = false;
        const auto run = [&]() -> QCoro::Task<> {
            try {
                co_await web.start(page, scheme);
            } catch (const WebAuthenticationError &error) {
                cancelled = error.code() == WebAuthenticationError::Code::canceledLogin;
            }
        };
        auto outcome = start(run());
        QTRY_VERIFY(web.isWaiting());
        QVERIFY(web.showAgain());
        QCOMPARE(web.shown, (QList<QUrl>{page, page}));
        web.cancel();
        QTRY_VERIFY(outcome->done);
        QVERIFY(cancelled);
        QVERIFY(!web.isWaiting());
        QVERIFY(!web.showAgain());
        QCOMPARE(web.shown.size(), 2);
    }

    // A second start takes the place of the first, which ends as cancelled instead of waiting
    // for ever; the callback goes to the newer one.
    void aSecondStartReplacesTheFirst()
    {
        FakeWebAuthentication web;
        auto first = start(web.start(page, scheme));
        auto second = start(web.start(QUrl(QStringLiteral("https://accounts.example/auth?state=t")), scheme));
        QTRY_VERIFY(first->done);
        QCOMPARE(first->errorText(), QStringLiteral("The sign-in was cancelled."));
        QVERIFY(web.isWaiting());
        const QUrl callback(scheme + ":/oauth2redirect?state=t");
        QCOMPARE(web.deliver(callback), WebAuthentication::Delivery::accepted);
        QTRY_VERIFY(second->done);
        QCOMPARE(second->value, std::optional(callback));
    }

    void pageThatCannotBeShownFails()
    {
        FakeWebAuthentication web;
        web.canShow = false;
        auto outcome = start(web.start(page, scheme));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("The sign-in page couldn’t be opened in a browser."));
        QVERIFY(!web.isWaiting());

        web.canShow = true;
        web.prepareFailure = WebAuthenticationError(WebAuthenticationError::Code::presentationContextInvalid,
                                                    QStringLiteral("no handler"));
        auto unprepared = start(web.start(page, scheme));
        QTRY_VERIFY(unprepared->done);
        QCOMPARE(unprepared->errorText(), QStringLiteral("no handler"));
        QCOMPARE(web.shown.size(), 1); // the page of the first attempt only
    }

    void desktopEntryQuotesWhatNeedsIt_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/quorvel"
                               << "Exec=/usr/bin/quorvel %u\n";
        QTest::newRow("blank") << "/opt/My Apps/quorvel"
                               << "Exec=\"/opt/My Apps/quorvel\" %u\n";
        QTest::newRow("specials") << "/opt/a$b\"c%d"
                                  << "Exec=\"/opt/a\\\\$b\\\\\"c%%d\" %u\n";
    }
    void desktopEntryQuotesWhatNeedsIt()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QString entry = QString::fromUtf8(DesktopWebAuthentication::desktopEntry(program, scheme));
        QVERIFY2(entry.contains(exec), qPrintable(entry));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/com.example.apps.1-abc;\n")));
        QVERIFY(entry.contains(QStringLiteral("\nNoDisplay=true\n")));
    }

    // The desktop's way, in folders of this test: the entry is written, made the default for the
    // scheme (as xdg-mime reports it), and then the page goes to the browser.
    void desktopRegistersTheSchemeHandlerThenOpensThePage()
    {
        QTemporaryDir data, config;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        RecordingUrlOpener browser;
        DesktopWebAuthentication web;

        auto outcome = start(web.start(page, scheme));
        QTRY_VERIFY_WITH_TIMEOUT(!browser.opened.isEmpty(), 20000);
        QCOMPARE(browser.opened, QList<QUrl>{page});
        QFile entry(data.filePath(QStringLiteral("applications/quorvel-url-handler.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(),
                 DesktopWebAuthentication::desktopEntry(QCoreApplication::applicationFilePath(), scheme));
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/" + scheme});
        QVERIFY(query.waitForFinished(10000));
        QCOMPARE(query.readAllStandardOutput().trimmed(), QByteArray("quorvel-url-handler.desktop"));
        // Made the explicit default, which is what GIO's desktops go by.
        QFile defaults(config.filePath(QStringLiteral("mimeapps.list")));
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        const QByteArray list = defaults.readAll();
        QVERIFY2(list.contains("[Default Applications]\nx-scheme-handler/" + scheme.toUtf8() +
                               "=quorvel-url-handler.desktop\n"),
                 list.constData());

        QVERIFY(web.deliver(QUrl(scheme + ":/oauth2redirect?code=c")) ==
                WebAuthentication::Delivery::accepted);
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value);

        // A later sign-in finds everything in place and opens the page again.
        auto again = start(web.start(page, scheme));
        QTRY_COMPARE(browser.opened.size(), 2);
        web.cancel();
        QTRY_VERIFY(again->done);
    }
};

QTEST_GUILESS_MAIN(TestWebAuthentication)
#include "tst_webauthentication.moc"
