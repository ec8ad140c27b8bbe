#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the views need to know of the answer session's keys. While the answer window is open,
// Return and the keypad's Enter start an answer for what lies under the pointer, wherever the
// keyboard's focus is: pressing a focused control of the main window with the same key as well
// could change or remove what the pointer is on before the answer reads it. Main thread only.
class AnswerKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool takesReturn READ takesReturn NOTIFY takesReturnChanged)

public:
    explicit AnswerKeys(QObject *parent = nullptr);

    bool takesReturn() const;

signals:
    void takesReturnChanged();
};
