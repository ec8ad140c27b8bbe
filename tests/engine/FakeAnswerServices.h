#pragma once

#include "engine/AnswerServices.h"
#include "engine/OpenAIClient.h"
#include "platform/Clock.h"

#include <QNetworkReply>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

// Stands in for everything the answer client takes from outside the engine, and records what it
// was given. install() puts it in place; the destructor restores the real wiring.
struct FakeAnswerServices
{
    // Capture
    int captureCount = 0;
    bool captureFails = false;
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\xfe') + "/+?";
    QString recognizedAnchor = QStringLiteral("2. Which keyword prints text?");
    std::chrono::milliseconds captureDelay{0}; // on the installed clock
    std::optional<CancellationToken> captureCancel; // the token the last capture was given

    // Session
    bool signedIn = true;
    QString accessToken = QStringLiteral("user-access-token.1");
    std::chrono::milliseconds sessionDelay{0}; // on the installed clock
    int sessionRequests = 0;

    // Backend configuration
    QUrl projectURL;
    QString publishableKey = QStringLiteral("sb_publishable_0123456789abcdefghijklmnopqrstu");

    // Usage headers
    int usageCalls = 0;
    QByteArray remainingCredits;
    QByteArray usageSource;
    std::function<void()> onUsage; // runs inside the hand-over

    // Ends the delays still running when the fake goes (destroyed first, as the last member): a
    // test that ends in the middle of one leaves no waiting coroutine behind.
    QObject lifetime;

    FakeAnswerServices() = default;
    FakeAnswerServices(const FakeAnswerServices &) = delete;
    ~FakeAnswerServices() { AnswerServices::reset(); }

    void install()
    {
        AnswerServices &services = AnswerServices::current();
        services.captureDisplay = [this](OpenAIClient::CaptureTarget target, CancellationToken cancel) {
            return capture(this, std::move(target), std::move(cancel));
        };
        services.accessToken = [this] { return session(this); };
        services.projectURL = [this] { return projectURL; };
        services.publishableKey = [this] { return publishableKey; };
        services.applyUsageHeaders = [this](const QNetworkReply &reply) {
            ++usageCalls;
            remainingCredits = reply.rawHeader("X-Tavix-Remaining-Credits");
            usageSource = reply.rawHeader("X-Tavix-Usage-Source");
            if (onUsage)
                onUsage();
        };
    }

private:
    static QCoro::Task<OpenAIClient::ScreenshotCapture> capture(FakeAnswerServices *self,
                                                                OpenAIClient::CaptureTarget target,
                                                                CancellationToken cancel)
    {
        ++self->captureCount;
        self->captureCancel = cancel;
        if (self->captureDelay.count() > 0) {
            const bool ranOut = co_await Clock::instance().sleepWhile(&self->lifetime, self->captureDelay);
            if (!ranOut)
                throw std::runtime_error("the test ended during the capture");
        }
        if (self->captureFails)
            throw OpenAIClient::OpenAIError(OpenAIClient::OpenAIError::Kind::captureFailed);
        OpenAIClient::CaptureTarget recognized = target;
        recognized.anchorText = self->recognizedAnchor;
        co_return OpenAIClient::ScreenshotCapture{self->png, recognized};
    }

    static QCoro::Task<QString> session(FakeAnswerServices *self)
    {
        ++self->sessionRequests;
        if (self->sessionDelay.count() > 0) {
            const bool ranOut = co_await Clock::instance().sleepWhile(&self->lifetime, self->sessionDelay);
            if (!ranOut)
                throw std::runtime_error("the test ended during the session request");
        }
        if (!self->signedIn)
            throw std::runtime_error("no stored session");
        co_return self->accessToken;
    }
};
