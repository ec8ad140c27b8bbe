#include "engine/ScreenCaptureTool.h"

#include "engine/LogStore.h"
#include "engine/NewsWatch.h"

#include "platform/Clock.h"
#include "platform/PrivateFolder.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <coroutine>
#include <memory>

using namespace std::chrono_literals;

namespace ScreenCaptureTool {
namespace {

constexpr auto defaultTimeout = 10s;
// The tool's last stderr line is logged; a runaway tool's output is not.
constexpr qsizetype longestLoggedLine = 300;

std::chrono::milliseconds &timeoutOverride()
{
    static std::chrono::milliseconds value{0};
    return value;
}

// The running tool and what happened to it.
class ToolWatch : public NewsWatch
{
public:
    QProcess process;
    bool failedToStart = false;
    bool ended = false;
    bool timedOut = false;

    ToolWatch()
    {
        connect(&process, &QProcess::finished, this, [this] {
            ended = true;
            notify();
        });
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                failedToStart = true;
                notify();
            }
        });
    }
};

QCoro::Task<> watchTimeout(QPointer<ToolWatch> watch, std::chrono::milliseconds limit)
{
    // Ends with the watch, so that nothing outlives the capture.
    const bool ranOut = co_await Clock::instance().sleepWhile(watch, limit);
    if (ranOut && watch) {
        watch->timedOut = true;
        watch->notify();
    }
}

QString lastLineOf(const QByteArray &output)
{
    const QList<QByteArray> lines = output.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(*line).simplified();
        if (!text.isEmpty())
            return text.size() > longestLoggedLine ? text.left(longestLoggedLine) + QChar(0x2026) : text;
    }
    return QStringLiteral("nothing on its error output");
}

QString secondsText(std::chrono::milliseconds duration)
{
    return QString::number(duration.count() / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

QString temporaryDirectory()
{
    QList<RefusedFolder> refused;
    const QString folder = privateRuntimeFolder(&refused);
    // Said every time: a capture that fails for want of a folder says no more than that.
    for (const RefusedFolder &each : refused)
        LogStore::shared().log(LogLevel::warning, each.logMessage());
    return folder;
}

std::chrono::milliseconds timeout()
{
    return timeoutOverride().count() > 0 ? timeoutOverride() : std::chrono::milliseconds(defaultTimeout);
}

void setTimeout(std::chrono::milliseconds timeout)
{
    timeoutOverride() = timeout;
}

QCoro::Task<Outcome> run(QStringList arguments, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    const std::chrono::milliseconds limit = timeout();
    // Deleted later, not at once: its process may still emit while this coroutine unwinds.
    std::unique_ptr<ToolWatch, void (*)(ToolWatch *)> watch(new ToolWatch,
                                                            [](ToolWatch *w) { w->deleteLater(); });
    const QString tool = program();
    watch->process.setStandardOutputFile(QProcess::nullDevice());
    // Stopped at once rather than when this coroutine next runs: a program that quits cancels its
    // answer and never runs it again, and a tool left running would finish its picture after we
    // have swept ours away. A killed tool ends within moments; waiting for that makes it certain
    // that no picture of it can appear later.
    cancel.onCancel(watch.get(), [w = watch.get()] {
        if (w->process.state() != QProcess::NotRunning) {
            w->process.kill();
            w->process.waitForFinished(1000);
        }
        w->notify();
    });
    watch->process.start(tool, arguments);
    watchTimeout(watch.get(), limit);

    while (true) {
        if (watch->failedToStart) {
            cancel.throwIfCancelled();
            co_return Outcome{false, false,
                              QStringLiteral("The capture tool %1 could not be started: %2")
                                  .arg(tool, watch->process.errorString())};
        }
        if (watch->ended)
            break;
        if ((cancel.isCancelled() || watch->timedOut) && watch->process.state() != QProcess::NotRunning)
            watch->process.kill(); // it ends, and the loop sees `ended`
        co_await watch->news();
    }
    cancel.throwIfCancelled();

    QProcess &process = watch->process;
    if (watch->timedOut && !(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0))
        co_return Outcome{false, true,
                          QStringLiteral("The capture tool did not finish within %1 and was stopped.")
                              .arg(secondsText(limit))};
    const QString message = lastLineOf(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit)
        co_return Outcome{false, false, QStringLiteral("The capture tool crashed: %1").arg(message)};
    if (process.exitCode() != 0)
        co_return Outcome{false, false,
                          QStringLiteral("The capture tool exited with status %1: %2")
                              .arg(process.exitCode())
                              .arg(message)};
    co_return Outcome{true, false, QString()};
}

} // namespace ScreenCaptureTool
