// The Contact page's values: the version and the support link.
#include "common/RecordingUrlOpener.h"
#include "common/TestMain.h"
#include "settings/TavixContactPageModel.h"

class TestContactPage : public QObject
{
    Q_OBJECT

private slots:
    void version()
    {
        // An empty string falls back to 1.0.0 and any other string is returned unchanged; called
        // with no argument, it gives the build's QUORVEL_VERSION, which must not be empty.
        QCOMPARE(TavixContactPageModel::appVersion(QString()), "1.0.0");
        QCOMPARE(TavixContactPageModel::appVersion("2.3.4"), "2.3.4");
        // The build's own project version.
        QCOMPARE(TavixContactPageModel::appVersion(), QStringLiteral(QUORVEL_VERSION));
        QVERIFY(!TavixContactPageModel::appVersion().isEmpty());
    }

    // Only a plain local@domain address becomes a mailto URL; anything that could add a query, a
    // second recipient, a header or a line break, any percent escape or space, or a missing @ or
    // domain, yields an empty result.
    void mailto_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "support@quorvel.app"
                               << "mailto:support@quorvel.app";
        QTest::newRow("plus and dots") << "help.desk+app@mail.example.com"
                                       << "mailto:help.desk+app@mail.example.com";
        QTest::newRow("a subject smuggled in") << "support@quorvel.app?subject=hi"
                                               << "";
        QTest::newRow("a second recipient") << "support@quorvel.app,eve@example.com"
                                            << "";
        QTest::newRow("headers") << "support@quorvel.app&bcc=eve@example.com"
                                 << "";
        QTest::newRow("line break") << "support@quorvel.app\r\nBcc: eve@example.com"
                                    << "";
        QTest::newRow("percent escapes") << "support%40quorvel.app"
                                         << "";
        QTest::newRow("spaces") << "support @quorvel.app"
                                << "";
        QTest::newRow("no domain") << "support@"
                                   << "";
        QTest::newRow("no at sign") << "support"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void mailto()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        const QUrl made = TavixContactPageModel::mailtoURL(address);
        // The fully encoded text must match exactly, so an accepted address gains no escaping, and
        // an empty expected text must come with an invalid URL.
        QCOMPARE(made.toString(QUrl::FullyEncoded), url);
        QCOMPARE(made.isValid(), !url.isEmpty());
    }

    void supportLinkIsTheBuildsAddress()
    {
        const QUrl url = TavixContactPageModel::supportURL();
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), "mailto");
        // A mailto URL keeps the address as its path, so this checks it is the build's support
        // address.
        QCOMPARE(url.path(), QStringLiteral(QUORVEL_SUPPORT_EMAIL));

        // The opener's opened list shows that openSupportMail asked for the supportURL and nothing
        // else, exactly once.
        RecordingUrlOpener opener;
        TavixContactPageModel().openSupportMail();
        QCOMPARE(opener.opened, QList<QUrl>{url});
    }
};

QUORVEL_TEST_MAIN(TestContactPage)
#include "tst_contactpage.moc"
