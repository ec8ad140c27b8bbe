// The Account page's derived values: the role label, the plan's capitalisation, the renewal row's
// rules and the status rows; and the model following a real account state on the test backend.
#include "common/AccountTestFixture.h"
#include "common/TestMain.h"
#include "settings/Capitalized.h"
#include "settings/ShortDate.h"
#include "settings/TavixAccountPageModel.h"

#include <QSignalSpy>
#include <QTimeZone>

using Row = TavixAccountPageModel::Row;
using OptionalRow = std::optional<Row>;
using OptionalText = std::optional<QString>;
using OptionalDate = std::optional<QDateTime>;
// QTest::addColumn and QFETCH need these optional and list types registered as metatypes to carry
// them through the data tables.
Q_DECLARE_METATYPE(OptionalRow)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalDate)
Q_DECLARE_METATYPE(QList<Row>)

namespace {

// Builds a profile whose email never varies; the tests change only the role and the plan, the two
// inputs the page's labels are derived from.
AppProfile profile(const QString &role, const QString &plan)
{
    AppProfile p;
    p.email = QStringLiteral("ada@example.com");
    p.role = role;
    p.plan = plan;
    return p;
}

// Noon in the current time zone, so that the day is the same in every zone the tests run in.
QDateTime day(int month, int dayOfMonth)
{
    return QDateTime(QDate(2027, month, dayOfMonth), QTime(12, 0));
}

} // namespace

namespace QTest {
// QCOMPARE prints a failing value through QTest::toString, which must return a buffer allocated
// with new[] for QTest to free, and qstrdup gives one; an empty optional prints as no row.
template <> char *toString(const OptionalRow &row)
{
    return row ? qstrdup(qPrintable(row->label + " | " + row->value)) : qstrdup("no row");
}
template <> char *toString(const QList<Row> &rows)
{
    QStringList texts;
    for (const Row &row : rows)
        texts << row.label + " | " + row.value;
    return qstrdup(qPrintable(texts.join("; ")));
}
} // namespace QTest

class TestAccountPage : public QObject
{
    Q_OBJECT

private slots:
    // Only the exact lower-case roles admin and customer have their own label; a capitalised
    // Admin, an unknown or empty role and a missing profile all fall back to Account.
    void roleLabel_data()
    {
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::newRow("admin") << true << "admin"
                               << "Administrator";
        QTest::newRow("customer") << true << "customer"
                                  << "Customer";
        QTest::newRow("Admin with a capital A") << true << "Admin"
                                                << "Account";
        QTest::newRow("staff") << true << "staff"
                               << "Account";
        QTest::newRow("empty") << true << ""
                               << "Account";
        QTest::newRow("no profile") << false << "admin"
                                    << "Account";
    }

    void roleLabel()
    {
        QFETCH(bool, hasProfile);
        QFETCH(QString, role);
        QFETCH(QString, label);
        // The plan is fixed, since only the role is under test; hasProfile false passes
        // std::nullopt, which is a different case from a profile with an empty role.
        const auto p = hasProfile ? std::optional(profile(role, "pro")) : std::nullopt;
        QCOMPARE(TavixAccountPageModel::roleLabel(p), label);
    }

