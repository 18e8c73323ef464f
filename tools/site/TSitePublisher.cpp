/*
 * Publishes a program version by copying each given package under soft/, signing it, and rewriting
 * the configuration document from the options plus what the current config.xml already offers.
 * Publish reads the current document first and hands it to MoveToBase when a new base address is
 * given. It then calls PlacePackage for the program and updater packages, whose addresses and
 * CRC-32 values go into the document. The finished XML is signed with one or two keys and written
 * as the signature, the plain document and its enciphered copy, in that order; the first failed
 * write stops the rest.
 */
#include "TSitePublisher.h"

#include "TPackageSigner.h"

#include "base/BuiltinSettings.h"
#include "net/Crc32.h"
#include "net/TXMLTagParser.h"
#include "net/newdes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Xml(const QString& text)
{
    return text.toHtmlEscaped(); // & < > " — enough for attribute values and element text
}

// What the current document holds that a publication may keep.
struct TKept {
    QString sUpdateVer, sUpdateCrc, sUpdateUrl, sKorvane, sPelmiro;
    QString sProgramUrl; // only to tell the base the current document was published for
};

// Returns all fields empty when the file cannot be opened or holds no root tag, so a first
// publication starts from nothing; a missing child tag leaves only its own fields empty.
TKept ReadCurrent(const QString& configXml)
{
    TKept kept;
    QFile file(configXml);
    if (!file.open(QIODevice::ReadOnly))
        return kept;
    TXMLTagParser parser;
    parser.Parse(file.readAll());
    const std::unique_ptr<TXMLTag> root = parser.TakeFirst();
    if (!root)
        return kept;
    // The program address is read only so MoveToBase can recognize the site it lay on; the new
    // document takes its program entry from the options, never from here.
    if (const TXMLTag* version = root->FindChildTag(QStringLiteral("version"))) {
        if (const TXMLTag* program = version->FindChildTag(QStringLiteral("brelm")))
            kept.sProgramUrl = program->TextData();
        if (const TXMLTag* update = version->FindChildTag(QStringLiteral("update"))) {
            kept.sUpdateVer = update->AttrValue(QStringLiteral("ver"));
            kept.sUpdateCrc = update->AttrValue(QStringLiteral("crc"));
            kept.sUpdateUrl = update->TextData();
        }
    }
    if (const TXMLTag* system = root->FindChildTag(QStringLiteral("system"))) {
        kept.sKorvane = system->ChildTagText(QStringLiteral("kvneurl"));
        kept.sPelmiro = system->ChildTagText(QStringLiteral("plmrurl"));
    }
    return kept;
}

// Appends the slash only when it is missing: "base" becomes "base/", and "base/" stays as it is.
QString WithSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

// The part of a site address before its "soft/", ending in "/"; empty when it has none.
QString SiteBaseOf(const QString& url)
{
    // lastIndexOf takes the last "/soft/", and left(soft + 1) keeps the slash before it, so
    // "x/site/soft/a.zip" gives "x/site/".
    const qsizetype soft = url.lastIndexOf(QLatin1String("/soft/"));
    return soft < 0 ? QString() : url.left(soft + 1);
}

// A new base address moves the kept addresses that lay on the old site (the built-in one, or the one
// the current document was published for) with it; addresses elsewhere stay as they are.
void MoveToBase(TKept* kept, const QString& newBase)
{
    // The candidates are tried in this order, and the first one that prefixes an address wins.
    // Empty ones are skipped, so an address without "/soft/" adds no candidate. Example: old base
    // "A/" and new base "B/" turn "A/soft/u.zip" into "B/soft/u.zip".
    const QStringList oldBases = {WithSlash(BuiltinSettings::Value(Builtin::ServiceUrl)),
                                  SiteBaseOf(kept->sProgramUrl), SiteBaseOf(kept->sUpdateUrl)};
    for (QString* url : {&kept->sUpdateUrl, &kept->sKorvane, &kept->sPelmiro}) {
        for (const QString& old : oldBases) {
            if (!old.isEmpty() && url->startsWith(old)) {
                *url = newBase + url->mid(old.size());
                break;
            }
        }
    }
}

} // namespace

QString TSitePublisher::DefaultKeyFile()
{
    return TSiteFolder::DefaultKeyFile();
}

bool TSitePublisher::Sign(const QString& package, const QString& version, const QString& keyFile,
                          QString* error)
{
    return TPackageSigner::SignZip(package, version, keyFile.isEmpty() ? DefaultKeyFile() : keyFile, error);
}

