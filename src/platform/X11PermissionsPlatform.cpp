#include "platform/X11PermissionsPlatform.h"

#include "platform/DisplaySession.h"
#include "platform/KeyMonitor.h"
#include "platform/PrivateFolder.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString helpPageName = QStringLiteral("quorvel/help/permissions.html");

QString installedHelpPage()
{
    const QString besideProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/") + helpPageName);
    if (QFileInfo::exists(besideProgram))
        return QFileInfo(besideProgram).canonicalFilePath();
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, helpPageName);
}

// A build that is not installed still has its help page: the copy built into the program.
QString extractedHelpPage()
{
    QFile builtIn(QStringLiteral(":/help/permissions.html"));
    if (!builtIn.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = builtIn.readAll();
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("quorvel-help.html"));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == page)
        return path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit())
        return {};
    return path;
}

} // namespace

X11PermissionsPlatform::X11PermissionsPlatform(std::function<QString()> captureProgram)
    : m_captureProgram(std::move(captureProgram))
{
}

bool X11PermissionsPlatform::isAccessibilityGranted()
{
    // One check for the permission and for the monitor that needs it, so they never disagree.
    return KeyMonitorPlatform::instance().isGlobalMonitoringAvailable();
}

bool X11PermissionsPlatform::isScreenCaptureGranted()
{
    if (isWaylandSession() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QFileInfo tool(m_captureProgram());
    return tool.isFile() && tool.isExecutable();
}

void X11PermissionsPlatform::runCaptureTool(const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(m_captureProgram(), arguments);
    if (tool.waitForStarted(-1))
        tool.waitForFinished(-1);
}

void X11PermissionsPlatform::showAccessibilityPrompt()
{
    // One prompt at a time: a second request brings the open one forward.
    static QPointer<QMessageBox> prompt;
    if (!prompt) {
        prompt = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"),
                                 QStringLiteral("Quorvel can’t see the keys you press in other apps."));
        prompt->setObjectName(QStringLiteral("accessibilityPrompt"));
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        // A message box is modal by default, and a modal window makes Qt drop every close request
        // of the window manager to our other windows: the main window, which can end up above the
        // prompt, would then refuse Alt+F4 and every click for as long as the prompt is open.
        prompt->setWindowModality(Qt::NonModal);
        prompt->setInformativeText(
            isWaylandSession()
                ? QStringLiteral("This is a Wayland session, where one app can’t see the keys typed into "
                                 "another. Global shortcuts need an X11 session: choose one when you log in.")
                : QStringLiteral("Global shortcuts need the X server’s RECORD extension, and this X server "
                                 "doesn’t offer it. The help page shows how to turn it on."));
        QPushButton *help = prompt->addButton(QStringLiteral("Open Help"), QMessageBox::AcceptRole);
        help->setObjectName(QStringLiteral("openHelpButton"));
        prompt->addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
        QObject::connect(help, &QPushButton::clicked,
                         [this] { UrlOpener::instance().open(helpPage(Permission::accessibility)); });
    }
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
}

QUrl X11PermissionsPlatform::helpPage(Permission permission)
{
    const QString file = helpPageFile();
    if (file.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(file);
    url.setFragment(permission == Permission::accessibility ? QStringLiteral("accessibility")
                                                            : QStringLiteral("screen-recording"));
    return url;
}

QString X11PermissionsPlatform::helpPageFile()
{
    const QString installed = installedHelpPage();
    return installed.isEmpty() ? extractedHelpPage() : installed;
}
