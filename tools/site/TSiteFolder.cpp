#include "TSiteFolder.h"

#include "TPackageSigner.h"

#include "base/BuiltinSettings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

bool WriteNew(const QString& path, const QByteArray& content, QString* error)
{
    return QFile::exists(path) || TSiteFolder::WriteWhole(path, content, error);
}

} // namespace

TSiteFolder::TSiteFolder(const QString& root) : root_(QDir::cleanPath(QDir(root).absolutePath())) {}

QString TSiteFolder::DataHome()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    return dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome;
}

QString TSiteFolder::DefaultKeyFile()
{
    return DataHome() + QStringLiteral("/vorka/vendor-key/ed25519.key");
}

QString TSiteFolder::DefaultRoot()
{
    return DataHome() + QStringLiteral("/vorka/site");
}

bool TSiteFolder::WriteWhole(const QString& path, const QByteArray& content, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray TSiteFolder::DefaultConfigXml()
{
    // Version 1.5 is the program's own: no update is offered, and its info text fills the status bar.
    // The Korvane and Pelmiro packages lie below soft/ like the other companions' (set-up puts sample
    // ones there).
    QString base = BuiltinSettings::Value(Builtin::ServiceUrl);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QByteArray soft = (base + QStringLiteral("soft/")).toUtf8();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<config>\n"
           "  <version>\n"
           "    <brelm ver=\"1.5\" info=\"本地服务已连接，欢迎使用号码归属地查询\" crc=\"0\" "
           "force=\"0\"></brelm>\n"
           "  </version>\n"
           "  <system>\n"
           "    <kvneurl>" +
           soft + "kvne.zip</kvneurl>\n    <plmrurl>" + soft +
           "plmr.zip</plmrurl>\n"
           "  </system>\n"
           "</config>\n";
}

bool TSiteFolder::EnsureDefaults(QString* error) const
{
    if (!QDir().mkpath(SoftDir() + QStringLiteral("/kwep"))) {
        *error = QStringLiteral("cannot make the site folder %1").arg(root_);
        return false;
    }
    // Telephone | QQ | company | contact person | note; the telephone is the administrator contact.
    const QByteArray contacts =
        "# CODE=telephone|QQ|company|contact person|note (quote a field that holds a blank)\n"
        "vask=" +
        BuiltinSettings::Value(Builtin::AdminContact).toUtf8() + "|800018086|塔布洛软件|客服中心|vorka\n";
    if (!WriteNew(ConfigXml(), DefaultConfigXml(), error) || !WriteNew(ContactsFile(), contacts, error))
        return false;
    // Without a vendor key here the document stays unsigned: the program then refuses it, and the
    // vendor publishes one signed with --key.
    QFile document(ConfigXml());
    if (QFile::exists(ConfigSig()) || !QFile::exists(DefaultKeyFile()) || !document.open(QIODevice::ReadOnly))
        return true;
    QString ignored;
    const QByteArray signature =
        TPackageSigner::SignDocument(document.readAll(), {DefaultKeyFile()}, &ignored);
    return signature.isEmpty() || WriteNew(ConfigSig(), signature, error);
}

QMap<QString, QByteArray> TSiteFolder::ParseContacts(const QByteArray& text)
{
    QMap<QString, QByteArray> contacts;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf('=');
        if (line.startsWith('#') || equals <= 0)
            continue;
        contacts.insert(QString::fromUtf8(line.left(equals).trimmed()), line.mid(equals + 1));
    }
    return contacts;
}
