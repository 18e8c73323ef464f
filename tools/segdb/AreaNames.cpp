/*
 * Maps the province and city names of the segment sources to one short naming. ShortProvince drops
 * a full-name suffix from a known province. ShortCity cuts a list at its first 、, maps old names
 * to their prefecture, then strips one kind suffix and then people names. Normalize pairs the two
 * and gives a municipality its own name as city when the city is empty. SplitPlace finds the
 * province at the start of a joined place and passes the rest to Normalize.
 */
#include "AreaNames.h"

#include <QStringList>

namespace {

const QStringList& Provinces()
{
    static const QStringList names = {
        "北京", "天津", "上海", "重庆",   "河北", "山西", "辽宁", "吉林", "黑龙江", "江苏", "浙江", "安徽",
        "福建", "江西", "山东", "河南",   "湖北", "湖南", "广东", "海南", "四川",   "贵州", "云南", "陕西",
        "甘肃", "青海", "台湾", "内蒙古", "广西", "西藏", "宁夏", "新疆", "香港",   "澳门"};
    return names;
}

bool IsMunicipality(const QString& province)
{
    return province == "北京" || province == "天津" || province == "上海" || province == "重庆";
}

// What follows a short province name in its full form.
const QStringList& ProvinceSuffixes()
{
    static const QStringList suffixes = {"壮族自治区", "回族自治区", "维吾尔自治区", "自治区", "特别行政区",
                                         "省",         "市"};
    return suffixes;
}

// The peoples named in the full names of autonomous prefectures, dropped from the short name.
const QStringList& PeopleNames()
{
    static const QStringList names = {"哈尼族", "彝族",   "傣族",   "景颇族",   "傈僳族", "壮族", "苗族",
                                      "白族",   "藏族",   "羌族",   "朝鲜族",   "土家族", "回族", "侗族",
                                      "布依族", "蒙古族", "哈萨克", "柯尔克孜", "蒙古"};
    return names;
}

// Old or county-seat names some sources still use, and the prefecture they belong to.
QString PrefectureOf(const QString& city)
{
    static const QList<std::pair<QString, QString>> aliases = {
        {"襄樊", "襄阳"},
        {"海拉尔", "呼伦贝尔"},
        {"临河", "巴彦淖尔"},
        {"集宁", "乌兰察布"},
        {"吉首", "湘西"},
        {"都匀", "黔南"},
        {"江汉（天门/仙桃/潜江）区", "江汉"},
    };
    for (const auto& [old, current] : aliases) {
        if (city == old)
            return current;
    }
    return city;
}

bool StripSuffix(QString& name, const QString& suffix)
{
    // The two-character floor keeps short names whole: "沙市" keeps 市 (2 < 1 + 2), while "伊犁哈萨克"
    // loses 哈萨克 (5 >= 3 + 2).
    if (name.size() >= suffix.size() + 2 && name.endsWith(suffix)) {
        name.chop(suffix.size());
        return true;
    }
    return false;
}

} // namespace

namespace AreaNames {

QString ShortProvince(const QString& province)
{
    const QString name = province.trimmed();
    for (const QString& shortName : Provinces()) {
        if (!name.startsWith(shortName))
            continue;
        const QString rest = name.mid(shortName.size());
        // Only a listed suffix counts. For "广西壮族自治区" the rest is "壮族自治区", which is listed, so 广西
        // is returned. Any other rest moves on to the next province, and a name that matches none
        // comes back trimmed.
        if (rest.isEmpty() || ProvinceSuffixes().contains(rest))
            return shortName;
    }
    return name;
}

QString ShortCity(const QString& city)
{
    // Called for every area line of a segment package: the kinds are made once.
    static const QStringList kinds = {"自治州", "地区", "林区", "盟", "市"};
    QString name = city.trimmed();
    const qsizetype list = name.indexOf(u'、');
    if (list >= 0)
        name.truncate(list);
    // Old names are mapped before stripping and again at the end, so both "襄樊" and "襄樊市" end as
    // 襄阳.
    name = PrefectureOf(name);
    for (const QString& kind : kinds) {
        if (StripSuffix(name, kind))
            break;
    }
    // The || stops after the first people name stripped in a pass, so passes repeat until one
    // strips nothing; "伊犁哈萨克" becomes 伊犁.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& people : PeopleNames())
            stripped = stripped || StripSuffix(name, people);
    }
    return PrefectureOf(name);
}

std::pair<QString, QString> Normalize(const QString& province, const QString& city)
{
    const QString shortProvince = ShortProvince(province);
    QString shortCity = ShortCity(city);
    if (shortCity.isEmpty() && IsMunicipality(shortProvince))
        shortCity = shortProvince;
    return {shortProvince, shortCity};
}

std::pair<QString, QString> SplitPlace(const QString& place)
{
    const QString text = place.trimmed();
    for (const QString& shortName : Provinces()) {
        if (!text.startsWith(shortName))
            continue;
        QString rest = text.mid(shortName.size());
        for (const QString& suffix : ProvinceSuffixes()) {
            if (rest.startsWith(suffix)) {
                rest = rest.mid(suffix.size());
                break;
            }
        }
        return Normalize(shortName, rest);
    }
    return {text, QString()};
}

} // namespace AreaNames
