#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtTest>

// A session bus of a test's own, and a keyring on it, kept in a folder of the test's: nothing else
// on the machine sees them, and they end with the test.
namespace PrivateSessionBus {

// Starts a session bus listening in `folder` and puts its address in `address`. Services can be
// started on demand from `serviceFolder` only; with none, nothing is (so no keyring appears by
// itself).
inline void start(QProcess &daemon, const QString &folder, QString &address, const QString &serviceFolder = {})
{
    QFile config(QDir(folder).filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QString services =
        serviceFolder.isEmpty() ? QString() : QStringLiteral("  <servicedir>%1</servicedir>\n").arg(serviceFolder);
    config.write(QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
%2  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(folder, services)
                     .toUtf8());
    config.close();
    daemon.start(QStringLiteral("dbus-daemon"), {"--nofork", "--print-address", "--config-file=" + config.fileName()});
    QVERIFY(daemon.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 10000);
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
}

// Starts gnome-keyring-daemon, the Secret Service only, on the bus at `address`, with its keyrings
// and its runtime folder in `folder`, unlocked by `password` (a first keyring is made with it). It
// has no display to prompt on; its warnings of that are dropped.
inline void startKeyring(QProcess &keyring, const QString &folder, const QString &address, const QByteArray &password)
{
    const QDir dir(folder);
    QVERIFY(dir.mkpath(QStringLiteral("keyring-data")) && dir.mkpath(QStringLiteral("keyring-runtime")));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("keyring-runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("keyring-data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("keyring-runtime")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    keyring.setProcessEnvironment(environment);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    QVERIFY(keyring.waitForStarted(10000));
    // The password on standard input, then its end: the keyring reads it to the end.
    keyring.write(password);
    QVERIFY(keyring.waitForBytesWritten(10000));
    keyring.closeWriteChannel();
}

} // namespace PrivateSessionBus
