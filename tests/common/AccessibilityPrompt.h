#pragma once

#include <QApplication>
#include <QMessageBox>

// Our own dialog that the first Accessibility request shows, while it is shown; null otherwise.
inline QMessageBox *shownAccessibilityPrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("accessibilityPrompt") && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    }
    return nullptr;
}
