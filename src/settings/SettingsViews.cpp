/*
 * Prepares a QML engine for the settings views. Once per process, it registers the section
 * enumeration and its singleton, the usage and shortcut card models, and three shared objects that
 * QML may hold but not create. For the given engine, it then adds the resource import path and the
 * icon image provider. Each per-engine step checks first, so a repeated call adds nothing twice.
 */
#include "settings/SettingsViews.h"

#include "account/AccountSession.h"
#include "engine/RemixIcons.h"
#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"
#include "settings/TavixSection.h"
#include "settings/TavixShortcutCard.h"
#include "settings/TavixUsageSection.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

namespace {
constexpr const char *uri = "Quorvel.Settings";

void registerTypes()
{
    // The types are registered process-wide, not per engine, so a second engine finds them already
    // there.
    static const bool registered = [] {
        const QString shared = QStringLiteral("a shared model");
        qmlRegisterUncreatableMetaObject(TavixSections::staticMetaObject, uri, 1, 0, "TavixSection",
                                         QStringLiteral("an enumeration"));
        // The engine calls this factory when QML first uses the singleton and gets a fresh
        // instance from it.
        qmlRegisterSingletonType<TavixSectionsQml>(uri, 1, 0, "TavixSections",
                                                   [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                       return new TavixSectionsQml;
                                                   });
        qmlRegisterType<TavixUsageModel>(uri, 1, 0, "TavixUsageModel");
        qmlRegisterType<TavixShortcutCardModel>(uri, 1, 0, "TavixShortcutCardModel");
        // `shared` is the error text QML reports when a script tries to create one of these; their
        // instances come from C++.
        qmlRegisterUncreatableType<AccountSession>(uri, 1, 0, "AccountSession", shared);
        qmlRegisterUncreatableType<ShortcutStore>(uri, 1, 0, "ShortcutStore", shared);
        qmlRegisterUncreatableType<ShortcutRecorder>(uri, 1, 0, "ShortcutRecorder", shared);
        return true;
    }();
    Q_UNUSED(registered);
}
} // namespace

void SettingsViews::prepareEngine(QQmlEngine &engine)
{
    registerTypes();
    // The module "Quorvel" lives in the resources (qrc:/Quorvel/qmldir), for views outside it too.
    if (!engine.importPathList().contains(QStringLiteral("qrc:/")))
        engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of a provider it is given, so a new one is made only when this
    // name has none yet.
    if (!engine.imageProvider(QStringLiteral("remixicon")))
        engine.addImageProvider(QStringLiteral("remixicon"), new RemixIconProvider);
}
