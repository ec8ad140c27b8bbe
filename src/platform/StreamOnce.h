#pragma once

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;
class QObject;

// Sends one request over HTTP/1.1 or HTTPS on a connection of its own and reads its response as
// it arrives, for a streamed answer that must reach the server at most once.
//
// Qt's own HTTP/1.1 layer leaves a chunked reply whose framing breaks (a size line that is not
// one, then the end of the connection) hanging until its transfer time-out; here a broken
// framing, or a connection that ends before the body's framing says it has, fails at once as a
// lost connection (QNetworkReply::RemoteHostClosedError). The request is written once and never
// again: there is no retry and no redirect. HTTPS verifies the peer against the system's
// certificate authorities, always.
//
// The body is read no faster than the caller reads it: the reply holds at most
// streamOnceBufferBytes of it unread, and takes no more from the connection (whose own buffer is
// as small) until the caller has made room, so a server that sends faster than the caller reads
// is held back by TCP's flow control. While it waits for the caller the transfer time-out does
// not run.
//
// The reply behaves as a QNetworkReply of a network access manager would for the caller: the
// status and headers as attributes and raw headers (metaDataChanged), the body through readyRead
// and read(), then finished; failures as error() with errorOccurred; the request's transfer
// time-out as QNetworkReply::TimeoutError; abort() as OperationCanceledError. It is a child of
// `owner`.
constexpr qint64 streamOnceBufferBytes = 64 * 1024;

QNetworkReply *sendStreamOnce(QObject *owner, const QNetworkRequest &request, const QByteArray &method,
                              const QByteArray &body);
