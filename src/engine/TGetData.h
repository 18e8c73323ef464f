#pragma once

#include <QString>

// The lookup result of one number.
class TGetData {
public:
    QString mob; // the number's key (NumberRules::TNumberCell), also its key in the record's objdata
    QString pro; // province
    QString city;
    QString card; // card type
    QString YYS;  // carrier: 移动, 联通, 电信, 广电 or 其他
};
