#include "engine/PermissionsModel.h"

#include "engine/HotkeyManager.h"
#include "engine/ScreenCaptureTool.h"
#include "platform/Clock.h"
#include "platform/PermissionsPlatform.h"
#include "platform/UrlOpener.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QThread>
#include <QUuid>
#include <QtQml>

#include <chrono>
#include <optional>

namespace {

using Permission = PermissionsPlatform::Permission;

// Shared by every model for the life of the process. An absent time is the distant past.
struct ProcessState
{
    std::optional<QDateTime> lastAccessibilityPrompt;
    std::optional<QDateTime> lastScreenRecordingRequest;
    bool screenRecordingRequestInFlight = false;
    bool screenCaptureWarmUpStarted = false;
};

ProcessState &processState()
{
    static ProcessState state;
    return state;
}

bool atLeastThrottleSince(const std::optional<QDateTime> &last)
{
    return !last || last->msecsTo(Clock::instance().now()) >= PermissionsModel::requestThrottleMs;
}

QString captureFileIn(const QString &folder, const QString &prefix)
{
    return QDir(folder).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 QStringLiteral(".png"));
}

QStringList silentCaptureOfDisplayOne(const QString &path)
{
    return {QStringLiteral("-x"), QStringLiteral("-D"),  QStringLiteral("1"),
            QStringLiteral("-t"), QStringLiteral("png"), path};
}

// Runs the capture tool into a fresh file of the private folder on a thread of its own, then
// deletes the file. The platform and file calls touch nothing of the main thread.
QFuture<void> startCaptureThread(const QString &prefix, QThread::Priority priority)
{
    const QString folder = ScreenCaptureTool::temporaryDirectory();
    PermissionsPlatform *platform = &PermissionsPlatform::instance();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThread *thread = QThread::create([platform, folder, prefix, promise] {
        // Screenshots never go to the shared temporary folder: without a private one, no capture.
        if (!folder.isEmpty()) {
            const QString path = captureFileIn(folder, prefix);
            platform->runCaptureTool(silentCaptureOfDisplayOne(path));
            QFile::remove(path);
        }
        promise->finish();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(priority);
    return done;
}

// Ends with `round`, which the model drops when its view leaves the screen or the model goes.
QCoro::Task<> pollWhile(QPointer<QObject> round, QPointer<PermissionsModel> model)
{
    while (round && model) {
        const bool ranOut =
            co_await Clock::instance().sleepWhile(round, std::chrono::milliseconds(PermissionsModel::pollIntervalMs));
        if (!ranOut || !round || !model)
            co_return;
        model->refreshStatus();
    }
}

// The Screen Recording request proper: one trial capture, whose result is not examined; it is what
// makes a desktop that guards the screen ask the user.
QCoro::Task<> runScreenRecordingRequest(PermissionsModel *model)
{
    QPointer<PermissionsModel> alive(model);
    QFuture<void> trial = startCaptureThread(QStringLiteral("quorvel-"), QThread::InheritPriority);
    co_await trial;

    bool stillDenied = true;
    if (alive) {
        alive->refreshStatus();
        stillDenied = !alive->screenGranted();
    } else {
        stillDenied = !PermissionsPlatform::instance().isScreenCaptureGranted();
    }
    if (stillDenied)
        UrlOpener::instance().open(PermissionsPlatform::instance().helpPage(Permission::screenRecording));
    ProcessState &state = processState();
    state.screenRecordingRequestInFlight = false;
    state.lastScreenRecordingRequest = Clock::instance().now();
}

} // namespace

PermissionsModel::PermissionsModel(QObject *parent) : QObject(parent)
{
    // Read before the first refresh: a model made while Accessibility is granted reinstalls nothing.
    m_accessibilityGranted = PermissionsPlatform::instance().isAccessibilityGranted();
    refreshStatus();

    startPolling();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_shown)
            refreshStatus();
    });
}

void PermissionsModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (shown) {
        // What changed while nobody looked shows at once, not a second later.
        refreshStatus();
        startPolling();
    } else {
        delete m_pollRound.data();
    }
    emit shownChanged();
}

void PermissionsModel::startPolling()
{
    if (m_pollRound)
        return;
    m_pollRound = new QObject(this);
    pollWhile(QPointer<QObject>(m_pollRound), QPointer<PermissionsModel>(this));
}

PermissionsModel::~PermissionsModel() = default;

void PermissionsModel::refreshStatus()
{
    PermissionsPlatform &platform = PermissionsPlatform::instance();
    const bool wasGranted = m_accessibilityGranted;
    setAccessibilityGranted(platform.isAccessibilityGranted());
    // The global shortcuts work at once, without a restart.
    if (!wasGranted && m_accessibilityGranted)
        HotkeyManager::shared().installMonitors();
    setScreenGranted(platform.isScreenCaptureGranted());
    if (m_screenGranted)
        startScreenCaptureWarmUpIfNeeded();
}

void PermissionsModel::requestAccessibility()
{
    refreshStatus();
    if (m_accessibilityGranted)
        return;
    if (!promptThrottleElapsed())
        return;
    PermissionsPlatform &platform = PermissionsPlatform::instance();
    QSettings settings;
    if (!settings.value(accessibilityRequestedKey, false).toBool()) {
        settings.setValue(accessibilityRequestedKey, true);
        platform.showAccessibilityPrompt();
    } else {
        UrlOpener::instance().open(platform.helpPage(Permission::accessibility));
    }
    refreshStatus();
}

void PermissionsModel::requestScreenRecording()
{
    refreshStatus();
    ProcessState &state = processState();
    if (m_screenGranted || state.screenRecordingRequestInFlight)
        return;
    if (!atLeastThrottleSince(state.lastScreenRecordingRequest))
        return;
    state.screenRecordingRequestInFlight = true;
    state.lastScreenRecordingRequest = Clock::instance().now();
    runScreenRecordingRequest(this);
}

bool PermissionsModel::promptThrottleElapsed()
{
    ProcessState &state = processState();
    if (!atLeastThrottleSince(state.lastAccessibilityPrompt))
        return false;
    state.lastAccessibilityPrompt = Clock::instance().now();
    return true;
}

void PermissionsModel::startScreenCaptureWarmUpIfNeeded()
{
    ProcessState &state = processState();
    if (state.screenCaptureWarmUpStarted)
        return;
    QSettings settings;
    if (settings.value(screenCaptureWarmedUpKey, false).toBool())
        return;
    // Both before the capture runs: models that see the permission at the same moment start none.
    state.screenCaptureWarmUpStarted = true;
    settings.setValue(screenCaptureWarmedUpKey, true);
    startCaptureThread(QStringLiteral("quorvel-warmup-"), QThread::LowPriority);
}

bool PermissionsModel::isScreenRecordingRequestInFlight()
{
    return processState().screenRecordingRequestInFlight;
}

void PermissionsModel::resetProcessState()
{
    processState() = ProcessState{};
}

void PermissionsModel::registerQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<PermissionsModel>("Quorvel.Engine", 1, 0, "PermissionsModel");
        return true;
    }();
    Q_UNUSED(registered);
}

void PermissionsModel::setAccessibilityGranted(bool granted)
{
    if (m_accessibilityGranted == granted)
        return;
    const bool allBefore = allGranted();
    m_accessibilityGranted = granted;
    emit accessibilityGrantedChanged();
    if (allGranted() != allBefore)
        emit allGrantedChanged();
}

void PermissionsModel::setScreenGranted(bool granted)
{
    if (m_screenGranted == granted)
        return;
    const bool allBefore = allGranted();
    m_screenGranted = granted;
    emit screenGrantedChanged();
    if (allGranted() != allBefore)
        emit allGrantedChanged();
}

PermissionsModel *makePermissionsModel(QObject *parent)
{
    return new PermissionsModel(parent);
}
