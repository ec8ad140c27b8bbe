#include "app/SettingsFile.h"

#include "app/ContentView.h"
#include "engine/LogStore.h"
#include "engine/PermissionsModel.h"
#include "engine/Shortcut.h"
#include "engine/ShortcutStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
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

// The line of the first quoted run in `bytes` that goes on past the end of its line, or 0. QSettings
// reads on to the next quote, across line ends, and so takes the lines after an unclosed quote into
// its value without a word. It never writes a line end inside quotes itself (it writes "\n"), so
// such a run is a line spoilt by hand. The text is read as QSettings reads it: a backslash escapes
// the next character (an escaped line end joins two lines), and outside quotes a ";" begins a
// comment that runs to the end of the line.
int lineOfUnclosedQuote(const QByteArray &bytes)
{
    const auto isLineEnd = [&bytes](qsizetype i) {
        return i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r');
    };
    // Past the line end at `i` ("\r\n" and "\n\r" are one); where the next line starts.
    const auto pastLineEnd = [&](qsizetype i) {
        return isLineEnd(i + 1) && bytes[i + 1] != bytes[i] ? i + 2 : i + 1;
    };
    int line = 1, quoteLine = 0;
    bool inQuotes = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (isLineEnd(i)) {
            if (inQuotes)
                return quoteLine;
            i = pastLineEnd(i);
            ++line;
        } else if (c == '\\' && isLineEnd(i + 1)) {
            i = pastLineEnd(i + 1);
            ++line;
        } else if (c == '\\') {
            i += 2;
        } else if (c == ';' && !inQuotes) {
            while (i < bytes.size() && !isLineEnd(i))
                ++i;
        } else {
            if (c == '"') {
                inQuotes = !inQuotes;
                quoteLine = line;
            }
            ++i;
        }
    }
    return 0;
}

// Why the file at `path` cannot be read as preferences, or nothing when it may be given to
// QSettings. Nothing here waits on the file: a FIFO or a device in its place would block QSettings
// in opening it, and so the start, for good.
std::optional<QString> whyUnreadable(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder stands in its place");
    if (!info.isFile())
        return QStringLiteral("it is not a plain file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
    const QByteArray bytes = file.readAll();
    if (!isText(bytes))
        return QStringLiteral("it holds bytes that are not text");
    if (const int line = lineOfUnclosedQuote(bytes))
        return QStringLiteral("a quote opened on line %1 is not closed on that line").arg(line);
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

// `settings` has read the file at `path`.
void checkValueTypes(const QSettings &settings, const QString &path)
{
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

QString fileName()
{
    // Where QSettings keeps a user's file on this system, found without opening anything.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".conf");
}

void checkAtStart()
{
    const QString path = fileName();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    std::optional<QString> why = whyUnreadable(path);
    if (!why) {
        // A plain file of text: QSettings may read it now, and says how its lines parsed only to the
        // first object that reads it.
        const QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::FormatError) {
            checkValueTypes(settings, path);
            return;
        }
        why = QStringLiteral("its lines could not be parsed");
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
