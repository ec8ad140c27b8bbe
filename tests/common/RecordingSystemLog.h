#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

// Captures the system-log lines written while it is installed.
class RecordingSystemLog final : public SystemLog
{
public:
    RecordingSystemLog() { SystemLog::setInstance(this); }
    ~RecordingSystemLog() override { SystemLog::setInstance(nullptr); }
    void write(const QString &line) override { lines.append(line); }
    QStringList lines;
};
