// The private folder for captures and the instance socket: which folder is used, and that the
// captures a killed run left there are removed, and nothing else.
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of the user's with the given mode, made under `parent`.
QString folderWithMode(const QTemporaryDir &parent, const QString &name, mode_t mode)
{
    const QString path = parent.filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_savedRuntime;
    QByteArray m_savedTmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTmp = qgetenv("TMPDIR");
    }
    void cleanupTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        qputenv("TMPDIR", m_savedTmp);
    }

    // The runtime folder serves only when it is ours, private and takes files; otherwise the
    // folder of our own under the temporary directory does, for the captures and the socket alike.
    void choosesTheFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "" unset; "<name>:<octal mode>" a folder made here
        QTest::addColumn<bool>("usesRuntime");
        QTest::newRow("private runtime folder") << "private:700" << true;
        QTest::newRow("no runtime folder") << "" << false;
        QTest::newRow("runtime folder others can read") << "open:755" << false;
        QTest::newRow("read-only runtime folder") << "readonly:500" << false;
        // A private folder of ours that refuses new files whoever asks (root included), as a
        // read-only mount does.
        QTest::newRow("runtime folder that refuses new files") << "/proc/self/fd" << false;
    }
    void choosesTheFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, usesRuntime);
        QTemporaryDir tmp(m_dir.filePath(QStringLiteral("tmp-XXXXXX")));
        qputenv("TMPDIR", tmp.path().toUtf8());
        QString runtimePath;
        if (runtime.startsWith(u'/')) {
            runtimePath = runtime;
        } else if (!runtime.isEmpty()) {
            const QStringList parts = runtime.split(u':');
            runtimePath = folderWithMode(tmp, parts[0], mode_t(parts[1].toUInt(nullptr, 8)));
            if (::getuid() == 0 && !(parts[1].toUInt(nullptr, 8) & 0200))
                QSKIP("root writes into a folder whatever its mode says");
        }
        qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());

        const QString own = QDir(tmp.path()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
        const QString chosen = privateRuntimeFolder();
        QCOMPARE(chosen, usesRuntime ? runtimePath : own);
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(chosen).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QVERIFY(touch(QDir(chosen).filePath(QStringLiteral("capture.png"))));
        // The check for new files leaves nothing behind.
        QCOMPARE(QDir(chosen).entryList(QDir::Files | QDir::Hidden), QStringList{"capture.png"});
        ::chmod(QFile::encodeName(runtimePath).constData(), 0700); // so that the folder can be removed
    }

    void removesOnlyOurLeftoverCaptures()
    {
        QTemporaryDir folder(m_dir.filePath(QStringLiteral("leftovers-XXXXXX")));
        const QStringList ours{
            "quorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.png",
            "quorvel-warmup-7C9E6679-7425-40DE-944B-E07FC1F90AE7.png",
            "quorvel-0f8fad5b-d9cb-469f-a165-70867728950e.png",
            "quorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.png.a1B2c3", // the capture tool's unfinished file
        };
        const QStringList others{
            "quorvel.socket",
            "quorvel-0F8FAD5B.png",
            "quorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.png.keep.me",
            "quorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.jpg",
            "xquorvel-0F8FAD5B-D9CB-469F-A165-70867728950E.png",
            "quorvel-warmup-0F8FAD5B-D9CB-469F-A165-70867728950E.png.txt",
            "holiday.png",
        };
        for (const QString &name : ours + others)
            QVERIFY(touch(folder.filePath(name)));
        // A folder under a capture's name is no capture.
        QVERIFY(QDir(folder.path()).mkdir("quorvel-11111111-2222-3333-4444-555555555555.png"));

        QCOMPARE(removeLeftoverCaptures(folder.path()), ours.size());
        QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QStringList expected = others + QStringList{"quorvel-11111111-2222-3333-4444-555555555555.png"};
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
        QCOMPARE(removeLeftoverCaptures(QString()), 0);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
