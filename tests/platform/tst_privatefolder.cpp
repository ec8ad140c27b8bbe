// The private folder for captures and the instance socket: which folder is used, and that the
// captures a killed run left there are removed, and nothing else.
#include "platform/PrivateFolder.h"

#include "common/TakenFolder.h"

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
    QByteArray m_savedCache;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTmp = qgetenv("TMPDIR");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
    }
    void cleanupTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        qputenv("TMPDIR", m_savedTmp);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    // The runtime folder serves only when it is ours, private and takes files; otherwise the
    // folder of our own under the temporary directory does, for the captures and the socket alike.
    // Someone else may have made that one first (the temporary directory is everyone's): then the
    // one in the user's cache folder serves.
    void choosesTheFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "" unset; "<name>:<octal mode>" a folder made here
        QTest::addColumn<QString>("taken");   // "temporary", "temporary+cache": made first by another
        QTest::addColumn<QString>("cacheAs"); // "link": a symbolic link to a folder; "open": mode 755
        QTest::addColumn<QString>("chosen");  // "runtime", "temporary", "cache" or "" (none)
        // Each refused folder, in the order they were tried: "<folder>|<start of the reason>";
        // "taken" stands for the reason a folder made by someone else gets.
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("private runtime folder") << "private:700" << "" << "" << "runtime" << QStringList{};
        QTest::newRow("no runtime folder") << "" << "" << "" << "temporary" << QStringList{};
        QTest::newRow("runtime folder others can read")
            << "open:755" << "" << "" << "temporary" << QStringList{"runtime|others can open it (mode 755)"};
        QTest::newRow("read-only runtime folder") << "readonly:500" << "" << "" << "temporary"
                                                  << QStringList{"runtime|it takes no new files: "};
        // A private folder of ours that refuses new files whoever asks (root included), as a
        // read-only mount does.
        QTest::newRow("runtime folder that refuses new files")
            << "/proc/self/fd" << "" << "" << "temporary" << QStringList{"runtime|it takes no new files: "};
        QTest::newRow("runtime folder missing")
            << "missing:" << "" << "" << "temporary"
            << QStringList{"runtime|it cannot be examined: No such file or directory"};
        QTest::newRow("temporary folder taken")
            << "" << "temporary" << "" << "cache" << QStringList{"temporary|taken"};
        QTest::newRow("temporary folder taken, runtime folder others can read")
            << "open:755" << "temporary" << "" << "cache"
            << QStringList{"runtime|others can open it (mode 755)", "temporary|taken"};
        QTest::newRow("temporary and cache folders taken")
            << "" << "temporary+cache" << "" << "" << QStringList{"temporary|taken", "cache|taken"};
        QTest::newRow("temporary folder taken, cache folder a symbolic link")
            << "" << "temporary" << "link" << ""
            << QStringList{"temporary|taken", "cache|it is a symbolic link"};
        QTest::newRow("temporary folder taken, cache folder others can read")
            << "" << "temporary" << "open" << ""
            << QStringList{"temporary|taken", "cache|others can open it (mode 755)"};
    }
    void choosesTheFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, taken);
        QFETCH(QString, cacheAs);
        QFETCH(QString, chosen);
        QFETCH(QStringList, refused);
        QTemporaryDir tmp(m_dir.filePath(QStringLiteral("tmp-XXXXXX")));
        qputenv("TMPDIR", tmp.path().toUtf8());
        const QString cacheHome = tmp.filePath(QStringLiteral("home/.cache"));
        qputenv("XDG_CACHE_HOME", cacheHome.toUtf8());
        QString runtimePath;
        if (runtime.startsWith(u'/')) {
            runtimePath = runtime;
        } else if (runtime.endsWith(u':')) {
            runtimePath = tmp.filePath(runtime.chopped(1));
        } else if (!runtime.isEmpty()) {
            const QStringList parts = runtime.split(u':');
            runtimePath = folderWithMode(tmp, parts[0], mode_t(parts[1].toUInt(nullptr, 8)));
            if (::getuid() == 0 && !(parts[1].toUInt(nullptr, 8) & 0200))
                QSKIP("root writes into a folder whatever its mode says");
        }
        qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());
        const QString temporary = QDir(tmp.path()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
        const QString cache = QDir(cacheHome).filePath(QStringLiteral("quorvel"));
        if (taken.contains(u"temporary"))
            takeFolder(temporary);
        if (taken.contains(u"cache"))
            takeFolder(cache);
        if (cacheAs == u"link") {
            QVERIFY(QDir().mkpath(cacheHome));
            QVERIFY(QFile::link(folderWithMode(tmp, QStringLiteral("elsewhere"), 0700), cache));
        } else if (cacheAs == u"open") {
            folderWithMode(tmp, QStringLiteral("home/.cache/quorvel"), 0755);
        }
        if (QTest::currentTestFailed())
            return;

        const QMap<QString, QString> folders{
            {"runtime", runtimePath}, {"temporary", temporary}, {"cache", cache}};
        QList<RefusedFolder> refusals;
        const QString folder = privateRuntimeFolder(&refusals);
        QCOMPARE(folder, folders.value(chosen));
        QStringList said;
        for (const RefusedFolder &each : refusals)
            said << each.logMessage();
        QCOMPARE(said.size(), refused.size());
        for (qsizetype i = 0; i < refused.size(); ++i) {
            const QStringList expected = refused[i].split(u'|');
            const QString reason = expected[1] == u"taken" ? takenFolderReason() : expected[1];
            const QString start = "Not using " + folders.value(expected[0]) + " as a private folder — " + reason;
            QVERIFY2(said[i].startsWith(start) && said[i].endsWith(u'.'), qPrintable(said[i]));
        }
        QList<RefusedFolder> socketRefusals;
        QCOMPARE(privateSocketPath(QStringLiteral("quorvel.socket"), &socketRefusals),
                 folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("quorvel.socket")));
        QCOMPARE(socketRefusals.size(), refusals.size());
        if (!folder.isEmpty()) {
            struct stat info;
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0700));
            QCOMPARE(info.st_uid, ::getuid());
            QVERIFY(touch(QDir(folder).filePath(QStringLiteral("capture.png"))));
            // The check for new files leaves nothing behind.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"capture.png"});
        }
        // Nothing was made through the link.
        if (cacheAs == u"link")
            QVERIFY(QDir(tmp.filePath(QStringLiteral("elsewhere"))).isEmpty());
        ::chmod(QFile::encodeName(runtimePath).constData(), 0700); // so that the folder can be removed
    }

    // A local socket's address holds 107 bytes of path: a folder too deep for the socket's name is
    // passed over for the next, while the captures may still use it.
    void socketPathFitsALocalAddress_data()
    {
        QTest::addColumn<QStringList>("tooDeep"); // of "runtime", "temporary", "cache"
        QTest::addColumn<QString>("chosen");
        QTest::newRow("runtime folder too deep") << QStringList{"runtime"} << "temporary";
        QTest::newRow("runtime and temporary folders too deep")
            << QStringList{"runtime", "temporary"} << "cache";
        QTest::newRow("every folder too deep") << QStringList{"runtime", "temporary", "cache"} << "";
    }
    void socketPathFitsALocalAddress()
    {
        QFETCH(QStringList, tooDeep);
        QFETCH(QString, chosen);
        const QString name = QStringLiteral("quorvel.socket");
        const QString temporaryName = QStringLiteral("quorvel-%1").arg(::getuid());
        QTemporaryDir base(QStringLiteral("/tmp/pf-XXXXXX"));
        // A folder whose path is `length` bytes long, one byte longer when `deeper`.
        const auto folderOfLength = [&](qsizetype length, bool deeper) {
            const QString path =
                base.path() + u'/' + QString(length + (deeper ? 1 : 0) - base.path().size() - 1, u'd');
            folderWithMode(base, path.mid(base.path().size() + 1), 0700);
            return path;
        };
        // Each folder as deep as still leaves room for the socket, or a byte deeper.
        const qsizetype socketRoom = longestSocketPath - 1 - name.size();
        const QString runtime = folderOfLength(socketRoom, tooDeep.contains("runtime"));
        const QString tmp =
            folderOfLength(socketRoom - 1 - temporaryName.size(), tooDeep.contains("temporary"));
        const QString cacheHome = folderOfLength(socketRoom - 1 - 7, tooDeep.contains("cache"));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("TMPDIR", tmp.toUtf8());
        qputenv("XDG_CACHE_HOME", cacheHome.toUtf8());
        const QMap<QString, QString> folders{{"runtime", runtime},
                                             {"temporary", QDir(tmp).filePath(temporaryName)},
                                             {"cache", QDir(cacheHome).filePath(QStringLiteral("quorvel"))}};

        const QString path = privateSocketPath(name);
        QCOMPARE(path, chosen.isEmpty() ? QString() : QDir(folders.value(chosen)).filePath(name));
        if (!path.isEmpty())
            QCOMPARE(QFile::encodeName(path).size(), longestSocketPath);
        // The captures are no socket: the runtime folder serves them however deep it is.
        QCOMPARE(privateRuntimeFolder(), runtime);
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
