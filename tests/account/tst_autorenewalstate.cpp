// Automatic renewal follows the GUI application's active state: it runs while the application is
// active and stops when it resigns.
#include "common/AccountTestFixture.h"
#include "common/TestMain.h"

#include <QGuiApplication>
#include <QtTest>

class TestAutoRenewalState : public QObject
{
    Q_OBJECT
private slots:
    void followsTheApplicationState()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 100);
        f.auth().followApplicationState();
        f.auth().setApplicationActive(false); // whatever the display made of it

        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(f.auth().isApplicationActive());
        QTRY_COMPARE(f.backend.renewalCount(), 1); // 100 s left: renewed at once

        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!f.auth().isApplicationActive());
        for (int i = 0; i < 130; ++i)
            f.clock.advance(std::chrono::seconds(30));
        QTest::qWait(20);
        QCOMPARE(f.backend.renewalCount(), 1);

        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(f.backend.renewalCount(), 2);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
        QVERIFY(!f.auth().isApplicationActive());
        f.clock.advance(std::chrono::seconds(30));
    }
};

QUORVEL_TEST_MAIN(TestAutoRenewalState)
#include "tst_autorenewalstate.moc"
