#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// What the Contact page shows and opens: the installed program's version and the support
// address's "mailto:" link.
class TavixContactPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QUrl supportURL READ supportURL CONSTANT)

public:
    using QObject::QObject;

    // The build's project version; "1.0.0" when the build sets none.
    static QString appVersion();
    static QString appVersion(const QString &builtVersion);
    // "mailto:" and the support address the build names.
    static QUrl supportURL();
    // "mailto:" and `address`, or an empty URL for anything but a plain address (letters, digits
    // and . _ + - before the "@", a host name after it): a link that could carry a subject, extra
    // recipients or headers is never made.
    static QUrl mailtoURL(const QString &address);

    // Hands the support link to the desktop's mail program; the outcome is the desktop's business.
    Q_INVOKABLE void openSupportMail() const;
};
