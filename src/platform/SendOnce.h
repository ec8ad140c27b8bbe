#pragma once

#include <QByteArray>

class QNetworkReply;
class QNetworkRequest;
class QObject;

// Sends a request that must reach the server at most once: an answer that may be charged, a
// renewal that spends its refresh token, a sign-in that spends a one-time ID token.
//
// Qt's HTTP/1.1 layer sends a request again by itself when the connection closes before the
// response. Here the body cannot be rewound once it has been read, so that second send fails
// with QNetworkReply::ContentReSendError instead of reaching the server. The request also gets
// a connection of its own (a network access manager that lives as long as the reply): on a
// connection kept alive from an earlier call the server may close it for idleness just as the
// request goes out, and there the second send is the legitimate one that a body read once
// would refuse.
//
// The reply is a child of a manager of its own, itself a child of `owner`; deleting the reply
// deletes that manager soon after.
QNetworkReply *sendOnce(QObject *owner, const QNetworkRequest &request, const QByteArray &method,
                        const QByteArray &body);
