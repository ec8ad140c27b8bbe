#include "engine/Shortcut.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QtTest>

namespace {
// Installs a layout compiled from XKB names for the lifetime of the object.
struct LayoutScope
{
    explicit LayoutScope(const QString &name) : layout(KeyboardLayout::fromNames(name))
    {
        KeyboardLayout::setCurrent(layout.get());
    }
    ~LayoutScope() { KeyboardLayout::setCurrent(nullptr); }
    std::unique_ptr<KeyboardLayout> layout;
};
} // namespace

class TestShortcut : public QObject
{
    Q_OBJECT
private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        QTest::newRow("default reveal") << QByteArray(R"({"keyCode":65535,"modifiers":1835008})") << true << 65535 << 0x1C0000ull;
        QTest::newRow("member order free") << QByteArray(R"({"modifiers":1572864,"keyCode":27})") << true << 27 << 0x180000ull;
        QTest::newRow("extra members ignored") << QByteArray(R"({"keyCode":0,"modifiers":0,"label":"x"})") << true << 0 << 0ull;
        QTest::newRow("help bit kept") << QByteArray(R"({"keyCode":1,"modifiers":4194304})") << true << 1 << 0x400000ull;
        QTest::newRow("large modifiers") << QByteArray(R"({"keyCode":1,"modifiers":4278190080})") << true << 1 << 0xFF000000ull;
        QTest::newRow("missing modifiers") << QByteArray(R"({"keyCode":27})") << false << 0 << 0ull;
        QTest::newRow("missing keyCode") << QByteArray(R"({"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("keyCode 65536") << QByteArray(R"({"keyCode":65536,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("negative keyCode") << QByteArray(R"({"keyCode":-1,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("negative modifiers") << QByteArray(R"({"keyCode":1,"modifiers":-1})") << false << 0 << 0ull;
        QTest::newRow("fractional keyCode") << QByteArray(R"({"keyCode":1.5,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("number in quotes") << QByteArray(R"({"keyCode":"27","modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("null member") << QByteArray(R"({"keyCode":null,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("array") << QByteArray(R"([27,0])") << false << 0 << 0ull;
        QTest::newRow("not JSON") << QByteArray("keyCode=27") << false << 0 << 0ull;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0ull;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        const auto shortcut = Shortcut::fromJson(json);
        QCOMPARE(shortcut.has_value(), decodes);
        if (decodes) {
            QCOMPARE(int(shortcut->keyCode), keyCode);
            QCOMPARE(qulonglong(shortcut->modifiers), modifiers);
        }
    }

    void encodingRoundTrips()
    {
        const Shortcut shortcut{27, 0x180000};
        QCOMPARE(shortcut.toJson(), QByteArray(R"({"keyCode":27,"modifiers":1572864})"));
        QCOMPARE(Shortcut::fromJson(shortcut.toJson()), std::optional<Shortcut>(shortcut));
    }

    void modifierSymbols_data()
    {
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("symbols");
        QTest::newRow("none") << 0ull << "";
        QTest::newRow("help alone") << 0x400000ull << "";
        QTest::newRow("caps lock and keypad ignored") << 0x210000ull << "";
        QTest::newRow("control option command") << 0x1C0000ull << "⌃⌥⌘";
        QTest::newRow("command control shift in fixed order") << 0x160000ull << "⌃⇧⌘";
        QTest::newRow("all four") << 0x1E0000ull << "⌃⌥⇧⌘";
        QTest::newRow("shift") << 0x20000ull << "⇧";
        QTest::newRow("option command") << 0x180000ull << "⌥⌘";
    }
    void modifierSymbols()
    {
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, symbols);
        QCOMPARE(::modifierSymbols(modifiers), symbols);
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("name");
        // Fixed names do not depend on the layout.
        for (const char *layout : {"us", "fr"}) {
            const QString l = QString::fromLatin1(layout);
            QTest::addRow("%s return", layout) << l << 36 << "↩";
            QTest::addRow("%s tab", layout) << l << 48 << "⇥";
            QTest::addRow("%s space", layout) << l << 49 << "Space";
            QTest::addRow("%s delete", layout) << l << 51 << "⌫";
            QTest::addRow("%s escape", layout) << l << 53 << "⎋";
            QTest::addRow("%s left", layout) << l << 123 << "←";
            QTest::addRow("%s up", layout) << l << 126 << "↑";
            QTest::addRow("%s F1", layout) << l << 122 << "F1";
            QTest::addRow("%s F5", layout) << l << 96 << "F5";
            QTest::addRow("%s F12", layout) << l << 111 << "F12";
        }
        QTest::newRow("us A") << "us" << 0 << "A";
        QTest::newRow("us minus") << "us" << 27 << "-";
        QTest::newRow("us equal") << "us" << 24 << "=";
        QTest::newRow("us digit 1") << "us" << 18 << "1";
        QTest::newRow("us slash") << "us" << 44 << "/";
        QTest::newRow("fr A key types Q") << "fr" << 0 << "Q";
        QTest::newRow("fr Q key types A") << "fr" << 12 << "A";
        QTest::newRow("fr minus key") << "fr" << 27 << ")";
        QTest::newRow("fr digit row unshifted") << "fr" << 18 << "&";
        QTest::newRow("de Y key types Z") << "de" << 16 << "Z";
        QTest::newRow("de sharp s upper-cased fully") << "de" << 27 << "SS";
        QTest::newRow("ru letters upper-cased") << "ru" << 0 << "Ф";
        QTest::newRow("unknown key code") << "us" << 0x7FFF << "?";
        QTest::newRow("key with no text (keypad enter)") << "us" << 76 << "?";
    }
    void keyNames()
    {
        QFETCH(QString, layout);
        QFETCH(int, keyCode);
        QFETCH(QString, name);
        LayoutScope scope(layout);
        QVERIFY(scope.layout);
        QCOMPARE(keyName(quint16(keyCode)), name);
    }

    void displayText_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("modifier-only shows glyphs only") << 0xFFFF << 0x1C0000ull << "⌃⌥⌘";
        QTest::newRow("hide default") << 27 << 0x180000ull << "⌥⌘-";
        QTest::newRow("key without modifiers") << 49 << 0ull << "Space";
    }
    void displayText()
    {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, text);
        LayoutScope scope(QStringLiteral("us"));
        QCOMPARE((Shortcut{quint16(keyCode), modifiers}).displayText(), text);
    }

    void x11KeyCodesMapBothWays_data()
    {
        QTest::addColumn<int>("x11");
        QTest::addColumn<int>("virtualCode");
        QTest::newRow("A") << 38 << 0;
        QTest::newRow("Return") << 36 << 36;
        QTest::newRow("keypad Enter") << 104 << 76;
        QTest::newRow("Space") << 65 << 49;
        QTest::newRow("Escape") << 9 << 53;
        QTest::newRow("minus") << 20 << 27;
        QTest::newRow("Tab") << 23 << 48;
        QTest::newRow("BackSpace") << 22 << 51;
        QTest::newRow("F1") << 67 << 122;
        QTest::newRow("F12") << 96 << 111;
        QTest::newRow("Left") << 113 << 123;
        QTest::newRow("Up") << 111 << 126;
        QTest::newRow("keypad 0") << 90 << 82;
        QTest::newRow("left Super") << 133 << 55;
        QTest::newRow("left Control") << 37 << 59;
    }
    void x11KeyCodesMapBothWays()
    {
        QFETCH(int, x11);
        QFETCH(int, virtualCode);
        QCOMPARE(KeyCodes::virtualFromX11(quint32(x11)), std::optional<quint16>(quint16(virtualCode)));
        QCOMPARE(KeyCodes::x11FromVirtual(quint16(virtualCode)), std::optional<quint32>(quint32(x11)));
    }

    void everyMappedKeyMapsBack()
    {
        // No two virtual codes may share a physical key, or a key would be reported as another.
        QSet<quint32> seen;
        for (int code = 0; code < 0xFFFF; ++code) {
            const auto x11 = KeyCodes::x11FromVirtual(quint16(code));
            if (!x11)
                continue;
            QVERIFY2(!seen.contains(*x11), qPrintable(QStringLiteral("X11 code %1 used twice").arg(*x11)));
            seen.insert(*x11);
            QCOMPARE(KeyCodes::virtualFromX11(*x11), std::optional<quint16>(quint16(code)));
        }
        QVERIFY(seen.size() > 100);
        QCOMPARE(KeyCodes::virtualFromX11(0), std::nullopt);
    }

    void x11StateToModifierFlags_data()
    {
        QTest::addColumn<uint>("state");
        QTest::addColumn<qulonglong>("flags");
        QTest::newRow("none") << 0u << 0ull;
        QTest::newRow("shift") << 0x1u << 0x20000ull;
        QTest::newRow("lock") << 0x2u << 0x10000ull;
        QTest::newRow("control") << 0x4u << 0x40000ull;
        QTest::newRow("alt") << 0x8u << 0x80000ull;
        QTest::newRow("numlock has no flag") << 0x10u << 0ull;
        QTest::newRow("super") << 0x40u << 0x100000ull;
        QTest::newRow("control alt super") << 0x4Cu << 0x1C0000ull;
        QTest::newRow("mouse buttons ignored") << 0x100u << 0ull;
        QTest::newRow("AltGr (mod5) is another modifier") << 0x80u << 0x1000000ull;
        QTest::newRow("mod3 is another modifier") << 0x20u << 0x1000000ull;
        QTest::newRow("control AltGr") << 0x84u << 0x1040000ull;
    }
    void x11StateToModifierFlags()
    {
        QFETCH(uint, state);
        QFETCH(qulonglong, flags);
        QCOMPARE(qulonglong(KeyCodes::modifierFlagsFromX11State(state)), flags);
    }
};

QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
