#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

enum class LogLevel { info, success, warning, error };

// The level's raw value: "info", "success", "warning" or "error".
QString rawValue(LogLevel level);
// Exactly the four raw values make a level; any other text makes none.
std::optional<LogLevel> logLevelFromRawValue(const QString &text);

struct LogEntry
{
    QUuid id;
    QDateTime timestamp;
    LogLevel level;
    QString message;
};

// The program's one logging facility: keeps the newest 500 entries in memory and writes each
// entry at once as one line to the system log. Main thread only.
class LogStore final : public QObject
{
    Q_OBJECT
public:
    static constexpr int capacity = 500;

    static LogStore &shared();

    const QList<LogEntry> &entries() const { return m_entries; }

    void log(LogLevel level, const QString &message);

    // The system-log line of an entry: "Quorvel [level] message".
    static QString systemLogLine(LogLevel level, const QString &message);

signals:
    // Emitted once for the append and once more when the oldest entries are dropped.
    void entriesChanged();

private:
    LogStore() = default;
    QList<LogEntry> m_entries;
};
