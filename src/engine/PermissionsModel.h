#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Whether the two permissions the program needs are granted (Accessibility for the global key
// monitor, Screen Recording for the capture), kept current while the model lives and its view is
// on screen: it asks again once a second and whenever the program becomes active. Asking costs an
// X connection each time, so a hidden view (the main window closed) stops the asking. It asks the
// user for a missing permission when a button says so, has the hotkey manager reinstall its
// monitors when Accessibility turns granted, and starts the one-time warm-up capture the first
// time Screen Recording is seen granted. Not shared: each screen that shows the permissions makes
// its own.
// Main thread only; the throttles, the in-flight flag and the warm-up flag belong to the process.
class PermissionsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(bool screenGranted READ screenGranted NOTIFY screenGrantedChanged)
    // Both granted: the permission screen's step can complete.
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY allGrantedChanged)
    // Whether the view that shows the permissions is on screen; the view keeps it current. True
    // for a new model. Set again, it reads both permissions at once and polls from then on.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    static constexpr int pollIntervalMs = 1000;
    static constexpr int requestThrottleMs = 2000;
    static inline const QString accessibilityRequestedKey = QStringLiteral("Quorvel.accessibilityRequested");
    static inline const QString screenCaptureWarmedUpKey = QStringLiteral("Quorvel.screenCaptureWarmedUp");

    // A new model, already current, polling from now on.
    explicit PermissionsModel(QObject *parent = nullptr);
    ~PermissionsModel() override;

    bool accessibilityGranted() const { return m_accessibilityGranted; }
    bool screenGranted() const { return m_screenGranted; }
    bool allGranted() const { return m_accessibilityGranted && m_screenGranted; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // Reads both permissions again.
    Q_INVOKABLE void refreshStatus();
    // The actions of the permission rows' buttons.
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void requestScreenRecording();

    // Makes the type creatable in QML as Quorvel.Engine's PermissionsModel, so that each view that
    // shows the permissions makes its own model when it is built and drops it with itself.
    static void registerQmlTypes();

    // Whether a Screen Recording request runs now (the trial capture has not ended).
    static bool isScreenRecordingRequestInFlight();
    // Forgets the process's throttles and flags, as a new process would start. Tests only.
    static void resetProcessState();

signals:
    void accessibilityGrantedChanged();
    void screenGrantedChanged();
    void allGrantedChanged();
    void shownChanged();

private:
    void setAccessibilityGranted(bool granted);
    void setScreenGranted(bool granted);
    static bool promptThrottleElapsed();
    static void startScreenCaptureWarmUpIfNeeded();
    void startPolling();

    bool m_accessibilityGranted = false;
    bool m_screenGranted = false;
    bool m_shown = true;
    // The running poll's round: deleting it ends the poll's wait at once.
    QPointer<QObject> m_pollRound;
};

// A new permissions model for a view that shows the permissions; owned by `parent`.
PermissionsModel *makePermissionsModel(QObject *parent = nullptr);
