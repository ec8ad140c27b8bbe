// The account records decode strictly: required fields present and of the right JSON type, optional
// fields absent when missing or null; and the internet dates of the usage period.
#include "account/AccountRecords.h"
#include "account/BackendError.h"
#include "account/JsonDecoding.h"

#include <QtTest>

namespace {

// Decodes `json` as R; the description of the failure, or empty on success.
template<typename R>
QString decodeFailure(const QByteArray &json, R *out = nullptr)
{
    // Only BackendError is caught, so any other exception leaves the helper and fails the test;
    // *out is assigned only after decode returned, so on failure the caller's record keeps its
    // previous value.
    try {
        R record = R::decode(JsonDecoding::parse(json));
        if (out)
            *out = record;
        // An empty description is the success marker, which is why the data rows expect QString()
        // for input that must decode.
        return {};
    } catch (const BackendError &error) {
        return error.description();
    }
}

using Decoder = std::function<QString(const QByteArray &)>;

// Wraps decodeFailure<R> in a type-erased Decoder so rows for different record types can share one
// table column; the lambda captures nothing and never asks for the decoded record.
template<typename R>
Decoder decoderOf()
{
    return [](const QByteArray &json) { return decodeFailure<R>(json); };
}

} // namespace

// Table-driven decode checks per record type, a check that decoded values land in the right
// members, and a table of accepted and rejected internet date-time texts.
class TestAccountRecords : public QObject
{
    Q_OBJECT
private slots:
    void decodeRules_data()
    {
        QTest::addColumn<Decoder>("decode");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failure"); // empty: decodes

        // Unknown keys such as extra are ignored and upper-case hex is accepted, but braces or a
        // missing hyphen layout fail, so the id must be the bare hyphenated form.
        const auto profile = decoderOf<AppProfile>();
        QTest::newRow("profile, full") << profile
            << QByteArray(R"({"id":"6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718","email":"a@b.c","display_name":"Ada","role":"admin","plan":"max","extra":[1]})")
            << QString();
        QTest::newRow("profile, upper-case id, no display name") << profile
            << QByteArray(R"({"id":"6F1C2B3A-9D8E-4F70-A1B2-C3D4E5F60718","email":"a@b.c","role":"user","plan":"free"})")
            << QString();
        QTest::newRow("profile, null display name") << profile
            << QByteArray(R"({"id":"6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718","email":"a@b.c","display_name":null,"role":"user","plan":"free"})")
            << QString();
        // A null required field is reported as missing, the same as an absent key, whereas a null
        // optional field such as display_name decodes as absent.
        QTest::newRow("profile, null email") << profile
            << QByteArray(R"({"id":"6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718","email":null,"role":"user","plan":"free"})")
            << "The server’s reply couldn’t be read: “email” is missing.";
        // The type check still applies to optional fields: a number where text is expected is an
        // error, not an absent value.
        QTest::newRow("profile, numeric display name") << profile
            << QByteArray(R"({"id":"6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718","email":"a","display_name":5,"role":"user","plan":"free"})")
            << "The server’s reply couldn’t be read: “display_name” is not a text.";
        QTest::newRow("profile, id in braces") << profile
            << QByteArray(R"({"id":"{6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718}","email":"a","role":"user","plan":"free"})")
            << "The server’s reply couldn’t be read: “id” is not a UUID.";
        QTest::newRow("profile, id without hyphens") << profile
            << QByteArray(R"({"id":"6f1c2b3a9d8e4f70a1b2c3d4e5f60718","email":"a","role":"user","plan":"free"})")
            << "The server’s reply couldn’t be read: “id” is not a UUID.";
        // A top-level value that is not an object fails before any field is read, and the message
        // names the record rather than a field.
        QTest::newRow("profile, an array") << profile << QByteArray(R"([{"id":"x"}])")
            << "The server’s reply couldn’t be read: the profile is not a JSON object.";

        const auto wallet = decoderOf<CreditWallet>();
        QTest::newRow("wallet") << wallet << QByteArray(R"({"balance":120})") << QString();
        // The whole-number rule works on the value, not the spelling: 2^63−1 passes, 2^63 is
        // rejected, and 1e3 passes because it equals 1000, while a fraction, a quoted number or a
        // boolean fails.
        QTest::newRow("wallet, largest 64-bit") << wallet << QByteArray(R"({"balance":9223372036854775807})") << QString();
        QTest::newRow("wallet, 1e3 is a whole number") << wallet << QByteArray(R"({"balance":1e3})") << QString();
        QTest::newRow("wallet, number in quotes") << wallet << QByteArray(R"({"balance":"120"})")
            << "The server’s reply couldn’t be read: “balance” is not a whole number.";
        QTest::newRow("wallet, fraction") << wallet << QByteArray(R"({"balance":1.5})")
            << "The server’s reply couldn’t be read: “balance” is not a whole number.";
        QTest::newRow("wallet, beyond 64 bits") << wallet << QByteArray(R"({"balance":9223372036854775808})")
            << "The server’s reply couldn’t be read: “balance” is not a whole number.";
        QTest::newRow("wallet, boolean") << wallet << QByteArray(R"({"balance":true})")
            << "The server’s reply couldn’t be read: “balance” is not a whole number.";
        // Only the key balance counts; an object holding some other key reports balance as
        // missing.
        QTest::newRow("wallet, missing") << wallet << QByteArray(R"({"credits":1})")
            << "The server’s reply couldn’t be read: “balance” is missing.";

        const auto period = decoderOf<UsagePeriod>();
        // Only period_start and requests_used are required; resets_at, renews_at, ends_at and
        // status may be absent or null, but a present status must be text.
        QTest::newRow("period, only the required fields") << period
            << QByteArray(R"({"period_start":"2027-01-01","requests_used":3})") << QString();
        QTest::newRow("period, nulls") << period
            << QByteArray(R"({"period_start":"2027-01-01","resets_at":null,"renews_at":null,"ends_at":null,"status":null,"requests_used":3})")
            << QString();
        QTest::newRow("period, count in quotes") << period
            << QByteArray(R"({"period_start":"2027-01-01","requests_used":"3"})")
            << "The server’s reply couldn’t be read: “requests_used” is not a whole number.";
        QTest::newRow("period, numeric status") << period
            << QByteArray(R"({"period_start":"2027-01-01","status":1,"requests_used":3})")
            << "The server’s reply couldn’t be read: “status” is not a text.";

        const auto monthly = decoderOf<MonthlyUsage>();
        QTest::newRow("monthly usage") << monthly << QByteArray(R"({"requests_used":0})") << QString();
        // In MonthlyUsage requests_used is required, so null fails as missing, unlike the optional
        // period fields.
        QTest::newRow("monthly usage, null") << monthly << QByteArray(R"({"requests_used":null})")
            << "The server’s reply couldn’t be read: “requests_used” is missing.";

        const auto subscription = decoderOf<SubscriptionStart>();
        // created_at is required as text; a fraction and an offset are accepted, and a numeric
        // timestamp in its place is rejected.
        QTest::newRow("subscription") << subscription << QByteArray(R"({"created_at":"2027-01-05T10:11:12.5+00:00"})")
                                      << QString();
        QTest::newRow("subscription, numeric time") << subscription << QByteArray(R"({"created_at":1800000000})")
            << "The server’s reply couldn’t be read: “created_at” is not a text.";

        const auto use = decoderOf<CreditUse>();
        QTest::newRow("credit use") << use << QByteArray(R"({"credits_used":2})") << QString();
        // Negative counts decode; only wholeness and 64-bit range are checked, not the sign.
        QTest::newRow("credit use, negative") << use << QByteArray(R"({"credits_used":-2})") << QString();
        QTest::newRow("credit use, fraction") << use << QByteArray(R"({"credits_used":2.25})")
            << "The server’s reply couldn’t be read: “credits_used” is not a whole number.";

        const auto product = decoderOf<BillingProduct>();
        // plan and credit_amount are each optional, so a credit pack may omit plan and a
        // subscription may omit credit_amount, while display_name is required for both.
        QTest::newRow("product, credit pack without plan") << product
            << QByteArray(R"({"polar_product_id":"p1","kind":"credits","credit_amount":100,"display_name":"100 credits"})")
            << QString();
        QTest::newRow("product, subscription without credit amount") << product
            << QByteArray(R"({"polar_product_id":"p2","kind":"subscription","plan":"pro","display_name":"Pro"})")
            << QString();
        QTest::newRow("product, no display name") << product
            << QByteArray(R"({"polar_product_id":"p2","kind":"subscription","plan":"pro"})")
            << "The server’s reply couldn’t be read: “display_name” is missing.";
        QTest::newRow("product, credit amount in quotes") << product
            << QByteArray(R"({"polar_product_id":"p1","kind":"credits","credit_amount":"100","display_name":"x"})")
            << "The server’s reply couldn’t be read: “credit_amount” is not a whole number.";
    }
    // Each row compares the full failure text, so changing the wording or the field name quoted in
    // a message breaks the matching rows.
    void decodeRules()
    {
        QFETCH(Decoder, decode);
        QFETCH(QByteArray, json);
        QFETCH(QString, failure);
        QCOMPARE(decode(json), failure);
    }

