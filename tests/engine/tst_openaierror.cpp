#include "engine/OpenAIClient.h"

#include <QtTest>

using Error = OpenAIClient::OpenAIError;
using Kind = Error::Kind;
Q_DECLARE_METATYPE(Kind)

class TestOpenAIError : public QObject
{
    Q_OBJECT
private slots:
    void classifyFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("401 whatever the body") << 401 << "quota_exhausted account_not_enabled" << Kind::notSignedIn;
        QTest::newRow("402 whatever the body") << 402 << "account_not_enabled" << Kind::quotaExhausted;
        QTest::newRow("402 empty body") << 402 << "" << Kind::quotaExhausted;
        QTest::newRow("403 not enabled") << 403 << R"({"error":"account_not_enabled"})" << Kind::accountNotEnabled;
        QTest::newRow("500 quota") << 500 << R"({"error":"quota_exhausted"})" << Kind::quotaExhausted;
        QTest::newRow("both markers: quota wins") << 403 << "account_not_enabled quota_exhausted" << Kind::quotaExhausted;
        QTest::newRow("capital marker matches nothing") << 500 << "QUOTA_EXHAUSTED" << Kind::badResponse;
        QTest::newRow("500 other body") << 500 << "Internal error" << Kind::badResponse;
        QTest::newRow("redirect status is a failure too") << 302 << "" << Kind::badResponse;
    }
    void classifyFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(Kind, kind);
        const Error error = OpenAIClient::classifyFailure(status, body);
        QCOMPARE(error.kind(), kind);
        if (kind == Kind::badResponse) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.body(), body);
        }
    }

    void descriptions_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("captureFailed") << Kind::captureFailed
                                       << "Screen capture failed (check Screen Recording permission).";
        QTest::newRow("noAnswer") << Kind::noAnswer << "OpenAI did not return a valid answer.";
        QTest::newRow("notSignedIn") << Kind::notSignedIn << "Sign in to Quorvel in Settings → Account.";
        QTest::newRow("accountNotEnabled")
            << Kind::accountNotEnabled
            << "This account can’t search yet. Choose a plan in Settings → Subscription.";
        QTest::newRow("quotaExhausted")
            << Kind::quotaExhausted << "No searches left. Choose or upgrade a plan in Settings → Subscription.";
    }
    void descriptions()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QCOMPARE(Error(kind).errorDescription(), text);
        QCOMPARE(QString::fromUtf8(Error(kind).what()), text);
    }

    void badResponseCutsTheBodyAt200Characters_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        const QString ascii = QString(250, QLatin1Char('x'));
        QTest::newRow("long ascii") << ascii << ascii.left(200);
        QTest::newRow("short") << "oops" << "oops";
        QTest::newRow("exactly 200") << QString(200, QLatin1Char('y')) << QString(200, QLatin1Char('y'));
        // 'e' + combining acute is one character; cutting by code units would split the last one.
        const QString accented = QString(250, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301"));
        QTest::newRow("combining accents") << accented << accented.left(400);
        // Emoji are two code units each.
        QString emoji;
        for (int i = 0; i < 201; ++i)
            emoji += QStringLiteral("😀");
        QTest::newRow("emoji") << emoji << emoji.left(400);
    }
    void badResponseCutsTheBodyAt200Characters()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        const Error error = OpenAIClient::classifyFailure(500, body);
        QCOMPARE(error.errorDescription(), QStringLiteral("OpenAI returned HTTP 500: ") + shown);
        QCOMPARE(error.body(), body); // the error keeps the whole body
    }
};

QTEST_GUILESS_MAIN(TestOpenAIError)
#include "tst_openaierror.moc"
