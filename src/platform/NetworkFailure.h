#pragma once

#include <QNetworkReply>
#include <QString>

// The plain sentence for a failed transfer (no connection, time-out, a reply cut short), shared
// by the answer client and the backend client; Qt's own text for the rare rest.
QString networkFailureSentence(QNetworkReply::NetworkError code, const QString &qtDescription);