    // The expectations fix the rules: every space-separated word gets an upper-case first letter
    // and a lower-case rest, a hyphen does not start a new word, leading, trailing and repeated
    // spaces are kept, and case mapping is not limited to ASCII.
    void capitalized_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pro") << "pro"
                             << "Pro";
        QTest::newRow("max") << "max"
                             << "Max";
        QTest::newRow("free") << "free"
                              << "Free";
        QTest::newRow("two words") << "pro plus"
                                   << "Pro Plus";
        QTest::newRow("a hyphen joins, it does not part") << "pro-plus"
                                                          << "Pro-plus";
        QTest::newRow("rest lower case") << "PRO pLUS"
                                         << "Pro Plus";
        QTest::newRow("spaces kept") << " pro  plus "
                                     << " Pro  Plus ";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters beyond ASCII") << "élite"
                                              << "Élite";
        // A character outside the basic plane takes two UTF-16 units in a QString, so the first
        // letter has to be mapped as a whole code point rather than unit by unit.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("\xF0\x90\x90\xA8x") // Deseret small long I
            << QString::fromUtf8("\xF0\x90\x90\x80x");
    }

    void capitalized()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::capitalized(text), expected);
    }

    // The rows fix the precedence: with status exactly cancelled and an end date the row is Ends
    // on that date; in every other case it is Renews on the reset date if there is one, else the
    // renewal date. No status, or no date to show, gives no row.
    void renewalRow_data()
    {
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<OptionalDate>("endsAt");
        QTest::addColumn<OptionalDate>("resetsAt");
        QTest::addColumn<OptionalDate>("renewsAt");
        QTest::addColumn<OptionalRow>("row");
        const OptionalDate none;
        const OptionalText active = QStringLiteral("active");
        const OptionalText cancelled = QStringLiteral("cancelled");
        // Traced: active is not cancelled, so the end date (May 9) is skipped and the reset date
        // (Mar 4) is taken over the renewal date (Apr 1).
        QTest::newRow("active: the reset date wins")
            << active << OptionalDate(day(5, 9)) << OptionalDate(day(3, 4)) << OptionalDate(day(4, 1))
            << OptionalRow(Row{"Renews on", "Mar 4"});
        QTest::newRow("active without a reset date: the renewal date")
            << active << none << none << OptionalDate(day(4, 1)) << OptionalRow(Row{"Renews on", "Apr 1"});
        QTest::newRow("cancelled with an end date")
            << cancelled << OptionalDate(day(5, 9)) << OptionalDate(day(3, 4)) << OptionalDate(day(4, 1))
            << OptionalRow(Row{"Ends on", "May 9"});
        QTest::newRow("cancelled without an end date: renews on the reset date")
            << cancelled << none << OptionalDate(day(3, 4)) << none << OptionalRow(Row{"Renews on", "Mar 4"});
        // The status match is case-sensitive, so Cancelled is treated like any other status and
        // its end date is ignored.
        QTest::newRow("Cancelled with a capital C is not cancelled")
            << OptionalText("Cancelled") << OptionalDate(day(5, 9)) << OptionalDate(day(3, 4)) << none
            << OptionalRow(Row{"Renews on", "Mar 4"});
        QTest::newRow("no status: no row, whatever the dates")
            << OptionalText() << OptionalDate(day(5, 9)) << OptionalDate(day(3, 4)) << OptionalDate(day(4, 1))
            << OptionalRow();
        QTest::newRow("a status but no date") << active << none << none << none << OptionalRow();
        QTest::newRow("cancelled, no date at all") << cancelled << none << none << none << OptionalRow();
        // Only an absent optional means no status; an empty string is present, so the renewal date
        // alone yields Renews on Dec 31.
        QTest::newRow("an empty status counts as present")
            << OptionalText(QString("")) << none << none << OptionalDate(day(12, 31))
            << OptionalRow(Row{"Renews on", "Dec 31"});
    }

    void renewalRow()
    {
        QFETCH(OptionalText, status);
        QFETCH(OptionalDate, endsAt);
        QFETCH(OptionalDate, resetsAt);
        QFETCH(OptionalDate, renewsAt);
        QFETCH(OptionalRow, row);
        QCOMPARE(TavixAccountPageModel::renewalRow(status, endsAt, resetsAt, renewsAt), row);
    }

    // The date is the day in the current time zone, not in UTC.
    void renewalDateIsTheLocalDay()
    {
        // In a zone behind UTC, 23:30 local is already the next day in UTC, so Mar 4 only comes
        // out if the reset date is turned back into local time before formatting; in UTC or ahead
        // of it both days agree.
        const QDateTime lateEvening(QDate(2027, 3, 4), QTime(23, 30));
        QCOMPARE(
            TavixAccountPageModel::renewalRow(QStringLiteral("active"), {}, lateEvening.toUTC(), {})->value,
            "Mar 4");
    }

    // Plan comes first, capitalised, then the renewal row only when one is given, then the month's
    // use and the credits as plain integers with no digit grouping, so 1234567 stays as written
    // and a negative balance is shown unchanged.
    void accountRows_data()
    {
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<OptionalRow>("renewal");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("credits");
        QTest::addColumn<QList<Row>>("rows");
        QTest::newRow("max with a renewal row")
            << true << "max" << OptionalRow(Row{"Renews on", "Mar 4"}) << qint64(12) << qint64(3)
            << QList<Row>{
                   {"Plan", "Max"}, {"Renews on", "Mar 4"}, {"Used this month", "12"}, {"Credits left", "3"}};
        QTest::newRow("ends on") << true << "pro" << OptionalRow(Row{"Ends on", "May 9"}) << qint64(0)
                                 << qint64(0)
                                 << QList<Row>{{"Plan", "Pro"},
                                               {"Ends on", "May 9"},
                                               {"Used this month", "0"},
                                               {"Credits left", "0"}};
        QTest::newRow("no renewal row: three rows")
            << true << "pro plus" << OptionalRow() << qint64(1500) << qint64(1234567)
            << QList<Row>{{"Plan", "Pro Plus"}, {"Used this month", "1500"}, {"Credits left", "1234567"}};
        // Without a profile the plan passed in is ignored and Plan reads Free, leaving three rows.
        QTest::newRow("no profile: Free")
            << false << "max" << OptionalRow() << qint64(0) << qint64(-5)
            << QList<Row>{{"Plan", "Free"}, {"Used this month", "0"}, {"Credits left", "-5"}};
    }

    void accountRows()
    {
        QFETCH(bool, hasProfile);
        QFETCH(QString, plan);
        QFETCH(OptionalRow, renewal);
        QFETCH(qint64, used);
        QFETCH(qint64, credits);
        QFETCH(QList<Row>, rows);
        const auto p = hasProfile ? std::optional(profile("customer", plan)) : std::nullopt;
        QCOMPARE(TavixAccountPageModel::accountRows(p, renewal, used, credits), rows);
    }

    // The model on a real account state: loading, then the loaded rows with the month's usage
    // alone (not the credits spent), and "Sign out" disabled while it runs.
    void followsTheAccountState()
    {
        SessionFixture f;
        // Holding the profiles request keeps the profile from arriving, so the model can be
        // checked while it is still loading; Sign out is already enabled in that state.
        f.backend.hold(QStringLiteral("/rest/v1/profiles"));
        QVERIFY(f.startSignedIn());
        TavixAccountPageModel model;
        model.setAccount(f.session.get());
        // The spy starts after setAccount, so it counts only the changes caused by the profile's
        // reply.
        QSignalSpy changed(&model, &TavixAccountPageModel::changed);
        QVERIFY(model.isLoading());
        QVERIFY(model.signOutEnabled());

        f.backend.release(QStringLiteral("/rest/v1/profiles"));
        QTRY_VERIFY(!model.isLoading());
        QVERIFY(changed.count() > 0);
        QCOMPARE(model.accountEmail(), QString::fromLatin1(TestBackend::userEmail));
        QCOMPARE(model.roleLabel(), "Account"); // role "user"
        // The session's own count of credits spent is 5 while the row shows 17, so the comparison
        // below tells the two sources apart; the Renews on value is the session's reset date run
        // through the same shortDate formatting.
        QCOMPARE(f.session->creditsUsedThisMonth(), 5);
        QCOMPARE(model.accountRows(), (QList<Row>{{"Plan", "Pro"},
                                                  {"Renews on", shortDate(*f.session->usageResetsAt())},
                                                  {"Used this month", "17"},
                                                  {"Credits left", "120"}}));

        // Holding the logout request exposes the in-flight state: the button is disabled and the
        // session is already signed out before the backend answers; the button comes back only
        // after the reply is released.
        f.backend.hold(QStringLiteral("/auth/v1/logout"));
        model.submitSignOut();
        QTRY_VERIFY(!model.signOutEnabled());
        QTRY_VERIFY(!f.session->isSignedIn());
        f.backend.release(QStringLiteral("/auth/v1/logout"));
        QTRY_VERIFY(model.signOutEnabled());
        // One logout request reaches the backend, and once signed out the page shows no email.
        QCOMPARE(f.backend.requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
        QCOMPARE(model.accountEmail(), QString());
    }
};

QUORVEL_TEST_MAIN(TestAccountPage)
#include "tst_accountpage.moc"
