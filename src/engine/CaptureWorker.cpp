#include "engine/CaptureWorker.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QThread *workerThread = nullptr;
QObject *workerContext = nullptr;

// Runs from QCoreApplication's destructor: the thread is stopped before the statics it may use
// (the recogniser's engine) are destroyed. A job still running is waited for.
void stopWorker()
{
    if (!workerThread)
        return;
    workerThread->quit();
    workerThread->wait();
    delete workerContext;
    delete workerThread;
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

void CaptureWorker::resumeOnMainThread(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
