// The usage card's figures for every kind of account, and the date text they use.
#include "settings/ShortDate.h"
#include "settings/TavixUsageSection.h"

#include <QtTest>

#include <ctime>
#include <limits>

using TavixUsageSection::Figures;
using TavixUsageSection::Inputs;
using TavixUsageSection::Offer;

namespace {
// The offer for accounts without a paid plan.
const Offer proOffer{"Pro", "Need more searches?",
                     "When your free searches run out, subscribe to Pro or Max to keep going.", "Subscribe"};
// The offer for a pro account whose searches are used up.
const Offer maxOffer{"Max", "This month's searches are used up",
                     "Upgrade to Max for up to 1,500 searches a month.", "Upgrade"};
// Marks a row whose progress must be empty. A real progress lies in 0 to 1, so -1 cannot clash
// with one.
constexpr double noBar = -1;

// The arguments come in the order Inputs takes them: role, plan, credit balance, monthly usage,
// credits spent this month, and an optional reset date.
Inputs account(const QString &role, const QString &plan, qint64 balance, qint64 usage, qint64 creditsUsed,
               std::optional<QDateTime> resetsAt = std::nullopt)
{
    return Inputs{role, plan, balance, usage, creditsUsed, resetsAt};
}
} // namespace

// Lets the Inputs and optional Offer columns pass through QTest's data table.
Q_DECLARE_METATYPE(Inputs)
Q_DECLARE_METATYPE(std::optional<Offer>)

