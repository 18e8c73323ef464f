#pragma once

#include <QString>

#include <utility>

// One naming for every source: short province names (广东, 内蒙古, 北京) and short city names (广州,
// 伊犁, 喀什); a municipality is its own city (北京 / 北京).
namespace AreaNames {

QString ShortProvince(const QString& province);
QString ShortCity(const QString& city);
// A province and city pair in the one naming.
std::pair<QString, QString> Normalize(const QString& province, const QString& city);
// "山东省济南市", "北京市", "广西南宁市", "新疆伊犁哈萨克自治州" split and normalized.
std::pair<QString, QString> SplitPlace(const QString& place);

} // namespace AreaNames
