#pragma once

#include "platform/WebAuthentication.h"

#include <QList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

// Stands in for the browser: records the pages it is asked to show and, when `answer` is set,
// hands back the callback address it makes from the shown page, on a later turn of the event loop
// (as the desktop would). Installs itself while it lives.
class FakeWebAuthentication final : public WebAuthentication
{
public:
    FakeWebAuthentication() { WebAuthentication::setInstance(this); }
    ~FakeWebAuthentication() override { WebAuthentication::setInstance(nullptr); }

    // The callback for a shown page; none leaves the session waiting.
    std::function<std::optional<QUrl>(const QUrl &page)> answer;
    bool canShow = true;
    std::optional<WebAuthenticationError> prepareFailure;

    QList<QUrl> shown;
    QStringList preparedSchemes;

protected:
    QCoro::Task<> prepare(QString callbackScheme) override
    {
        preparedSchemes.append(callbackScheme);
        if (prepareFailure)
            throw *prepareFailure;
        co_return;
    }

    bool show(const QUrl &url) override
    {
        shown.append(url);
        if (!canShow)
            return false;
        if (answer) {
            if (const std::optional<QUrl> callback = answer(url))
                QTimer::singleShot(0, this, [this, callback] { deliver(*callback); });
        }
        return true;
    }
};
