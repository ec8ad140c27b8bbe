/*
 * Builds the Contact page's version text and support link from values the build defines.
 * Compilation stops unless both the support address and its address pattern are defined. The link
 * is made only when the address matches the pattern, and opening is skipped when the link is
 * empty.
 */
#include "settings/TavixContactPageModel.h"

#include "platform/UrlOpener.h"

#include <QRegularExpression>

#if !defined(QUORVEL_SUPPORT_EMAIL) || !defined(QUORVEL_PLAIN_ADDRESS_PATTERN)
#error "QUORVEL_SUPPORT_EMAIL and QUORVEL_PLAIN_ADDRESS_PATTERN must be defined by the build"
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
    // The build checked the built-in address with the same pattern.
    static const QRegularExpression plainAddress(QStringLiteral(QUORVEL_PLAIN_ADDRESS_PATTERN));
    // A rejected address yields a default-constructed QUrl, which is invalid, so openSupportMail
    // opens nothing.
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
