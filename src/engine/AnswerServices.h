#pragma once

#include "engine/OpenAIClient.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkReply;

// What the answer client takes from outside the engine: the display capture, the backend's
// address, key and current session, and the account that counts the answers. current() is the
// real wiring; tests replace members with fakes and restore it with reset().
struct AnswerServices
{
    std::function<QCoro::Task<OpenAIClient::ScreenshotCapture>(OpenAIClient::CaptureTarget,
                                                               CancellationToken)>
        captureDisplay;
    // The access token of the current backend session, renewed first when it is about to expire;
    // throws when there is no session or it cannot be renewed.
    std::function<QCoro::Task<QString>()> accessToken;
    std::function<QUrl()> projectURL;
    std::function<QString()> publishableKey;
    // Given the response of a successful answer before its body is read.
    std::function<void(const QNetworkReply &)> applyUsageHeaders;
    // How long the answer's transfer may stay silent before it fails as timed out.
    double answerTimeoutSeconds = 60;

    static AnswerServices real();
    static AnswerServices &current();
    static void reset() { current() = real(); }
};
