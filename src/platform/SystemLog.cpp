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

namespace {

// Characters that a terminal or a log viewer would act on rather than show.
bool isUnprintable(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) // C0 controls, DEL, C1 controls (CSI included)
           || c == 0x061C || c == 0x200E || c == 0x200F // directional marks
           || (c >= 0x2028 && c <= 0x202E)              // line and paragraph separators, embeddings
           || (c >= 0x2066 && c <= 0x2069);             // directional isolates
}

QByteArray escaped(char32_t c)
{
    if (c < 0x80)
        return "\\x" + QByteArray::number(uint(c), 16).toUpper().rightJustified(2, '0');
    return "\\u{" + QByteArray::number(uint(c), 16).toUpper() + '}';
}

} // namespace

QByteArray SystemLog::printable(const QString &line)
{
    QByteArray out;
    out.reserve(qMin<qsizetype>(line.size(), maxLineBytes) + 8);
    qsizetype i = 0;
    while (i < line.size()) {
        char32_t c = line[i].unicode();
        qsizetype units = 1;
        if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
            units = 2;
        } else if (line[i].isSurrogate()) {
            c = 0xFFFD; // a lone half of a pair
        }
        QByteArray piece;
        if (c == U'\n')
            piece = " ";
        else if (isUnprintable(c))
            piece = escaped(c);
        else
            piece = QString::fromUcs4(&c, 1).toUtf8();
        if (out.size() + piece.size() > maxLineBytes)
            break;
        out += piece;
        i += units;
    }
    if (i < line.size()) {
        const qsizetype rest = QStringView(line).sliced(i).toUtf8().size();
        out += " \xE2\x80\xA6 [cut: " + QByteArray::number(rest) + " more bytes]";
    }
    return out;
}

StderrSyslogLog::StderrSyslogLog()
{
    openlog("quorvel", LOG_PID, LOG_USER);
}

void StderrSyslogLog::write(const QString &line)
{
    // Text from outside (a reply body) reaches the log: it must not steer the terminal, fake
    // further lines, or grow past what the system log takes.
    const QByteArray bytes = printable(line);
    // The message is passed as an argument, never as the format, so '%' stays literal.
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
    syslog(LOG_INFO, "%s", bytes.constData());
}
