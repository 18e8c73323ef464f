#pragma once

#include <QString>

// One pending field/value pair of TDataManager.
class TDataField {
public:
    qint8 iType = 0;  // 0: text, written as an SQL string literal; 1: number, written as its bare text
    QString Field;    // column name, trimmed
    QString sValue;   // the value as text
};
