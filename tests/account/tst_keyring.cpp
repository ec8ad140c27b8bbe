// The session in the real desktop keyring (the Secret Service of the session bus that the test
// runner starts with an unlocked gnome-keyring), and what happens when there is no Secret Service.
#include "account/JsonDecoding.h"
#include "account/SessionStore.h"
#include "common/PrivateSessionBus.h"
#include "common/RecordingSystemLog.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"
#include "platform/LibsecretStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Items of this run only: tests running side by side never see each other's.
QString uniqueService()
{
    return QStringLiteral("app.quorvel.desktop.test.%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

BackendSession sampleSession(const QString &access)
{
    return BackendSession::decode(
        JsonDecoding::parse(TestBackend::sessionJson(access, "refresh-secret", 1'800'003'600)), 0);
}

// Run in a child process whose session bus has no Secret Service: prints what each call gave.
int probeUnavailableKeyring()
{
    LibsecretStore secrets;
    QStringList lines;
    const SecretStore::ReadResult read = secrets.read("app.quorvel.desktop.probe", "quorvel.auth.token");
    lines << QStringLiteral("read %1").arg(
        read.status == SecretStore::ReadResult::Status::failed ? "failed" : "answered");
    QString error;
    lines << QStringLiteral("write %1")
                 .arg(secrets.write("app.quorvel.desktop.probe", "quorvel.auth.token", "x", "probe-secret",
                                    &error)
                          ? "stored"
                          : "failed");
    lines << QStringLiteral("remove %1")
                 .arg(secrets.remove("app.quorvel.desktop.probe", "quorvel.auth.token", &error) ? "removed"
                                                                                                : "failed");

    // The store's warnings go to the log; they are handed to the parent after the outcomes.
    RecordingSystemLog log;
    SessionStore store(secrets, "app.quorvel.desktop.probe", "quorvel.auth.token");
    const auto first = finish(store.load());
    lines << QStringLiteral("load %1").arg(!first->done ? "unfinished" : *first->value ? "session" : "none");
    store.save(sampleSession("access-secret"));
    const auto kept = finish(store.load());
    lines << QStringLiteral("after save %1").arg(kept->done && *kept->value ? (*kept->value)->accessToken : "none");
    finish(store.flushed());
    lines << log.lines;
    std::printf("%s\n", qPrintable(lines.join('\n')));
    return 0;
}

const char lockedKeyringPassword[] = "quorvel-locked-keyring";

// One call to the Secret Service of the session bus; the reply, or an error reply.
QDBusMessage callSecretService(const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"), interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
}

QString replyText(const QDBusMessage &reply, const QString &done)
{
    return reply.type() == QDBusMessage::ReplyMessage ? done : done + " failed: " + reply.errorMessage();
}

// Run in a child process on a bus of its own with a gnome-keyring whose prompter only notes that it
// was asked: stores a session, locks the keyring as the desktop's lock does, reads it twice, unlocks
// it with its password (standing in for the user answering the unlock prompt), reads again.
int probeLockedKeyring()
{
    const QString service = QStringLiteral("app.quorvel.desktop.probe");
    const QString account = QStringLiteral("quorvel.auth.token");
    LibsecretStore secrets;
    QStringList lines;
    QString error;
    // The keyring takes its name on the bus a moment after it starts.
    bool stored = false;
    for (int i = 0; i < 300 && !stored; ++i) {
        stored = secrets.write(service, account, QStringLiteral("Quorvel test"),
                               TestBackend::sessionJson("access-secret", "refresh-secret", 1'800'003'600), &error);
        if (!stored)
            QThread::msleep(100);
    }
    lines << (stored ? QStringLiteral("stored") : QStringLiteral("not stored: ") + error);

    const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
    const QDBusMessage alias =
        callSecretService(serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const QDBusObjectPath collection = alias.arguments().value(0).value<QDBusObjectPath>();
    lines << replyText(callSecretService(serviceInterface, QStringLiteral("Lock"),
                                         {QVariant::fromValue(QList<QDBusObjectPath>{collection})}),
                       QStringLiteral("locked"));

    RecordingSystemLog log;
    {
        SessionStore store(secrets, service, account);
        for (int i = 0; i < 2; ++i) {
            const auto read = finish(store.load());
            lines << QStringLiteral("load %1").arg(!read->done ? "unfinished"
                                                   : *read->value ? (*read->value)->accessToken
                                                                  : "none");
        }

        const QDBusMessage opened = callSecretService(
            serviceInterface, QStringLiteral("OpenSession"),
            {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        QDBusArgument master;
        master.beginStructure();
        master << opened.arguments().value(1).value<QDBusObjectPath>() << QByteArray()
               << QByteArray(lockedKeyringPassword) << QStringLiteral("text/plain");
        master.endStructure();
        lines << replyText(
            callSecretService(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                              QStringLiteral("UnlockWithMasterPassword"),
                              {QVariant::fromValue(collection), QVariant::fromValue(master)}),
            QStringLiteral("unlocked"));
        const auto read = finish(store.load());
        lines << QStringLiteral("load %1").arg(!read->done ? "unfinished"
                                               : *read->value ? (*read->value)->accessToken
                                                              : "none");
    }
    lines << log.lines;
    std::printf("%s\n", qPrintable(lines.join('\n')));
    return 0;
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT
private slots:
    void itemLifecycle()
    {
        LibsecretStore secrets;
        const QString service = uniqueService();
        QString error;
        QCOMPARE(secrets.read(service, "quorvel.auth.token").status,
                 SecretStore::ReadResult::Status::notFound);

        QVERIFY2(secrets.write(service, "quorvel.auth.token", "Quorvel test", "first", &error),
                 qPrintable(error));
        SecretStore::ReadResult read = secrets.read(service, "quorvel.auth.token");
        QCOMPARE(read.status, SecretStore::ReadResult::Status::found);
        QCOMPARE(read.secret, QByteArray("first"));

        QVERIFY2(secrets.write(service, "quorvel.auth.token", "Quorvel test", "second", &error),
                 qPrintable(error));
        QCOMPARE(secrets.read(service, "quorvel.auth.token").secret, QByteArray("second"));
        QCOMPARE(secrets.read(service, "another.account").status, SecretStore::ReadResult::Status::notFound);
        QCOMPARE(secrets.read(service + ".other", "quorvel.auth.token").status,
                 SecretStore::ReadResult::Status::notFound);

        QVERIFY2(secrets.remove(service, "quorvel.auth.token", &error), qPrintable(error));
        QCOMPARE(secrets.read(service, "quorvel.auth.token").status,
                 SecretStore::ReadResult::Status::notFound);
        QVERIFY2(secrets.remove(service, "quorvel.auth.token", &error), qPrintable(error)); // already gone
    }

    void sessionPersistsBetweenRuns()
    {
        LibsecretStore secrets;
        const QString service = uniqueService();
        RecordingSystemLog log;
        {
            SessionStore firstRun(secrets, service, "quorvel.auth.token");
            firstRun.save(sampleSession("first-access"));
            firstRun.save(sampleSession("renewed-access"));
        }
        {
            SessionStore secondRun(secrets, service, "quorvel.auth.token");
            const auto outcome = finish(secondRun.load());
            QVERIFY(outcome->done);
            const auto &loaded = *outcome->value;
            QVERIFY(loaded);
            QCOMPARE(loaded->accessToken, QStringLiteral("renewed-access"));
            QCOMPARE(loaded->user.id, QUuid(QString::fromLatin1(TestBackend::userId)));
            secondRun.remove();
        }
        SessionStore thirdRun(secrets, service, "quorvel.auth.token");
        const auto third = finish(thirdRun.load());
        QVERIFY(third->done);
        QVERIFY(!*third->value);
        QVERIFY(log.lines.isEmpty());
    }

    void noSecretService_data()
    {
        QTest::addColumn<QString>("bus"); // "private": a bus of our own on which nothing provides secrets
        QTest::newRow("no session bus at all") << "unix:path=/nonexistent/quorvel-test-bus";
        QTest::newRow("a bus without a keyring") << "private";
    }
    void noSecretService()
    {
        QFETCH(QString, bus);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess daemon;
        if (bus == u"private") {
            // No services: nothing can be started on demand, so no keyring appears.
            PrivateSessionBus::start(daemon, dir.path(), bus);
            if (QTest::currentTestFailed())
                return;
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        env.insert("QUORVEL_TEST_PROBE_KEYRING", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // A safety net against a hang, not a timing rule: the probe answers within milliseconds.
        QVERIFY(child.waitForFinished(60000));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(10000);
        }
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(lines.mid(0, 5), (QStringList{"read failed", "write failed", "remove failed", "load none",
                                               "after save access-secret"}));
        // The keyring's own reason follows each warning; it never holds the session.
        const QStringList warnings = lines.mid(5);
        QCOMPARE(warnings.size(), 2);
        const QString read =
            "Quorvel [warning] The keyring could not be read — continuing without a stored session: ";
        const QString store = "Quorvel [warning] The keyring could not store the session — it is kept in "
                              "memory until Quorvel quits: ";
        QVERIFY2(warnings[0].startsWith(read) && warnings[0].size() > read.size(), qPrintable(warnings[0]));
        QVERIFY2(warnings[1].startsWith(store) && warnings[1].size() > store.size(), qPrintable(warnings[1]));
        for (const QString &warning : warnings)
            QVERIFY(!warning.contains("access-secret") && !warning.contains("refresh-secret"));
    }

    // A locked keyring is asked to unlock (its prompter is started); with no one there to answer,
    // the read fails and says so once, as for a keyring that cannot be read, and the program goes
    // on signed out. The failure is not remembered: unlocked, the keyring gives the session to
    // the same run. Nothing here can show a dialog (no display), so nothing waits for one.
    void lockedKeyringIsAskedToUnlock()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString prompted = dir.filePath("prompted");
        QFile prompter(dir.filePath("prompter.sh"));
        QVERIFY(prompter.open(QIODevice::WriteOnly));
        prompter.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 1\n").arg(prompted).toUtf8());
        prompter.close();
        QVERIFY(prompter.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QDir(dir.path()).mkpath("services"));
        QFile prompterService(dir.filePath("services/org.gnome.keyring.SystemPrompter.service"));
        QVERIFY(prompterService.open(QIODevice::WriteOnly));
        prompterService.write(QStringLiteral("[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=%1\n")
                                  .arg(prompter.fileName())
                                  .toUtf8());
        prompterService.close();
        QProcess daemon;
        QProcess keyring;
        QProcess child;
        const auto stop = qScopeGuard([&] {
            for (QProcess *process : {&child, &keyring, &daemon}) {
                if (process->state() != QProcess::NotRunning) {
                    process->kill();
                    process->waitForFinished(10000);
                }
            }
        });
        // Only the stand-in prompter can be started on demand.
        QString bus;
        PrivateSessionBus::start(daemon, dir.path(), bus, dir.filePath("services"));
        if (QTest::currentTestFailed())
            return;
        PrivateSessionBus::startKeyring(keyring, dir.path(), bus, lockedKeyringPassword);
        if (QTest::currentTestFailed())
            return;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QUORVEL_TEST_PROBE_LOCKED_KEYRING", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        // A safety net against a hang, not a timing rule: the probe is done within seconds.
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(lines, (QStringList{"stored", "locked", "load none", "load none", "unlocked", "load access-secret",
                                     "Quorvel [warning] The keyring could not be read — continuing without a "
                                     "stored session: the keyring is locked, and it was not unlocked"}));
        QVERIFY2(QFile::exists(prompted), "the keyring was not asked to unlock");
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVEL_TEST_PROBE_KEYRING"))
        return probeUnavailableKeyring();
    if (qEnvironmentVariableIsSet("QUORVEL_TEST_PROBE_LOCKED_KEYRING"))
        return probeLockedKeyring();
    TestKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring.moc"
