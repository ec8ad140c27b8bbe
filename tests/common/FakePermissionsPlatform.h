/*
 * Stands in for the permissions platform, installed as its instance for the fake's lifetime.
 * Permission checks return the test's flags and count each call. A capture records its arguments,
 * writes "png" into the file named by its last argument, records that name, then, when
 * `holdCaptures` is set, blocks on a semaphore before counting itself finished. The mutex guards
 * the three records so the getters return consistent copies while a capture is in progress.
 */
#pragma once

#include "platform/PermissionsPlatform.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>

// Permissions as the test sets them; installs itself while it lives. The capture tool writes the
// file it is given (so a test can see it deleted afterwards) and, when `holdCaptures` is set,
// waits until releaseCapture() before it returns.
class FakePermissionsPlatform final : public PermissionsPlatform
{
public:
    FakePermissionsPlatform() { PermissionsPlatform::setInstance(this); }
    ~FakePermissionsPlatform() override
    {
        // Gives up to 64 held captures a permit, so none stays blocked on the semaphore after the
        // fake is gone; unused permits are harmless.
        releaseCapture(64);
        PermissionsPlatform::setInstance(nullptr);
    }

    bool accessibility = false;
    bool screen = false;
    bool holdCaptures = false;
    int accessibilityChecks = 0;
    int screenChecks = 0;
    int prompts = 0;

    bool isAccessibilityGranted() override
    {
        ++accessibilityChecks;
        return accessibility;
    }
    bool isScreenCaptureGranted() override
    {
        ++screenChecks;
        return screen;
    }
    void runCaptureTool(const QStringList &arguments) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_captures.append(arguments);
        }
        // With no arguments, value() yields an empty name: open fails, nothing is written, and an
        // empty name is still recorded.
        QFile file(arguments.value(arguments.size() - 1));
        if (file.open(QIODevice::WriteOnly))
            file.write("png");
        file.close();
        {
            QMutexLocker lock(&m_mutex);
            m_written.append(file.fileName());
        }
        // Each held capture takes one permit, so releaseCapture(2) lets exactly two return.
        if (holdCaptures)
            m_release.acquire();
        QMutexLocker lock(&m_mutex);
        // Counted only after any hold ends, so writtenFiles().size() minus finishedCaptures() is
        // the number still held.
        ++m_finished;
    }
    void showAccessibilityPrompt() override { ++prompts; }
    QUrl helpPage(Permission permission) override
    {
        return QUrl(permission == Permission::accessibility
                        ? QStringLiteral("file:///help.html#accessibility")
                        : QStringLiteral("file:///help.html#screen-recording"));
    }

    void releaseCapture(int count = 1) { m_release.release(count); }
    QList<QStringList> captures() const
    {
        QMutexLocker lock(&m_mutex);
        return m_captures;
    }
    QStringList writtenFiles() const
    {
        QMutexLocker lock(&m_mutex);
        return m_written;
    }
    int finishedCaptures() const
    {
        QMutexLocker lock(&m_mutex);
        return m_finished;
    }

private:
    mutable QMutex m_mutex;
    QList<QStringList> m_captures;
    QStringList m_written;
    int m_finished = 0;
    QSemaphore m_release;
};
