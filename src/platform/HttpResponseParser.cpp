#include "platform/HttpResponseParser.h"

#include <utility>

namespace {

// Generous for any real head; a peer that sends more is not answering HTTP.
constexpr qsizetype maximumHeadBytes = 64 * 1024;
constexpr qsizetype maximumSizeLineBytes = 4 * 1024;
// Sixteen hexadecimal digits would overflow a qint64.
constexpr qsizetype maximumSizeDigits = 15;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// Every value of a header that may be repeated or written as a list, in order.
QList<QByteArray> listValues(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &item : value.split(',')) {
            const QByteArray trimmed = trimmedBlanks(item);
            if (!trimmed.isEmpty())
                values.append(trimmed);
        }
    }
    return values;
}

} // namespace

void HttpResponseParser::fail(Failure failure)
{
    m_stage = Stage::failed;
    m_failure = failure;
    m_line.clear();
}

void HttpResponseParser::feed(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        switch (m_stage) {
        case Stage::head: {
            const char c = bytes[i++];
            if (++m_headBytes > maximumHeadBytes)
                return fail(Failure::malformedHead);
            if (c == '\n') {
                headLine(withoutCarriageReturn(std::exchange(m_line, {})));
                break;
            }
            m_line.append(c);
            // Anything but HTTP is known from its first bytes: don't wait for a line end.
            if (!m_sawStatusLine && m_line.size() == 5 && m_line != "HTTP/")
                return fail(Failure::malformedHead);
            break;
        }
        case Stage::chunkSize: {
            const char c = bytes[i++];
            if (c == '\n') {
                chunkSizeLine(withoutCarriageReturn(std::exchange(m_line, {})));
                break;
            }
            if (c == ';')
                m_sawChunkExtension = true;
            // A size line holds hexadecimal digits and blanks up to its extension: any other
            // byte there breaks the framing now, whatever follows.
            if (!m_sawChunkExtension && !isHexDigit(c) && !isBlank(c) && c != '\r')
                return fail(Failure::brokenFraming);
            m_line.append(c);
            if (m_line.size() > maximumSizeLineBytes)
                return fail(Failure::brokenFraming);
            break;
        }
        case Stage::chunkData:
        case Stage::lengthBody: {
            const qsizetype count = qsizetype(qMin<qint64>(m_remaining, bytes.size() - i));
            m_body.append(bytes.sliced(i, count));
            i += count;
            m_remaining -= count;
            if (m_remaining == 0) {
                if (m_stage == Stage::lengthBody) {
                    m_stage = Stage::done;
                } else {
                    m_stage = Stage::chunkDataEnd;
                    m_sawCarriageReturn = false;
                }
            }
            break;
        }
        case Stage::chunkDataEnd: {
            const char c = bytes[i++];
            if (c == '\r' && !m_sawCarriageReturn) {
                m_sawCarriageReturn = true;
            } else if (c == '\n') {
                m_stage = Stage::chunkSize;
                m_sawChunkExtension = false;
            } else {
                return fail(Failure::brokenFraming);
            }
            break;
        }
        case Stage::trailers: {
            const char c = bytes[i++];
            if (++m_headBytes > maximumHeadBytes)
                return fail(Failure::brokenFraming);
            if (c != '\n') {
                m_line.append(c);
                break;
            }
            // Trailer fields carry nothing the answer uses; the empty line ends the body.
            if (withoutCarriageReturn(std::exchange(m_line, {})).isEmpty())
                m_stage = Stage::done;
            break;
        }
        case Stage::closeBody:
            m_body.append(bytes.sliced(i));
            i = bytes.size();
            break;
        case Stage::done:
        case Stage::failed:
            // Whatever follows the response is not read.
            return;
        }
    }
}

void HttpResponseParser::closed()
{
    if (m_stage == Stage::closeBody)
        m_stage = Stage::done;
    else if (m_stage != Stage::done && m_stage != Stage::failed)
        fail(Failure::cutShort);
}

void HttpResponseParser::headLine(QByteArray line)
{
    if (!m_sawStatusLine) {
        // Stray line ends before a response are passed over.
        if (line.isEmpty())
            return;
        // "HTTP/1.1 200 OK": a version of HTTP/1, a three-digit status, an optional reason.
        const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && line[7] >= '0' &&
                            line[7] <= '9' && line[8] == ' ' && line[9] >= '1' && line[9] <= '5' &&
                            line[10] >= '0' && line[10] <= '9' && line[11] >= '0' && line[11] <= '9' &&
                            (line.size() == 12 || line[12] == ' ');
        if (!shaped)
            return fail(Failure::malformedHead);
        m_status = line.mid(9, 3).toInt();
        m_reason = line.mid(13);
        m_sawStatusLine = true;
        return;
    }
    if (line.isEmpty()) {
        if (m_status >= 100 && m_status < 200) {
            // Nothing here asks to switch protocols; any other interim response precedes the real one.
            if (m_status == 101)
                return fail(Failure::malformedHead);
            m_sawStatusLine = false;
            m_status = 0;
            m_reason.clear();
            m_headers.clear();
            return;
        }
        return startBody();
    }
    if (isBlank(line[0])) {
        // An old-style continuation of the previous header's value.
        if (m_headers.isEmpty())
            return fail(Failure::malformedHead);
        m_headers.last().second += ' ' + trimmedBlanks(line);
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return fail(Failure::malformedHead);
    const QByteArray name = line.left(colon);
    if (name.contains(' ') || name.contains('\t'))
        return fail(Failure::malformedHead);
    m_headers.append({name, trimmedBlanks(QByteArrayView(line).sliced(colon + 1))});
}

void HttpResponseParser::startBody()
{
    m_headBytes = 0;
    if (m_status == 204 || m_status == 304) {
        m_stage = Stage::done;
        return;
    }
    const QList<QByteArray> codings = listValues(m_headers, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // Only chunks are asked for and understood; a compressed transfer could not be read.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(Failure::malformedHead);
        m_stage = Stage::chunkSize;
        m_sawChunkExtension = false;
        return;
    }
    const QList<QByteArray> lengths = listValues(m_headers, "Content-Length");
    if (lengths.isEmpty()) {
        m_stage = Stage::closeBody;
        return;
    }
    qint64 length = -1;
    for (const QByteArray &text : lengths) {
        bool ok = text.size() <= 18;
        for (const char c : text)
            ok = ok && c >= '0' && c <= '9';
        const qint64 value = ok ? text.toLongLong(&ok) : -1;
        // Lengths that disagree leave the body's end unknown.
        if (!ok || (length >= 0 && value != length))
            return fail(Failure::malformedHead);
        length = value;
    }
    m_remaining = length;
    m_stage = length == 0 ? Stage::done : Stage::lengthBody;
}

void HttpResponseParser::chunkSizeLine(QByteArray line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits =
        trimmedBlanks(QByteArrayView(line).first(extension < 0 ? line.size() : extension));
    bool ok = !digits.isEmpty() && digits.size() <= maximumSizeDigits;
    for (const char c : digits)
        ok = ok && isHexDigit(c);
    if (!ok)
        return fail(Failure::brokenFraming);
    m_remaining = digits.toLongLong(&ok, 16);
    if (!ok)
        return fail(Failure::brokenFraming);
    if (m_remaining == 0) {
        m_stage = Stage::trailers;
        m_headBytes = 0;
    } else {
        m_stage = Stage::chunkData;
    }
}
