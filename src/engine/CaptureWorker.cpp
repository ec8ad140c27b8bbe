#include "engine/CaptureWorker.h"

#include "platform/FastPng.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

QThread *workerThread = nullptr;
QObject *workerContext = nullptr;
QTimer *idleTimer = nullptr; // a child of workerContext, on the worker thread

// How long the picture memory of the last capture is kept for the next one: a run of questions
// reuses it, and a program waiting in the tray holds none.
constexpr std::chrono::seconds keepMemoryFor(30);

// Runs from QCoreApplication's destructor: the thread is stopped before the statics it may use
// (the recogniser's engine) are destroyed. A job still running is waited for.
void stopWorker()
{
    if (!workerThread)
        return;
    // The idle timer was started on the worker thread, and only that thread may stop it.
    QMetaObject::invokeMethod(workerContext, [] { idleTimer->stop(); }, Qt::BlockingQueuedConnection);
    workerThread->quit();
    workerThread->wait();
    delete workerContext;
    delete workerThread;
    FastPng::releaseKeptMemory();
    idleTimer = nullptr;
    workerContext = nullptr;
    workerThread = nullptr;
}

} // namespace

CaptureWorker &CaptureWorker::shared()
{
    static CaptureWorker worker;
    return worker;
}

QObject *CaptureWorker::context()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!workerThread) {
        workerThread = new QThread;
        workerThread->setObjectName(QStringLiteral("capture worker"));
        workerContext = new QObject;
        idleTimer = new QTimer(workerContext);
        idleTimer->setSingleShot(true);
        idleTimer->setInterval(keepMemoryFor);
        QObject::connect(idleTimer, &QTimer::timeout, [] { FastPng::releaseKeptMemory(); });
        workerContext->moveToThread(workerThread);
        workerThread->start();
        qAddPostRoutine(stopWorker);
    }
    return workerContext;
}

void CaptureWorker::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(context(), std::move(work), Qt::QueuedConnection);
}

void CaptureWorker::jobDone()
{
    if (idleTimer)
        idleTimer->start();
}

void CaptureWorker::resumeOnMainThread(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
