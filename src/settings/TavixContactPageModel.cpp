#include "settings/TavixContactPageModel.h"

#include "platform/UrlOpener.h"

#include <QRegularExpression>

#ifndef QUORVEL_SUPPORT_EMAIL
#error "QUORVEL_SUPPORT_EMAIL must be defined by the build"
#endif

QString TavixContactPageModel::appVersion()
{
    return appVersion(QStringLiteral(QUORVEL_VERSION));
}

QString TavixContactPageModel::appVersion(const QString &builtVersion)
{
    return builtVersion.isEmpty() ? QStringLiteral("1.0.0") : builtVersion;
}

QUrl TavixContactPageModel::supportURL()
{
    return mailtoURL(QStringLiteral(QUORVEL_SUPPORT_EMAIL));
}

QUrl TavixContactPageModel::mailtoURL(const QString &address)
{
    static const QRegularExpression plainAddress(
        QStringLiteral("^[A-Za-z0-9._+-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    if (!plainAddress.match(address).hasMatch())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

void TavixContactPageModel::openSupportMail() const
{
    const QUrl url = supportURL();
    if (url.isValid())
        UrlOpener::instance().open(url);
}
