#pragma once

#include "settings/SettingsViews.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>

// One settings view made from QML text in a window of its own, shown and exposed, for tests that
// look at its items, point at them and click them.
class QmlScene
{
public:
    explicit QmlScene(const QByteArray &qml, QSize size = QSize(800, 600),
                      const QVariantMap &properties = {})
    {
        SettingsViews::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        if (component.isError()) {
            qWarning("%s", qPrintable(component.errorString()));
            return;
        }
        QObject *object = component.createWithInitialProperties(properties);
        if (!object) {
            qWarning("%s", qPrintable(component.errorString()));
            return;
        }
        root.reset(qobject_cast<QQuickItem *>(object));
        window.resize(size);
        window.setColor(QColor(26, 26, 26));
        root->setParentItem(window.contentItem());
        root->setSize(size);
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
    }
    ~QmlScene() { root.reset(); }

    template<typename T = QQuickItem>
    T *find(const char *name) const
    {
        return root ? findIn<T>(root.get(), QString::fromLatin1(name)) : nullptr;
    }
    // By object name among the QObject children and the visual children (items made by a
    // Repeater or a Loader are only the latter).
    template<typename T = QQuickItem>
    static T *findIn(QQuickItem *item, const QString &name)
    {
        if (T *found = item->findChild<T *>(name))
            return found;
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == name) {
                if (T *typed = qobject_cast<T *>(child))
                    return typed;
            }
            if (T *found = findIn<T>(child, name))
                return found;
        }
        return nullptr;
    }
    // Waits until every pending layout of the window has been done, so that items are where they
    // will be drawn.
    bool settle() { return QQuickTest::qWaitForPolish(&window, 10000); }
    // Clicks the middle of an item where it lies once laid out.
    void click(const QQuickItem *item)
    {
        settle();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre(item));
    }
    // The centre of an item in window coordinates.
    static QPoint centre(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    bool ok = false;
};
