#pragma once

#include "common/FakeKeyMonitorPlatform.h"
#include "common/FakePermissionsPlatform.h"
#include "common/MockClock.h"
#include "common/RecordingUrlOpener.h"
#include "engine/PermissionsModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

// What the permissions model needs around it in a test: a settings folder of the test process's
// own, a fake key monitor and permissions platform, a clock moved by hand and a recording URL
// opener. A test class derives from it and calls the set-up and tear-down below from its own
// initTestCase(), init() and cleanup().
class PermissionsTestFixture
{
protected:
    QTemporaryDir m_config;
    FakeKeyMonitorPlatform m_keys;
    std::unique_ptr<MockClock> m_clock;
    std::unique_ptr<FakePermissionsPlatform> m_platform;
    std::unique_ptr<RecordingUrlOpener> m_opener;

    // Every test process keeps its stored flags to itself.
    void setUpProcess()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        KeyMonitorPlatform::setInstance(&m_keys);
    }
    // A fresh installation and process for each test function.
    void setUpTest()
    {
        QSettings().clear();
        PermissionsModel::resetProcessState();
        m_clock = std::make_unique<MockClock>();
        m_platform = std::make_unique<FakePermissionsPlatform>();
        m_opener = std::make_unique<RecordingUrlOpener>();
    }
    // Once the test's captures and requests are over.
    void tearDownTest()
    {
        m_opener.reset();
        m_platform.reset();
        m_clock.reset();
    }
    // Moves time on and lets the woken polls run.
    void advance(std::chrono::milliseconds by)
    {
        m_clock->advance(by);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};
