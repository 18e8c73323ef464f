/*
 * Checks the spreadsheet number formatter against fixed expected texts, driven by QtTest data
 * tables. General covers the default display of a bare double: whole numbers up to sixteen digits,
 * otherwise fifteen significant digits, and scientific form for the largest values and some small
 * ones. AppendGeneralDecimal is checked against General itself, so the path that works from
 * decimal text must match the value path exactly or decline. Format covers parsed format codes:
 * sections, conditions, currency, literals, padding, dates, clock and elapsed times, and Chinese
 * weekday, month and afternoon names.
 */
#include "sheets/TNumberFormat.h"

#include <QTest>

// Expected texts are what LibreOffice shows on a Chinese desktop for the same value and format.
class TstNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void general_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // An 11-digit mobile number must come out as its whole digits, never in scientific form.
        QTest::newRow("mobile number") << 13800138000.0 << "13800138000";
        QTest::newRow("negative whole") << -7.0 << "-7";
        QTest::newRow("zero") << 0.0 << "0";
        // -0.0 compares equal to 0.0 but carries a sign bit; the text must not show the sign.
        QTest::newRow("negative zero") << -0.0 << "0";
        // 0.1 + 0.2 is 0.30000000000000004 in binary, and rounding to fifteen significant digits
        // gives 0.3.
        QTest::newRow("binary noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("fifteen digits") << 1.0 / 3 << "0.333333333333333";
        QTest::newRow("sixteen digit whole") << 1e15 << "1000000000000000";
        // Sixteen integer digits leave no room for a fraction, so .7 rounds the last digit up:
        // ...456.7 becomes ...457.
        QTest::newRow("rounds to 16 digits") << 1234567890123456.7 << "1234567890123457";
        // At 1e16 the whole form would need seventeen digits, so the text switches to scientific
        // form with a three-digit positive exponent. The small values below use a two-digit
        // negative exponent instead.
        QTest::newRow("large") << 1e16 << "1E+016";
        QTest::newRow("large mantissa") << 1.2345e16 << "1.2345E+016";
        QTest::newRow("small plain") << 0.0000001234 << "0.0000001234";
        QTest::newRow("small scientific") << 1e-10 << "1E-10";
        QTest::newRow("small with many digits") << 1.23456789012345e-5 << "1.23456789012345E-05";
        // Nine integer digits leave six of the fifteen significant digits for the fraction, so
        // .123456789 rounds to .123457.
        QTest::newRow("decimal") << 123456789.123456789 << "123456789.123457";
    }
    void general()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TNumberFormat::General(value), text);
    }

    // A number stored as decimal text shows straight from its digits when that gives what its value
    // gives; texts that need the value are left to it.
    void generalDecimal_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fromDigits");
        QTest::newRow("amount") << QByteArray("4952.85") << true;
        QTest::newRow("whole written with a point") << QByteArray("1.0") << true;
        QTest::newRow("trailing zero") << QByteArray("-2.50") << true;
        // The leading zeros must disappear, just as they do when the value 13800138000 is shown.
        QTest::newRow("leading zeros") << QByteArray("0013800138000") << true;
        QTest::newRow("negative zero") << QByteArray("-0.000") << true;
        QTest::newRow("fifteen digits") << QByteArray("99999999999999.9") << true;
        QTest::newRow("small") << QByteArray("0.0001234") << true;
        QTest::newRow("no integer part") << QByteArray(".5") << true;
        QTest::newRow("no fraction") << QByteArray("5.") << true;
        // The rows from here on either need the binary value or are not plain decimal text, so
        // each must be declined.
        QTest::newRow("sixteen digits") << QByteArray("1234567890123456") << false;
        QTest::newRow("binary noise") << QByteArray("0.30000000000000004") << false;
        QTest::newRow("tiny") << QByteArray("0.00001234") << false;
        QTest::newRow("exponent") << QByteArray("1e5") << false;
        QTest::newRow("plus sign") << QByteArray("+1") << false;
        QTest::newRow("blank") << QByteArray(" 1") << false;
        QTest::newRow("sign alone") << QByteArray("-") << false;
        QTest::newRow("point alone") << QByteArray(".") << false;
        QTest::newRow("two points") << QByteArray("1.2.3") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void generalDecimal()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fromDigits);
        // The marker x shows whether anything was appended. On a decline, out must still be just
        // x. On an accept, the digits must follow the x and leave it untouched.
        QString out = QStringLiteral("x");
        QCOMPARE(TNumberFormat::AppendGeneralDecimal(text.constData(), size_t(text.size()), out), fromDigits);
        // Accepted text must give exactly what General gives for the parsed value, so one cell
        // never shows two ways depending on the path taken.
        if (fromDigits)
            QCOMPARE(out.mid(1), TNumberFormat::General(std::strtod(text.constData(), nullptr)));
        else
            QCOMPARE(out, QStringLiteral("x"));
    }

    void format_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << "0.00" << 3.14159 << "3.14";
        QTest::newRow("thousands") << "#,##0.00" << 1234567.891 << "1,234,567.89";
        QTest::newRow("thousands negative") << "#,##0" << -1234.5678 << "-1,235";
        QTest::newRow("percent") << "0.00%" << 5.0 << "500.00%";
        QTest::newRow("scientific") << "0.00E+00" << 45000.5678 << "4.50E+04";
        // ##0 allows up to three integer digits, so the exponent moves in steps of three: 0.25
        // becomes 250.0 x 10^-3.
        QTest::newRow("engineering") << "##0.0E+0" << 0.25 << "250.0E-3";
        QTest::newRow("phone pattern") << "000-0000-0000" << 13800138000.0 << "138-0013-8000";
        // 45000.5678 rounds to 45001 and is padded with zeros to eleven digits, 00000045001. The
        // literal dashes then split it into 000-0004-5001.
        QTest::newRow("phone pattern short") << "000-0000-0000" << 45000.5678 << "000-0004-5001";
        QTest::newRow("optional decimals") << "0.###" << 45000.5678 << "45000.568";
        QTest::newRow("no point left") << "#.#" << 13800138000.0 << "13800138000";
        // With only # placeholders, zero shows no digits and the unused point is dropped, so the
        // text is empty.
        QTest::newRow("hash zero") << "#.#" << 0.0 << "";
        QTest::newRow("padded") << "00000" << -1234.5 << "-01235";
        QTest::newRow("negative section") << "#,##0_);(#,##0)" << -1234.5 << "(1,235)";
        // _) leaves a blank as wide as the closing parenthesis, so positive numbers line up with
        // negatives shown in parentheses.
        QTest::newRow("positive with blank") << "#,##0_);(#,##0)" << 45000.5678 << "45,001 ";
        QTest::newRow("zero section") << "0;-0;\"zero\"" << 0.0 << "zero";
        // -1234.5 fails the [>100] condition and falls to the second section, which holds no
        // digits.
        QTest::newRow("condition") << "[>100]\"big\";\"small\"" << -1234.5 << "small";
        QTest::newRow("currency") << "[$¥-804]#,##0.00" << -1234.5 << "-¥1,234.50";
        // The minus sign goes before the literal text, not between the text and the digits.
        QTest::newRow("literal") << "\"Tel \"0" << -1234.5 << "-Tel 1235";
        QTest::newRow("text placeholder") << "@" << 13800138000.0 << "13800138000";
        QTest::newRow("builtin date") << TNumberFormat::BuiltinCode(14) << 45000.5678 << "2023-3-15";
        QTest::newRow("builtin date time")
            << TNumberFormat::BuiltinCode(22) << 45000.5678 << "2023-3-15 13:37";
        // The fraction 0.5678 of a day is 49057.92 seconds, that is 13:37:37.92. A clock without
        // sub-seconds cuts this to 37 seconds. Elapsed [h] rounds it to 38 seconds and counts
        // 45000 x 24 + 13 = 1080013 hours.
        QTest::newRow("clock cuts seconds") << TNumberFormat::BuiltinCode(21) << 45000.5678 << "13:37:37";
        QTest::newRow("elapsed rounds") << "[h]:mm:ss" << 45000.5678 << "1080013:37:38";
        QTest::newRow("sub seconds") << "h:mm:ss.00" << 45000.5678 << "13:37:37.92";
        QTest::newRow("am pm") << "yy/m/d h:mm AM/PM" << 45000.5678 << "23/3/15 1:37 下午";
        QTest::newRow("chinese date")
            << "yyyy\"年\"m\"月\"d\"日\" aaaa" << 45000.5678 << "2023年3月15日 星期三";
        QTest::newRow("month names") << "mmm mmmm ddd" << 45000.0 << "3月 三月 三";
        // mm right before :ss is read as minutes, not as a month.
        QTest::newRow("minutes not months") << "mm:ss" << 45000.5678 << "37:37";
        QTest::newRow("iso date") << "yyyy-mm-dd" << 45000.0 << "2023-03-15";
        QTest::newRow("leap day") << "yyyy-mm-dd aaa" << 45351.25 << "2024-02-29 四";
        // 2958465 is the last serial shown as a date; one more falls back to showing the plain
        // number.
        QTest::newRow("last day shown") << "yyyy-m-d" << 2958465.0 << "9999-12-31";
        QTest::newRow("past the last day") << "yyyy-m-d" << 2958466.0 << "2958466";
        // Negative serials still give dates, counted back before 1900.
        QTest::newRow("before 1900") << "yyyy-m-d" << -1234.5678 << "1896-8-12";
    }
    void format()
    {
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TNumberFormat(code).Format(value), text);
    }
};

QTEST_GUILESS_MAIN(TstNumberFormat)
#include "tst_numberformat.moc"