    // Decoding success alone would not show that fields land in the right members, so the values
    // are read back here.
    void decodedValues()
    {
        AppProfile profile;
        QVERIFY(decodeFailure<AppProfile>(
                    R"({"id":"6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718","email":"a@b.c","display_name":null,"role":"admin","plan":"max"})",
                    &profile)
                    .isEmpty());
        // The id text is parsed into a QUuid, so the comparison is between parsed values, not
        // strings.
        QCOMPARE(profile.id, QUuid("6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718"));
        QCOMPARE(profile.email, QStringLiteral("a@b.c"));
        // A null display_name leaves the optional empty rather than holding an empty string.
        QVERIFY(!profile.displayName);
        QCOMPARE(profile.role, QStringLiteral("admin"));
        QCOMPARE(profile.plan, QStringLiteral("max"));

        UsagePeriod period;
        QVERIFY(decodeFailure<UsagePeriod>(R"({"period_start":"2027-01-01","requests_used":3})", &period).isEmpty());
        QCOMPARE(period.periodStart, QStringLiteral("2027-01-01"));
        QCOMPARE(period.requestsUsed, 3);
        QVERIFY(!period.resetsAt && !period.renewsAt && !period.endsAt && !period.status);

        BillingProduct product;
        QVERIFY(decodeFailure<BillingProduct>(
                    R"({"polar_product_id":"p1","kind":"credits","plan":null,"credit_amount":100,"display_name":"Pack"})",
                    &product)
                    .isEmpty());
        // The product id is read through id(), which here yields the value of the product id
        // field.
        QCOMPARE(product.id(), QStringLiteral("p1"));
        QVERIFY(!product.plan);
        // credit_amount keeps its 64-bit type inside the optional.
        QCOMPARE(product.creditAmount, std::optional<qint64>(100));
    }

