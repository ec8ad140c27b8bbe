/*
 * Registers the five page model types with QML under "Quorvel.Settings", version 1.0, so pages can
 * create them by name. A function-local static makes the registration run only once per process.
 */
#include "settings/SettingsPages.h"

#include "account/AccountSession.h"
#include "engine/ShortcutStore.h"
#include "settings/TavixAccountPageModel.h"
#include "settings/TavixContactPageModel.h"
#include "settings/TavixModePageModel.h"
#include "settings/TavixSampleQuestionAnchor.h"
#include "settings/TavixSubscriptionPageModel.h"

#include <QtQml/qqml.h>

void SettingsPages::registerTypes()
{
    // The lambda runs only on the first call, and C++ initializes a local static just once even
    // when threads call together; later calls only read the flag.
    static const bool registered = [] {
        constexpr const char *uri = "Quorvel.Settings";
        qmlRegisterType<TavixModePageModel>(uri, 1, 0, "TavixModePageModel");
        qmlRegisterType<TavixSampleQuestionAnchor>(uri, 1, 0, "TavixSampleQuestionAnchor");
        qmlRegisterType<TavixAccountPageModel>(uri, 1, 0, "TavixAccountPageModel");
        qmlRegisterType<TavixSubscriptionPageModel>(uri, 1, 0, "TavixSubscriptionPageModel");
        qmlRegisterType<TavixContactPageModel>(uri, 1, 0, "TavixContactPageModel");
        return true;
    }();
    Q_UNUSED(registered);
}
