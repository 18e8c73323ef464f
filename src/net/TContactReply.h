#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The contact details the service site sends: fields separated by "|". A blank or any other character
// up to code 32 also ends a field and blanks around a "|" are skipped, so a value with a blank inside
// comes in double quotes (a doubled quote inside stands for one). Two "|" in a row make an empty field,
// a "|" at the very end an empty last field. A zero character ends the text.
struct TContactReply {
    QString sMobile;  // field 0, telephone
    QString sQQ;      // field 1, instant-messaging number
    QString sCompany; // field 2
    QString sName;    // field 3, contact person

    // The fields of `text`, at most `maxFields` of them (the rest is not looked at).
    static QStringList SplitFields(const QString& text, int maxFields = 5);
    // The details when the reply holds at least five fields; nothing otherwise.
    static std::optional<TContactReply> Parse(const QString& text);
};
