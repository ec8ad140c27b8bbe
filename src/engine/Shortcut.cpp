/*
 * Converts shortcuts to and from compact JSON, decides whether a candidate may serve as a global
 * shortcut, and names shortcuts for display. fromJson parses the document and reads each member
 * through wholeNumber. It then range-checks the values before narrowing keyCode to 16 bits, and
 * toJson writes the same two members back. displayText joins modifierSymbols with keyName. keyName
 * maps a fixed set of virtual codes itself and otherwise asks the current keyboard layout, through
 * the matching X11 key code.
 */
#include "engine/Shortcut.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// A JSON member as a whole number, or nothing when it is absent, fractional or out of range.
std::optional<qint64> wholeNumber(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return std::nullopt;
    const double asDouble = value.toDouble();
    // The upper bound is exclusive because qint64's maximum becomes 2^63 as a double, which is
    // itself out of range; -2^63 is exact, so the lower bound is inclusive. Infinities fail the
    // bounds.
    if (asDouble != std::floor(asDouble) || asDouble < double(std::numeric_limits<qint64>::min())
        || asDouble >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // Integers that fit are kept exactly by the parser; toInteger() reads them without rounding.
    return value.toInteger();
}

} // namespace

QByteArray Shortcut::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), qint64(keyCode));
    object.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Shortcut> Shortcut::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto keyCode = wholeNumber(object, QStringLiteral("keyCode"));
    const auto modifiers = wholeNumber(object, QStringLiteral("modifiers"));
    // keyCode must fit quint16, so 0xFFFF (modifiers only) is the largest accepted. Negative
    // modifiers are refused before the cast, which would otherwise turn -1 into all bits set.
    if (!keyCode || !modifiers || *keyCode < 0 || *keyCode > 0xFFFF || *modifiers < 0)
        return std::nullopt;
    return Shortcut{quint16(*keyCode), quint64(*modifiers)};
}

QString Shortcut::displayText() const
{
    QString text = modifierSymbols(modifiers);
    // A modifier-only shortcut shows just its glyphs, so Shortcut{0xFFFF, control|option} reads
    // "⌃⌥" with no key name.
    if (!isModifierOnly())
        text += keyName(keyCode);
    return text;
}

std::optional<QString> shortcutRejection(const Shortcut &candidate, const std::optional<Shortcut> &hide)
{
    const quint64 modifiers = candidate.modifiers;
    if (!candidate.isModifierOnly()) {
        // A key with only ⌘ and/or ⇧ is refused here, so ⌘⇧A fails while ⌃A goes on to the space
        // check.
        if (!(modifiers & (ModifierFlag::control | ModifierFlag::option)))
            return QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts.");
        // Masking out option means ⌃Space and ⌃⌥Space are both refused, but ⌃⇧Space or ⌃⌘Space
        // keeps another bit and passes.
        if (candidate.keyCode == KeyCode::space &&
            (modifiers & ~ModifierFlag::option) == ModifierFlag::control)
            return QStringLiteral("That switches the input source. Try another combination.");
    } else {
        // Only the four named modifier bits count, so other flags cannot make up the pair: ⇧ alone
        // counts 1 and is refused, while ⌃⌥ counts 2 and passes.
        const quint64 counted = modifiers & (ModifierFlag::command | ModifierFlag::option |
                                             ModifierFlag::control | ModifierFlag::shift);
        if (std::popcount(counted) < 2)
            return QStringLiteral("Hold at least two modifier keys, such as ⌃⌥.");
    }
    // Both members are compared, so the same modifiers with a different key do not clash.
    if (hide && candidate == *hide)
        return QStringLiteral("That's already the hide shortcut (") + candidate.displayText() +
               QStringLiteral(").");
    return std::nullopt;
}

QString modifierSymbols(quint64 modifiers)
{
    QString text;
    if (modifiers & ModifierFlag::control)
        text += QStringLiteral("⌃");
    if (modifiers & ModifierFlag::option)
        text += QStringLiteral("⌥");
    if (modifiers & ModifierFlag::shift)
        text += QStringLiteral("⇧");
    if (modifiers & ModifierFlag::command)
        text += QStringLiteral("⌘");
    return text;
}

QString keyName(quint16 keyCode)
{
    // Special keys get fixed names before any layout lookup, so their names never change with the
    // keyboard layout.
    switch (keyCode) {
    case 36: return QStringLiteral("↩");
    case 48: return QStringLiteral("⇥");
    case 49: return QStringLiteral("Space");
    case 51: return QStringLiteral("⌫");
    case 53: return QStringLiteral("⎋");
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 125: return QStringLiteral("↓");
    case 126: return QStringLiteral("↑");
    case 122: return QStringLiteral("F1");
    case 120: return QStringLiteral("F2");
    case 99: return QStringLiteral("F3");
    case 118: return QStringLiteral("F4");
    case 96: return QStringLiteral("F5");
    case 97: return QStringLiteral("F6");
    case 98: return QStringLiteral("F7");
    case 100: return QStringLiteral("F8");
    case 101: return QStringLiteral("F9");
    case 109: return QStringLiteral("F10");
    case 103: return QStringLiteral("F11");
    case 111: return QStringLiteral("F12");
    default: break;
    }
    // A code with no X11 counterpart and a key that types nothing on the current layout both give
    // "?".
    const auto x11Code = KeyCodes::x11FromVirtual(keyCode);
    if (!x11Code)
        return QStringLiteral("?");
    const QString text = KeyboardLayout::current().unmodifiedText(*x11Code);
    if (text.isEmpty())
        return QStringLiteral("?");
    // Full Unicode upper-casing, independent of the locale ("ß" becomes "SS").
    return text.toUpper();
}
