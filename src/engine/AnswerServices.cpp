/*
 * Wires AnswerServices to the process's real backend client and account session. current() builds
 * the wiring once, on its first call, and reset() copies a fresh real() over it.
 */
#include "engine/AnswerServices.h"

#include "account/AccountSession.h"
#include "account/AppServices.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"

namespace {

QCoro::Task<QString> currentAccessToken()
{
    // Whatever validSession() throws passes on to the caller unchanged.
    const BackendSession session = co_await backendClient().auth().validSession();
    co_return session.accessToken;
}

} // namespace

AnswerServices AnswerServices::real()
{
    AnswerServices services;
    services.captureDisplay = &OpenAIClient::captureDisplay;
    services.accessToken = &currentAccessToken;
    services.projectURL = &::projectURL;
    services.publishableKey = &::publishableKey;
    services.applyUsageHeaders = [](const QNetworkReply &reply) { AccountSession::shared().applyUsageHeaders(reply); };
    return services;
}

AnswerServices &AnswerServices::current()
{
    static AnswerServices services = real();
    return services;
}
