#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The six sections of the settings view, in the order of the sidebar's rows. Their raw values
// ("general", "mode", …) are their identity.
namespace TavixSections {
Q_NAMESPACE
enum class TavixSection { General, Mode, Account, Security, Subscription, Contact };
Q_ENUM_NS(TavixSection)
} // namespace TavixSections
using TavixSections::TavixSection;

namespace TavixSectionInfo {
// Every section, in sidebar order.
QList<TavixSection> allCases();
QString rawValue(TavixSection section);
// The row's text: "General", "Mode", …
QString title(TavixSection section);
// The row's Remix Icon: "ri-settings-3-line", …
QString iconName(TavixSection section);
// The section of exactly one of the six raw values; none for any other text.
std::optional<TavixSection> fromRawValue(const QString &text);
} // namespace TavixSectionInfo

// The same for QML, as the singleton "TavixSections" of the module Quorvel.Settings; sections are
// passed as the values of the enumeration TavixSection.
class TavixSectionsQml final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList allCases READ allCases CONSTANT)
public:
    using QObject::QObject;
    QVariantList allCases() const;
    Q_INVOKABLE QString rawValue(int section) const;
    Q_INVOKABLE QString title(int section) const;
    Q_INVOKABLE QString iconName(int section) const;
    // The section for a raw value, or undefined.
    Q_INVOKABLE QVariant fromRawValue(const QString &text) const;
};
