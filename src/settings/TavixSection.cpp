/*
 * Keeps every fact about a settings section in one constant table, in sidebar order, and answers
 * each lookup with a linear scan of its six rows. TavixSectionInfo serves C++ code with the enum.
 * TavixSectionsQml wraps it for QML, passing sections as ints and turning an unknown raw value
 * into an undefined value.
 */
#include "settings/TavixSection.h"

#include <array>

namespace {
struct SectionRow
{
    TavixSection section;
    const char *rawValue;
    const char *title;
    const char *iconName;
};

constexpr std::array<SectionRow, 6> rows{{
    {TavixSection::General, "general", "General", "ri-settings-3-line"},
    {TavixSection::Mode, "mode", "Mode", "ri-macbook-line"},
    {TavixSection::Account, "account", "Account", "ri-user-line"},
    {TavixSection::Security, "security", "Security", "ri-shield-line"},
    {TavixSection::Subscription, "subscription", "Subscription", "ri-bank-card-line"},
    {TavixSection::Contact, "contact", "Contact", "ri-mail-line"},
}};

// A value that matches no row, such as an int from QML outside 0 to 5, falls back to the first
// row, so it reads as General instead of failing.
const SectionRow &row(TavixSection section)
{
    for (const SectionRow &r : rows) {
        if (r.section == section)
            return r;
    }
    return rows.front();
}
} // namespace

QList<TavixSection> TavixSectionInfo::allCases()
{
    QList<TavixSection> all;
    // Table order is sidebar order, so the list starts with General and ends with Contact.
    for (const SectionRow &r : rows)
        all.append(r.section);
    return all;
}

QString TavixSectionInfo::rawValue(TavixSection section)
{
    return QString::fromLatin1(row(section).rawValue);
}

QString TavixSectionInfo::title(TavixSection section)
{
    return QString::fromLatin1(row(section).title);
}

QString TavixSectionInfo::iconName(TavixSection section)
{
    return QString::fromLatin1(row(section).iconName);
}

std::optional<TavixSection> TavixSectionInfo::fromRawValue(const QString &text)
{
    for (const SectionRow &r : rows) {
        // The comparison is exact and case-sensitive: "Mode" or " mode" gives no section.
        if (text == QLatin1String(r.rawValue))
            return r.section;
    }
    return std::nullopt;
}

QVariantList TavixSectionsQml::allCases() const
{
    QVariantList all;
    for (TavixSection section : TavixSectionInfo::allCases())
        all.append(int(section));
    return all;
}

QString TavixSectionsQml::rawValue(int section) const
{
    // The int is cast without a range check; values outside the enumeration end in row()'s General
    // fallback.
    return TavixSectionInfo::rawValue(TavixSection(section));
}

QString TavixSectionsQml::title(int section) const
{
    return TavixSectionInfo::title(TavixSection(section));
}

QString TavixSectionsQml::iconName(int section) const
{
    return TavixSectionInfo::iconName(TavixSection(section));
}

QVariant TavixSectionsQml::fromRawValue(const QString &text) const
{
    const auto section = TavixSectionInfo::fromRawValue(text);
    return section ? QVariant(int(*section)) : QVariant();
}
