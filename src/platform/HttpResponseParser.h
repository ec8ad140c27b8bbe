#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

// Reads one HTTP/1.1 response from the bytes of its connection, as they arrive: the status line
// and the headers, then a body framed by chunks, by Content-Length, or by the end of the
// connection. Informational (1xx) responses before it are passed over.
//
// It never waits for more than the framing allows: a body that breaks its framing fails as soon
// as the offending byte arrives, and a connection that ends before the framing says the body has
// ended fails as cut short, never as a clean end.
class HttpResponseParser
{
public:
    enum class Failure {
        none,
        malformedHead, // a status line or header the response cannot be read by
        brokenFraming, // the body's chunk framing is not what it must be
        cutShort,      // the connection ended before the response did
    };

    // Hands the parser the next bytes received.
    void feed(QByteArrayView bytes);
    // The connection has ended: a body delimited by the end of the connection is complete,
    // anything else still open is cut short.
    void closed();

    bool hasHead() const { return m_stage > Stage::head; }
    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }

    // The body bytes decoded since the last call.
    QByteArray takeBody() { return std::exchange(m_body, {}); }

    bool isDone() const { return m_stage == Stage::done; }
    Failure failure() const { return m_failure; }

private:
    enum class Stage {
        head,
        chunkSize,
        chunkData,
        chunkDataEnd,
        trailers,
        lengthBody,
        closeBody,
        done,
        failed
    };

    void fail(Failure failure);
    // The head line collected so far is complete.
    void headLine(QByteArray line);
    void startBody();
    void chunkSizeLine(QByteArray line);

    Stage m_stage = Stage::head;
    Failure m_failure = Failure::none;
    QByteArray m_line; // the head, size or trailer line being collected
    qsizetype m_headBytes = 0;
    bool m_sawStatusLine = false;
    bool m_sawChunkExtension = false; // in the size line being collected
    bool m_sawCarriageReturn = false; // at the end of a chunk's data

    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;

    qint64 m_remaining = 0; // of the current chunk, or of a Content-Length body
    QByteArray m_body;
};
