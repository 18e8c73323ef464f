#pragma once

#include <QString>
#include <QVariant>

// One pending field/value pair of TDataManager.
class TDataField {
public:
    qint8 iType = 0; // 0: text, written as an SQL string literal; 1: number, written as its bare text
    QString Field;   // column name, trimmed
    QString sValue;  // the value as text
    QVariant Bound;  // the value as it is bound to the statement: the text, or the number itself
};
