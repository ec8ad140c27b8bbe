#pragma once

#include <QString>

// Where the log lines go: the platform's system log. The default writes each line once to
// standard error and once to syslog. Tests install their own sink.
class SystemLog
{
public:
    virtual ~SystemLog() = default;
    virtual void write(const QString &line) = 0;

    static SystemLog &instance();
    // Installs `sink` (not owned); nullptr restores the default.
    static void setInstance(SystemLog *sink);
};

class StderrSyslogLog final : public SystemLog
{
public:
    StderrSyslogLog();
    void write(const QString &line) override;
};
