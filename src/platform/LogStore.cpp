/*
 * Maps log levels to and from their raw text and keeps the one log store. Each call to log appends
 * an entry with a fresh id and the clock's time, trims the list to capacity, and writes the same
 * message as one line to the system log.
 */
#include "platform/LogStore.h"

#include "platform/SystemLog.h"
#include "platform/Clock.h"

QString rawValue(LogLevel level)
{
    switch (level) {
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::success:
        return QStringLiteral("success");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    Q_UNREACHABLE();
}

std::optional<LogLevel> logLevelFromRawValue(const QString &text)
{
    for (LogLevel level : {LogLevel::info, LogLevel::success, LogLevel::warning, LogLevel::error}) {
        if (rawValue(level) == text)
            return level;
    }
    return std::nullopt;
}

LogStore &LogStore::shared()
{
    // Allocated once and never deleted, so the reference stays valid even during static
    // destruction.
    static LogStore *store = new LogStore;
    return *store;
}

QString LogStore::systemLogLine(LogLevel level, const QString &message)
{
    return QStringLiteral("Quorvel [") + rawValue(level) + QStringLiteral("] ") + message;
}

void LogStore::log(LogLevel level, const QString &message)
{
    m_entries.append(LogEntry{QUuid::createUuid(), Clock::instance().now(), level, message});
    emit entriesChanged();
    // Each call adds one entry, so at most one is dropped: at 501 entries, remove(0, 1) drops the
    // oldest.
    if (m_entries.size() > capacity) {
        m_entries.remove(0, m_entries.size() - capacity);
        emit entriesChanged();
    }
    SystemLog::instance().write(systemLogLine(level, message));
}
