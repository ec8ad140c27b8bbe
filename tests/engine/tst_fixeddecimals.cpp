/*
 * Checks that fixedDecimals writes a double in plain fixed notation with a set number of decimals,
 * never with an exponent, including for 1e20 and for the largest double. Values that are exact
 * binary halves round to the even digit; values only near a half round the way their true binary
 * value leans.
 */
#include "engine/FixedDecimals.h"

#include <QtTest>

#include <cmath>
#include <limits>

class TestFixedDecimals : public QObject
{
    Q_OBJECT

private slots:
    void likePrintf_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 42.0 << 1 << "42.0";
        QTest::newRow("rounds down") << 13.54 << 1 << "13.5";
        QTest::newRow("rounds up") << 13.56 << 1 << "13.6";
        // Exact binary halves go to the even digit.
        QTest::newRow("0.25 to even, down") << 0.25 << 1 << "0.2";
        QTest::newRow("0.75 to even, up") << 0.75 << 1 << "0.8";
        // 1280 / 1024 is exactly 1.25, a true half, so the even digit 2 is kept.
        QTest::newRow("1.25 KB") << 1280 / 1024.0 << 1 << "1.2";
        QTest::newRow("0.125 s") << 125 / 1000.0 << 2 << "0.12";
        // 375 / 1000 lands on 0.375, which is 3/8 and exact in binary, so the odd 7 rounds up to
        // 8.
        QTest::newRow("0.375 s") << 375 / 1000.0 << 2 << "0.38";
        // 0.15 is a little below its decimal spelling, so it goes down whatever the rule.
        QTest::newRow("not an exact half") << 0.15 << 1 << "0.1";
        QTest::newRow("zero, two decimals") << 0.0 << 2 << "0.00";
        QTest::newRow("hundred") << 100.0 << 1 << "100.0";
        // 1e20 is exactly representable (5^20 is below 2^53), so every digit prints without an
        // exponent.
        QTest::newRow("huge") << 1e20 << 1 << "100000000000000000000.0";
    }

    void likePrintf()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(fixedDecimals(value, decimals), text);
    }

    void largestDouble()
    {
        const QString text = fixedDecimals(std::numeric_limits<double>::max(), 1);
        QVERIFY(text.endsWith(QLatin1String(".0")));
        // The largest double is about 1.797e308, so it has 309 integer digits; the point and one
        // decimal make 311.
        QCOMPARE(text.size(), 309 + 2);
    }
};

QTEST_GUILESS_MAIN(TestFixedDecimals)
#include "tst_fixeddecimals.moc"
