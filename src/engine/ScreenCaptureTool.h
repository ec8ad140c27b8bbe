#pragma once

#include "engine/Cancellation.h"
#include "platform/ScreenCaptureProgram.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

// Where the display capture puts its temporary files, and how the tool is run; where the tool is
// (program()) is in platform/ScreenCaptureProgram.h.
namespace ScreenCaptureTool {

// A folder that only the user can read (privateRuntimeFolder()): screenshots hold whatever was on
// screen. Empty when no such folder can be had. Each folder refused on the way is logged, with the
// reason. Main thread only.
QString temporaryDirectory();

// How long the tool may run before it is stopped (10 s; a capture takes well under a second even
// at 4K on one core). On the process-wide Clock, so tests move it by hand.
std::chrono::milliseconds timeout();
// Tests shorten or lengthen it; zero or less restores the default.
void setTimeout(std::chrono::milliseconds timeout);

struct Outcome
{
    bool succeeded = false; // started, and exited normally with status 0
    bool stopped = false;   // ran past the time-out and was killed; it may have left a partial file
    QString failure;        // why it failed, one line for the log
};

// Runs program() with `arguments` without blocking the thread: the caller's coroutine resumes
// when the tool has exited, could not be started, or was killed at the time-out. A cancelled
// `cancel` kills the tool, waits for it to end and throws Cancelled.
QCoro::Task<Outcome> run(QStringList arguments, CancellationToken cancel);

} // namespace ScreenCaptureTool
