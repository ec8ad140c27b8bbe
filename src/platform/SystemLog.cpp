#include "platform/SystemLog.h"

#include <cstdio>
#include <syslog.h>

namespace {
SystemLog *installedSink = nullptr;
}

SystemLog &SystemLog::instance()
{
    static StderrSyslogLog defaultSink;
    return installedSink ? *installedSink : defaultSink;
}

void SystemLog::setInstance(SystemLog *sink)
{
    installedSink = sink;
}

StderrSyslogLog::StderrSyslogLog()
{
    openlog("quorvel", LOG_PID, LOG_USER);
}

void StderrSyslogLog::write(const QString &line)
{
    // One line per entry: a message never spans lines in the log.
    QByteArray bytes = line.toUtf8();
    bytes.replace('\n', ' ');
    // The message is passed as an argument, never as the format, so '%' stays literal.
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
    syslog(LOG_INFO, "%s", bytes.constData());
}
