#include "app/SettingsFile.h"

#include "app/ContentView.h"
#include "engine/LogStore.h"
#include "engine/PermissionsModel.h"
#include "engine/Shortcut.h"
#include "engine/ShortcutStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <optional>

namespace SettingsFile {
namespace {

void warn(const QString &message)
{
    LogStore::shared().log(LogLevel::warning, message);
}

// Text as QSettings writes it: UTF-8 without control characters other than line ends and tabs.
bool isText(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\n' && u != '\r' && u != '\t') || u == 0x7F)
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

// Why the file at `path` cannot be read as preferences, or nothing when it can. `status` is what
// QSettings made of it.
std::optional<QString> whyUnreadable(const QString &path, QSettings::Status status)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder stands in its place");
    if (!info.isFile())
        return QStringLiteral("it is not a plain file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
    if (!isText(file.readAll()))
        return QStringLiteral("it holds bytes that are not text");
    if (status == QSettings::FormatError)
        return QStringLiteral("its lines could not be parsed");
    return std::nullopt;
}

// A name beside `path` that is not taken.
QString keptName(const QString &path)
{
    const QString base =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// How the program takes a stored flag: QVariant's conversion, which calls any text true but
// "0" and "false".
bool isFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed().toLower();
    return text == u"true" || text == u"false" || text == u"1" || text == u"0";
}

void checkValueTypes(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    const QString flagKeys[] = {ContentView::permissionOnboardingCompletedKey,
                                PermissionsModel::accessibilityRequestedKey,
                                PermissionsModel::screenCaptureWarmedUpKey};
    for (const QString &key : flagKeys) {
        if (!settings.contains(key))
            continue;
        const QVariant value = settings.value(key);
        if (!isFlag(value))
            warn(QStringLiteral("The setting %1 in %2 is not true or false — it counts as %3.")
                     .arg(key, path, value.toBool() ? QStringLiteral("true") : QStringLiteral("false")));
    }
    for (const QString &key : {ShortcutStore::key, ShortcutStore::toggleKey}) {
        if (!settings.contains(key))
            continue;
        const QVariant value = settings.value(key);
        if (value.typeId() != QMetaType::QByteArray || !Shortcut::fromJson(value.toByteArray()))
            warn(QStringLiteral("The setting %1 in %2 is not a shortcut — the default is used.").arg(key, path));
    }
}

} // namespace

void checkAtStart()
{
    QString path;
    QSettings::Status status = QSettings::NoError;
    {
        // QSettings says how the file parsed only to the first object that read it: this one.
        const QSettings settings;
        path = settings.fileName();
        status = settings.status();
    }
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const std::optional<QString> why = whyUnreadable(path, status);
    if (!why) {
        checkValueTypes(path);
        return;
    }
    const QString kept = keptName(path);
    if (!QDir().rename(path, kept)) {
        warn(QStringLiteral("The settings file %1 could not be read, nor set aside — Quorvel starts with the "
                            "defaults: %2")
                 .arg(path, *why));
        return;
    }
    warn(QStringLiteral("The settings file %1 could not be read — kept as %2, Quorvel starts with the "
                        "defaults: %3")
             .arg(path, QFileInfo(kept).fileName(), *why));
}

} // namespace SettingsFile
