#pragma once

#include <QNetworkReply>
#include <QString>

// The plain sentence for a failed transfer (no connection, time-out, a reply cut short), shared
// by the answer client and the backend client; Qt's own text for the rare rest.
QString networkFailureSentence(QNetworkReply::NetworkError code, const QString &qtDescription);

// A reply that arrived but cannot be read: a head that is not HTTP, or a line longer than any
// sane one. Its code and the sentence that goes with it.
constexpr QNetworkReply::NetworkError unreadableResponse = QNetworkReply::ProtocolFailure;
QString unreadableResponseSentence();
