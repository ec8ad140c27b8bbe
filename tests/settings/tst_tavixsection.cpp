// The six settings sections: their order, texts and icons, and the text constructor.
#include "settings/TavixSection.h"

#include <QtTest>

class TestTavixSection : public QObject
{
    Q_OBJECT

private slots:
    void sectionsInSidebarOrder()
    {
        // allCases() must come in sidebar order, General first and Contact last.
        const QList<TavixSection> all = TavixSectionInfo::allCases();
        const QList<TavixSection> expected{TavixSection::General, TavixSection::Mode,         TavixSection::Account,
                                           TavixSection::Security, TavixSection::Subscription, TavixSection::Contact};
        QCOMPARE(all, expected);
        // The three lists are filled in the order of `all`, so each index pairs a section with its
        // raw value, title and icon.
        QStringList raw, titles, icons;
        for (TavixSection section : all) {
            raw << TavixSectionInfo::rawValue(section);
            titles << TavixSectionInfo::title(section);
            icons << TavixSectionInfo::iconName(section);
        }
        QCOMPARE(raw, (QStringList{"general", "mode", "account", "security", "subscription", "contact"}));
        QCOMPARE(titles, (QStringList{"General", "Mode", "Account", "Security", "Subscription", "Contact"}));
        QCOMPARE(icons, (QStringList{"ri-settings-3-line", "ri-macbook-line", "ri-user-line", "ri-shield-line",
                                     "ri-bank-card-line", "ri-mail-line"}));
    }

    void textConstructorTakesExactlyTheRawValues_data()
    {
        QTest::addColumn<QString>("text");
        // A section of -1 marks text that must give no section at all.
        QTest::addColumn<int>("section"); // -1: none
        QTest::newRow("general") << "general" << int(TavixSection::General);
        QTest::newRow("mode") << "mode" << int(TavixSection::Mode);
        QTest::newRow("account") << "account" << int(TavixSection::Account);
        QTest::newRow("security") << "security" << int(TavixSection::Security);
        QTest::newRow("subscription") << "subscription" << int(TavixSection::Subscription);
        QTest::newRow("contact") << "contact" << int(TavixSection::Contact);
        // Matching is exact: a different case, a leading space, empty text or another word all
        // give nothing.
        QTest::newRow("title case") << "General" << -1;
        QTest::newRow("upper case") << "MODE" << -1;
        QTest::newRow("padded") << " mode" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("another word") << "settings" << -1;
    }
    void textConstructorTakesExactlyTheRawValues()
    {
        QFETCH(QString, text);
        QFETCH(int, section);
        // fromRawValue returns an optional that is empty when the text matches no raw value.
        const auto made = TavixSectionInfo::fromRawValue(text);
        QCOMPARE(made ? int(*made) : -1, section);
        // The QML-facing wrapper returns an invalid QVariant for no match and the section's number
        // otherwise. It must agree with the C++ function row by row.
        TavixSectionsQml qml;
        QCOMPARE(qml.fromRawValue(text).isValid() ? qml.fromRawValue(text).toInt() : -1, section);
    }
};

// No GUI objects are made, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTavixSection)
#include "tst_tavixsection.moc"
