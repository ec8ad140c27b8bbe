#include "settings/SettingsViews.h"

#include "engine/RemixIcons.h"

#include <QQmlEngine>

void SettingsViews::prepareEngine(QQmlEngine &engine)
{
    // The module "Quorvel" lives in the resources (qrc:/Quorvel/qmldir), for views outside it too.
    if (!engine.importPathList().contains(QStringLiteral("qrc:/")))
        engine.addImportPath(QStringLiteral("qrc:/"));
    if (!engine.imageProvider(QStringLiteral("remixicon")))
        engine.addImageProvider(QStringLiteral("remixicon"), new RemixIconProvider);
}
