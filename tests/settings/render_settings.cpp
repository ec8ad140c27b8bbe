// Draws the settings view to PNG files for looking at: the shell with each section selected, and
// the General page with each kind of account and each state of the shortcut card.
// Usage: quorvel_render_settings <folder>
#include "SettingsFixture.h"

#include "settings/TavixSection.h"

#include <QApplication>
#include <QDir>
#include <QtQml/qqmlextensionplugin.h>

// Imports the plugin statically, so that import Quorvel in the QML text below resolves.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
const QByteArray shellQml = R"(
    import QtQuick
    import Quorvel
    TavixSettingsShell {}
)";

// Takes a picture of the window into folder/name.png and prints the path, so a caller can collect
// the files as they are written.
void save(QmlScene &scene, const QString &folder, const QString &name)
{
    QCoreApplication::processEvents();
    QTest::qWait(300); // let the fades end before the picture is taken
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    scene.window.grabWindow().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Fills the test backend so that the next account refresh sees this role, plan, wallet balance and
// request count. Clearing usage_events keeps earlier rows out of later pictures.
void profile(SettingsModels &models, const char *role, const char *plan, qint64 balance, qint64 used)
{
    models.account.backend.setTable(QStringLiteral("profiles"),
                                    QJsonArray{QJsonObject{{"id", QString::fromLatin1(TestBackend::userId)},
                                                           {"email", QString::fromLatin1(TestBackend::userEmail)},
                                                           {"role", role},
                                                           {"plan", plan}}});
    models.account.backend.setTable(QStringLiteral("credit_wallets"), QJsonArray{QJsonObject{{"balance", balance}}});
    // The reply to the usage procedure is one period, with requests_used set to used.
    models.account.backend.setProcedureReply(
        QStringLiteral("my_usage_period"),
        QStringLiteral(R"([{"period_start":"2027-01-05","resets_at":"2027-02-05T00:00:00.000Z","requests_used":%1}])")
            .arg(used)
            .toUtf8());
    models.account.backend.setTable(QStringLiteral("usage_events"), QJsonArray{});
}
} // namespace

int main(int argc, char *argv[])
{
    // With neither a platform nor a display set, drawing happens offscreen, so the tool also runs
    // without an X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps the pictures the same size on every machine.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/settings-shots");
    QDir().mkpath(folder);

    SettingsModels models;
    // Exits with status 1 if the account cannot be signed in or its profile never loads.
    if (!models.start())
        return 1;
    QmlScene scene(shellQml, QSize(1024, 662), models.properties());
    if (!scene.ok)
        return 1;

    for (TavixSection section : TavixSectionInfo::allCases()) {
        // Each section is selected by its integer value, then given 500 ms to finish drawing
        // before it is saved.
        scene.root->setProperty("selection", int(section));
        QTest::qWait(500);
        save(scene, folder, QStringLiteral("shell-") + TavixSectionInfo::rawValue(section));
    }

    // A hovered row beside the selected one.
    scene.root->setProperty("selection", int(TavixSection::Mode));
    QTest::mouseMove(&scene.window, QmlScene::centre(scene.find("row_account")));
    save(scene, folder, QStringLiteral("shell-hover-account"));
    // Moves the pointer away from the row, so the hover does not show up in later pictures.
    QTest::mouseMove(&scene.window, QPoint(900, 600));

    auto general = [&](const QString &name) {
        // Switching to Mode and then back to General shows the General page again each time, so
        // its refresh on showing loads the profile that was just set.
        scene.root->setProperty("selection", int(TavixSection::Mode));
        scene.root->setProperty("selection", int(TavixSection::General));
        QTest::qWait(800); // the refresh on showing
        save(scene, folder, name);
    };
    // A pro account with a balance of 20 and 120 requests used; the calls below cover a free
    // account, a pro account with a zero balance and 500 requests used, and an admin.
    profile(models, "user", "pro", 20, 120);
    general(QStringLiteral("general-pro"));
    profile(models, "user", "free", 3, 2);
    general(QStringLiteral("general-free"));
    profile(models, "user", "pro", 0, 500);
    general(QStringLiteral("general-pro-used-up"));
    profile(models, "admin", "max", 0, 42);
    general(QStringLiteral("general-admin"));

    models.recorder->startRecording();
    save(scene, folder, QStringLiteral("general-recording"));
    // Key 40 without modifiers, which the recorder is expected to refuse.
    models.keys.send({KeyEvent::Type::keyDown, 40, 0});
    save(scene, folder, QStringLiteral("general-refused"));
    models.recorder->stopRecording();
    save(scene, folder, QStringLiteral("general-stopped-after-refusal"));
    models.recorder->startRecording();
    // The same key with control and option held, recorded as the custom shortcut.
    models.keys.send({KeyEvent::Type::keyDown, 40, ModifierFlag::control | ModifierFlag::option});
    save(scene, folder, QStringLiteral("general-custom-shortcut"));
    return 0;
}