    void internetDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        // Every accepted row is this one instant, or it plus a few milliseconds, so each row
        // isolates a single aspect of the format.
        const QDateTime instant(QDate(2027, 2, 5), QTime(13, 14, 15), Qt::UTC);
        QTest::newRow("Z") << "2027-02-05T13:14:15Z" << instant;
        QTest::newRow("fraction") << "2027-02-05T13:14:15.000Z" << instant;
        // Precision stops at milliseconds: .250999 is truncated to 250 ms, not rounded to 251.
        QTest::newRow("microseconds") << "2027-02-05T13:14:15.250999Z" << instant.addMSecs(250);
        // Offsets are removed to reach UTC: 15:44:15 at +02:30 minus 2:30 is 13:14:15, and
        // 08:14:15.5 at -05:00 plus 5:00 is 13:14:15.5.
        QTest::newRow("positive offset") << "2027-02-05T15:44:15+02:30" << instant;
        QTest::newRow("negative offset with fraction") << "2027-02-05T08:14:15.5-05:00" << instant.addMSecs(500);
        // Rejected forms: a zone is required, the separator must be T, the offset needs its colon,
        // seconds are required, a dot needs digits, the date and hour must exist, and nothing may
        // follow the zone.
        QTest::newRow("bare date") << "2027-03-01" << QDateTime();
        QTest::newRow("no zone") << "2027-02-05T13:14:15" << QDateTime();
        QTest::newRow("space instead of T") << "2027-02-05 13:14:15Z" << QDateTime();
        QTest::newRow("offset without colon") << "2027-02-05T13:14:15+0000" << QDateTime();
        QTest::newRow("no seconds") << "2027-02-05T13:14Z" << QDateTime();
        QTest::newRow("empty fraction") << "2027-02-05T13:14:15.Z" << QDateTime();
        QTest::newRow("February 30") << "2027-02-30T13:14:15Z" << QDateTime();
        QTest::newRow("hour 24") << "2027-02-05T24:00:00Z" << QDateTime();
        QTest::newRow("trailing text") << "2027-02-05T13:14:15Zjunk" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void internetDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // An invalid QDateTime in the table means no value is expected, so presence is compared
        // first and the instants only when one was parsed.
        const auto parsed = JsonDecoding::parseInternetDateTime(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }
};

// Creates a QCoreApplication rather than a GUI application; nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_accountrecords.moc"