class TestTavixUsageSection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The reset date is shown in the current time zone; fix one that is not UTC.
        qputenv("TZ", "America/New_York");
        // Makes the C library reread TZ now, since it was set after the process started. Local
        // dates below then follow New York time.
        tzset();
    }

    void figures_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("count");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<std::optional<Offer>>("offer");

        const QDateTime june3 = QDateTime(QDate(2026, 6, 3), QTime(12, 0), Qt::LocalTime);
        const std::optional<Offer> none;

        // An admin role gets "Unlimited" and no bar, whatever the plan or usage.
        QTest::newRow("admin on a free plan")
            << account("admin", "free", 0, 9, 0) << "Question search"
            << "Unlimited" << noBar << "Administrator accounts have no limit." << none;
        QTest::newRow("admin on pro, used up")
            << account("admin", "pro", 0, 900, 4) << "Question search"
            << "Unlimited" << noBar << "Administrator accounts have no limit." << none;
        // A default Inputs reads like a used-up free account: 0 left, a full bar, and the pro
        // offer.
        QTest::newRow("no profile") << Inputs{} << "Searches left"
                                    << "0 left" << 1.0 << "New accounts get 5 free searches."
                                    << std::optional(proOffer);
        // A balance of 6 is above the 5 free searches, so no fraction is drawn and the bar is
        // absent.
        QTest::newRow("free with 6") << account("user", "free", 6, 0, 0) << "Searches left"
                                     << "6 left" << noBar << "New accounts get 5 free searches."
                                     << std::optional(proOffer);
        QTest::newRow("free with 5") << account("user", "free", 5, 0, 0) << "Searches left"
                                     << "5 left" << 0.0 << "New accounts get 5 free searches."
                                     << std::optional(proOffer);
        // Free progress is the share of the 5 searches used: 3 left gives (5 − 3) / 5 = 0.4.
        QTest::newRow("free with 3") << account("user", "free", 3, 2, 0) << "Searches left"
                                     << "3 left" << 0.4 << "New accounts get 5 free searches."
                                     << std::optional(proOffer);
        QTest::newRow("free with 0") << account("user", "free", 0, 5, 0) << "Searches left"
                                     << "0 left" << 1.0 << "New accounts get 5 free searches."
                                     << std::optional(proOffer);
        // Used is 120 + 3 = 123 and the limit is 500 + 3 + 20 = 523. The detail counts credits
        // spent and left: 3 + 20 = 23.
        QTest::newRow("pro with extra credits")
            << account("user", "pro", 20, 120, 3) << "Searches this month"
            << "123 / 523" << 123.0 / 523 << "Pro 500 a month + 23 extra credits." << none;
        // With no credits spent or left, the detail names the reset date when one is known.
        QTest::newRow("pro without extra credits, reset date known")
            << account("user", "pro", 0, 120, 0, june3) << "Searches this month"
            << "120 / 500" << 120.0 / 500 << "Resets on Jun 3." << none;
        QTest::newRow("pro used up, no credits")
            << account("user", "pro", 0, 500, 0) << "Searches this month"
            << "500 / 500" << 1.0 << "Resets on your billing date each month." << std::optional(maxOffer);
        // A single credit left raises the limit to 501 and removes the offer.
        QTest::newRow("pro used up, one credit")
            << account("user", "pro", 1, 500, 0) << "Searches this month"
            << "500 / 501" << 500.0 / 501 << "Pro 500 a month + 1 extra credits." << none;
        // Usage over the limit clamps the bar at 1.
        QTest::newRow("pro past the allowance, no credits")
            << account("user", "pro", 0, 620, 0) << "Searches this month"
            << "620 / 500" << 1.0 << "Resets on your billing date each month." << std::optional(maxOffer);
        QTest::newRow("pro past the allowance, credits left")
            << account("user", "pro", 30, 620, 0) << "Searches this month"
            << "620 / 530" << 1.0 << "Pro 500 a month + 30 extra credits." << none;
        // Used is 620 + 5 = 625 against 500 + 5 + 0 = 505. With no balance left, the max offer
        // appears, although the detail still lists credits.
        QTest::newRow("pro past the allowance, credits spent and none left")
            << account("user", "pro", 0, 620, 5) << "Searches this month"
            << "625 / 505" << 1.0 << "Pro 500 a month + 5 extra credits." << std::optional(maxOffer);
        // Max gets no offer, even over its limit.
        QTest::newRow("max over the limit")
            << account("user", "max", 0, 1600, 0, june3) << "Searches this month"
            << "1600 / 1500" << 1.0 << "Resets on Jun 3." << none;
        // A plan missing from the table has an allowance of 0, so 0 / 0 draws no bar.
        QTest::newRow("a plan outside the table")
            << account("user", "team", 0, 0, 0) << "Searches this month"
            << "0 / 0" << noBar << "Resets on your billing date each month." << none;
        // Plan names are matched by case, so "Pro" gets no allowance: 600 / 0 and no bar.
        QTest::newRow("Pro with a capital P")
            << account("user", "Pro", 0, 600, 0) << "Searches this month"
            << "600 / 0" << noBar << "Resets on your billing date each month." << none;
        // Two credits give a limit of 2, the bar clamps at 1, and the detail spells the plan with
        // a capital.
        QTest::newRow("Pro with a capital P and credits")
            << account("user", "Pro", 2, 600, 0) << "Searches this month"
            << "600 / 2" << 1.0 << "Pro 0 a month + 2 extra credits." << none;
        // The role is matched by case too. "Admin" is an ordinary user with 4 left, so the
        // progress is (5 − 4) / 5 = 0.2.
        QTest::newRow("role Admin is not admin")
            << account("Admin", "free", 4, 0, 0) << "Searches left"
            << "4 left" << 0.2 << "New accounts get 5 free searches." << std::optional(proOffer);
        // Each space-separated word of the plan gets a capital first letter, with the rest in
        // lower case.
        QTest::newRow("a two-word plan is capitalised word by word")
            << account("user", "team PLUS", 1, 0, 0) << "Searches this month"
            << "0 / 1" << 0.0 << "Team Plus 0 a month + 1 extra credits." << none;
        // A hyphen does not start a new word, so only the first letter is raised.
        QTest::newRow("a hyphenated plan is one word")
            << account("user", "pro-plus", 1, 0, 0) << "Searches this month"
            << "0 / 1" << 0.0 << "Pro-plus 0 a month + 1 extra credits." << none;
    }
    void figures()
    {
        QFETCH(Inputs, inputs);
        QFETCH(QString, title);
        QFETCH(QString, count);
        QFETCH(double, progress);
        QFETCH(QString, detail);
        QFETCH(std::optional<Offer>, offer);

        const Figures f = TavixUsageSection::figures(inputs);
        QCOMPARE(f.usageTitle, title);
        QCOMPARE(f.usageCount, count);
        QCOMPARE(f.usageDetail, detail);
        // On failure, the message prints the progress that should have been empty.
        if (progress == noBar) {
            QVERIFY2(!f.usageProgress, qPrintable(QString::number(f.usageProgress.value_or(-9))));
        } else {
            QVERIFY(f.usageProgress);
            // QCOMPARE on doubles is fuzzy, so 123.0 / 523 matches a progress computed another
            // way.
            QCOMPARE(*f.usageProgress, progress);
        }
        // Presence must agree first; the fields are compared only when an offer is expected.
        QCOMPARE(f.upsellOffer.has_value(), offer.has_value());
        if (offer) {
            QCOMPARE(f.upsellOffer->badge, offer->badge);
            QCOMPARE(f.upsellOffer->title, offer->title);
            QCOMPARE(f.upsellOffer->subtitle, offer->subtitle);
            QCOMPARE(f.upsellOffer->button, offer->button);
        }
    }

    void allowanceTable()
    {
        // Only the lowercase names pro and max have allowances; every other name, the empty one
        // included, gives 0.
        QCOMPARE(TavixUsageSection::planMonthlyAllowance("pro"), 500);
        QCOMPARE(TavixUsageSection::planMonthlyAllowance("max"), 1500);
        for (const char *plan : {"free", "", "team", "Pro", "MAX"})
            QCOMPARE(TavixUsageSection::planMonthlyAllowance(QString::fromLatin1(plan)), 0);
        // searchLimit adds credits spent and left to the allowance: 500 + 3 + 20.
        QCOMPARE(TavixUsageSection::figures(account("user", "pro", 20, 120, 3)).searchLimit, 523);
    }

    // Counters at the edge of 64 bits stay positive instead of wrapping.
    void hugeCountersDoNotWrap()
    {
        // Balance plus usage would pass the qint64 maximum. The count must show no minus sign, and
        // the progress must stay within 0 to 1.
        const qint64 big = std::numeric_limits<qint64>::max() - 1;
        const Figures f = TavixUsageSection::figures(account("user", "max", big, big, 5));
        QVERIFY(!f.usageCount.contains('-'));
        QVERIFY(f.usageProgress && *f.usageProgress >= 0 && *f.usageProgress <= 1);
    }

    void shortDateIsUsEnglishInTheCurrentTimeZone_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // Both March rows stay on the 4th whatever the hour, including one minute before midnight.
        QTest::newRow("4 March, morning")
            << QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::LocalTime) << "Mar 4";
        QTest::newRow("4 March, late evening")
            << QDateTime(QDate(2031, 3, 4), QTime(23, 59), Qt::LocalTime) << "Mar 4";
        // 02:00 UTC on 4 December is still the 3rd in New York.
        QTest::newRow("a UTC instant") << QDateTime(QDate(2026, 12, 4), QTime(2, 0), Qt::UTC) << "Dec 3";
        // The day is not zero-padded.
        QTest::newRow("double-digit day")
            << QDateTime(QDate(2026, 11, 28), QTime(12, 0), Qt::LocalTime) << "Nov 28";
    }
    void shortDateIsUsEnglishInTheCurrentTimeZone()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // The default locale is switched to German for the call and restored after it, so the date
        // must come out in US English regardless of the default.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(shortDate(date), text);
        QLocale::setDefault(previous);
    }
};

QTEST_GUILESS_MAIN(TestTavixUsageSection)
#include "tst_tavixusagesection.moc"
