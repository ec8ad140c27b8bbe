#pragma once

#include "QmlScene.h"

#include "common/AccountTestFixture.h"
#include "common/FakeKeyMonitorPlatform.h"
#include "engine/HotkeyManager.h"
#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"

#include <QTemporaryDir>

// The models the settings views work on: an account on a local test backend (signed in, its
// account filled), a shortcut store in a throw-away file, a hotkey manager and a recorder on a
// fake key platform.
struct SettingsModels
{
    SessionFixture account;
    QTemporaryDir dir;
    FakeKeyMonitorPlatform keys;
    std::unique_ptr<ShortcutStore> store;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<ShortcutRecorder> recorder;

    bool start()
    {
        if (!account.startSignedIn())
            return false;
        store = std::make_unique<ShortcutStore>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("shortcuts.ini")), QSettings::IniFormat));
        hotkeys = std::make_unique<HotkeyManager>(
            keys, *store,
            HotkeyManager::Actions{.isAnswerWindowOpen = [] { return false; },
                                   .open = [] {},
                                   .dismiss = [] {},
                                   .pointerTarget = [] { return OpenAIClient::CaptureTarget{}; },
                                   .run = [](const OpenAIClient::CaptureTarget &) {}});
        recorder = std::make_unique<ShortcutRecorder>(keys, *store, *hotkeys);
        // Let the first load of the account finish.
        for (int i = 0; i < 2000 && !account.session->profile(); ++i)
            QTest::qWait(10);
        return account.session->profile().has_value();
    }

    // A free account from the next refresh on.
    void makeFree(qint64 balance)
    {
        account.backend.setTable(QStringLiteral("profiles"),
                                 QJsonArray{QJsonObject{{"id", QString::fromLatin1(TestBackend::userId)},
                                                        {"email", QString::fromLatin1(TestBackend::userEmail)},
                                                        {"role", "user"},
                                                        {"plan", "free"}}});
        account.backend.setTable(QStringLiteral("credit_wallets"), QJsonArray{QJsonObject{{"balance", balance}}});
    }

    QVariantMap properties()
    {
        return {{QStringLiteral("account"), QVariant::fromValue(static_cast<QObject *>(account.session.get()))},
                {QStringLiteral("shortcutStore"), QVariant::fromValue(static_cast<QObject *>(store.get()))},
                {QStringLiteral("recorder"), QVariant::fromValue(static_cast<QObject *>(recorder.get()))}};
    }

    int profileLoads() const { return int(account.restPaths().count(QStringLiteral("profiles"))); }
};
