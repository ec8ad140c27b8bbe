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

    // The longest line written, in bytes of UTF-8 (the system log drops longer ones whole).
    static constexpr qsizetype maxLineBytes = 4096;
    // `line` as it is written: one line of UTF-8 that a terminal shows as text. A line feed
    // becomes a blank; other control characters, and those that reorder or break lines,
    // are written as \xNN or \u{NNNN}; a line longer than maxLineBytes is cut at a
    // character, with a marker that says how long it was.
    static QByteArray printable(const QString &line);
    // Installs `sink` (not owned); nullptr restores the default.
    static void setInstance(SystemLog *sink);
};

class StderrSyslogLog final : public SystemLog
{
public:
    StderrSyslogLog();
    void write(const QString &line) override;
};
