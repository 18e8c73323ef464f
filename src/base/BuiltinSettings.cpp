#include "base/BuiltinSettings.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QtGlobal>

#include <unistd.h>

// The build passes the vendor's public key (see src/CMakeLists.txt); without one no package verifies.
#ifndef VORKA_VENDOR_PUBLIC_KEY_HEX
#define VORKA_VENDOR_PUBLIC_KEY_HEX ""
#endif

namespace {

struct Entry {
    Builtin setting;
    const char* name;
    const char* value;
};

// The one table of built-in values.
constexpr Entry kEntries[] = {
    // Both are the local site of the user who runs the program (LocalSiteUrl).
    {Builtin::ServiceUrl, "SERVICE_URL", nullptr},
    {Builtin::CompanionUrl, "COMPANION_URL", nullptr},
    {Builtin::ChatUrl, "CHAT_URL", "http://wpa.qq.com/"},
    {Builtin::ConfigKey, "CONFIG_KEY", "kw7Pz3qLm"},
    {Builtin::FeedbackKey, "FEEDBACK_KEY", "fb3Qx8Tn"},
    {Builtin::StoreKey, "STORE_KEY", "vk-seg-2f8c61d9e0a4"},
    {Builtin::AdminContact, "ADMIN_CONTACT", "400-820-1860"},
    {Builtin::VendorPublicKey, "VENDOR_PUBLIC_KEY", VORKA_VENDOR_PUBLIC_KEY_HEX},
    {Builtin::AppDir, "APP_DIR", ""},
    {Builtin::ProgramDir, "PROGRAM_DIR", ""},
};

const Entry& EntryOf(Builtin setting)
{
    for (const Entry& entry : kEntries) {
        if (entry.setting == setting)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace

namespace BuiltinSettings {

QString EnvName(Builtin setting)
{
    return QStringLiteral("VORKA_") + QLatin1String(EntryOf(setting).name);
}

QString DefaultValue(Builtin setting)
{
    const char* value = EntryOf(setting).value;
    return value ? QString::fromUtf8(value) : LocalSiteUrl();
}

quint16 LocalSitePort()
{
    // Two users of one machine never share a site: each has a port of their own.
    return quint16(20000 + ::getuid() % 40000);
}

QString LocalSiteUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(LocalSitePort());
}

QString OnOwnLocalSite(const QString& address)
{
    static const QRegularExpression shared(
        QStringLiteral("^(\\s*http://(?:127\\.0\\.0\\.1|localhost)):18086(?=/|$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString own = address;
    own.replace(shared, QStringLiteral("\\1:%1").arg(LocalSitePort()));
    return own;
}

QString Value(Builtin setting)
{
    const QByteArray env = qgetenv(EnvName(setting).toLatin1().constData());
    if (!env.isNull())
        return QString::fromUtf8(env);
    return DefaultValue(setting);
}

} // namespace BuiltinSettings
