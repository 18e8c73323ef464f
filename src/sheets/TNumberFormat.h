#pragma once

// A cell's number format, compiled once per style and applied to every number of that style. It turns
// a value into the text a person sees: general numbers (whole numbers as plain digits, others with 15
// significant digits), fixed decimals, thousands separators, percent, scientific, literal text,
// sections for negative and zero values, conditions, and dates and times for the Chinese desktop.
// Fractions are shown as general numbers. The code is read by NumberFormatParser; numbers are shown by
// NumberRenderer and dates by DateRenderer.

#include <QString>

#include <vector>

class TNumberFormat {
public:
    explicit TNumberFormat(const QString& code = QStringLiteral("General"));

    // The format code that a built-in number format id stands for; empty for an unknown id.
    static QString BuiltinCode(int id);
    // `value` in general form, appended to `out`.
    static void AppendGeneral(double value, QString& out);
    static QString General(double value);
    // A number stored as plain decimal text ("-4952.850", "0013800138000") in general form, straight
    // from its digits; false (nothing appended) when the text is not such a number or the general
    // form of its value needs the value itself (more than 15 significant digits, tiny numbers).
    static bool AppendGeneralDecimal(const char* text, size_t size, QString& out);

    bool IsGeneral() const { return general_; }
    bool IsDate() const;
    // `value` formatted; `date1904` shifts serial dates of workbooks that count from 1904.
    void Append(double value, bool date1904, QString& out) const;
    QString Format(double value, bool date1904 = false) const;

    enum class Kind {
        Literal,
        General,
        Text,
        Digit,
        Point,
        Comma,
        Percent,
        Exponent,
        Fraction,
        Year,
        Month,
        Day,
        Weekday,
        Hour,
        Minute,
        Second,
        SubSecond,
        AmPm,
        ElapsedHour,
        ElapsedMinute,
        ElapsedSecond
    };
    struct Token {
        Kind kind;
        QString text;  // literal text; for Digit the placeholder; for Exponent the sign style
        int width = 0; // letters in a date token, digits of a sub-second token
    };
    struct Section {
        std::vector<Token> tokens;
        bool hasCondition = false;
        QString op;
        double operand = 0;
        bool isDate = false;
        bool isNumber = false;
        bool hasFraction = false;
    };

private:
    const Section& Choose(double value, bool& autoMinus) const;

    std::vector<Section> sections_;
    bool general_ = false;
};