bool TSitePublisher::PlacePackage(const QString& package, const QString& version,
                                  const TPublishOptions& options, QString* url, quint32* crc,
                                  QString* error) const
{
    const QString name = QFileInfo(package).fileName();
    const QString target = folder_.SoftDir() + QLatin1Char('/') + name;
    // When the package already is the target under soft/, copying is skipped, since removing the
    // target first would delete the source itself.
    if (QFileInfo(package).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an older target is removed first.
        QFile::remove(target);
        if (!QFile::copy(package, target)) {
            *error = QStringLiteral("cannot copy %1 to %2").arg(package, target);
            return false;
        }
    }
    // The copy is signed, and the CRC below is taken afterwards, so it covers the signed file as
    // served.
    if (!Sign(target, version, options.sKeyFile, error))
        return false;
    QString base =
        options.sBaseUrl.isEmpty() ? BuiltinSettings::Value(Builtin::ServiceUrl) : options.sBaseUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    *url = base + QStringLiteral("soft/") + name;
    *crc = GetFileCrc(target);
    return true;
}

bool TSitePublisher::Publish(const TPublishOptions& options, QString* error) const
{
    if (options.sVersion.isEmpty()) {
        *error = QStringLiteral("publish needs --version");
        return false;
    }
    if (!folder_.EnsureDefaults(error))
        return false;
    // The kept entries come from the previous document and are overridden below only by options
    // that are set.
    TKept kept = ReadCurrent(folder_.ConfigXml());
    if (!options.sBaseUrl.isEmpty())
        MoveToBase(&kept, WithSlash(options.sBaseUrl));
    QString playerUrl;
    // Without a program package, the program entry carries an empty address and CRC 0.
    quint32 playerCrc = 0;
    if (!options.sPackage.isEmpty() &&
        !PlacePackage(options.sPackage, options.sVersion, options, &playerUrl, &playerCrc, error))
        return false;
    if (!options.sUpdater.isEmpty()) {
        // An updater given without a version is offered as 1.0.0.0.
        const QString updaterVersion =
            options.sUpdaterVersion.isEmpty() ? QStringLiteral("1.0.0.0") : options.sUpdaterVersion;
        quint32 updaterCrc = 0;
        // The updater's new address goes straight into kept, replacing whatever MoveToBase had
        // moved.
        if (!PlacePackage(options.sUpdater, updaterVersion, options, &kept.sUpdateUrl, &updaterCrc, error))
            return false;
        kept.sUpdateVer = updaterVersion;
        kept.sUpdateCrc = QString::number(updaterCrc);
    }
    if (!options.sKorvaneUrl.isEmpty())
        kept.sKorvane = options.sKorvaneUrl;
    if (!options.sPelmiroUrl.isEmpty())
        kept.sPelmiro = options.sPelmiroUrl;

    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <version>\n");
    // Every value passes through Xml, so a quote or angle bracket in the status text cannot break
    // its attribute.
    xml += QStringLiteral("    <brelm ver=\"%1\" info=\"%2\" crc=\"%3\" force=\"%4\">%5</brelm>\n")
               .arg(Xml(options.sVersion), Xml(options.sInfo), QString::number(playerCrc),
                    options.bForce ? QStringLiteral("1") : QStringLiteral("0"), Xml(playerUrl));
    // The update entry is written only when an address exists, either from this run or kept from
    // before.
    if (!kept.sUpdateUrl.isEmpty())
        xml += QStringLiteral("    <update ver=\"%1\" crc=\"%2\">%3</update>\n")
                   .arg(Xml(kept.sUpdateVer), Xml(kept.sUpdateCrc), Xml(kept.sUpdateUrl));
    xml += QStringLiteral("  </version>\n  <system>\n    <kvneurl>%1</kvneurl>\n    <plmrurl>%2</plmrurl>\n"
                          "  </system>\n</config>\n")
               .arg(Xml(kept.sKorvane), Xml(kept.sPelmiro));
    const QByteArray plain = xml.toUtf8();
    // The program takes no document without a signature under its vendor key; while a vendor moves to a
    // new key both sign, so programs carrying either key read the same document.
    QStringList keys{options.sKeyFile.isEmpty() ? DefaultKeyFile() : options.sKeyFile};
    if (!options.sAlsoKeyFile.isEmpty())
        keys.append(options.sAlsoKeyFile);
    // An empty signature counts as failure, with error passed through to SignDocument.
    const QByteArray signature = TPackageSigner::SignDocument(plain, keys, error);
    if (signature.isEmpty())
        return false;
    // The signature covers the plain UTF-8 bytes, which go unchanged to config.xml and, enciphered
    // with the built-in config key, to config.txt.
    return TSiteFolder::WriteWhole(folder_.ConfigSig(), signature, error) &&
           TSiteFolder::WriteWhole(folder_.ConfigXml(), plain, error) &&
           TSiteFolder::WriteWhole(
               folder_.ConfigTxt(),
               newdes::EncipherStream(plain, BuiltinSettings::Value(Builtin::ConfigKey).toUtf8()), error);
}
