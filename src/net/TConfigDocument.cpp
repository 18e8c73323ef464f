/*
 * Turns the enciphered configuration document into a TConfigDocument. ReadSigned refuses empty
 * input and a missing or invalid signature over the deciphered bytes, then hands the body to Read.
 * Read deciphers, decodes the text and parses the first top-level XML element, whose version
 * entries fill a fresh TUpDateInfo. The system section's companion URLs are also copied into a
 * process-wide, mutex-guarded pair that KorvaneUrl and PelmiroUrl read.
 */
#include "net/TConfigDocument.h"

#include "base/BuiltinSettings.h"
#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "net/TTrustedPackage.h"
#include "net/TXMLTagParser.h"
#include "net/VersionCompare.h"
#include "net/newdes.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

namespace {

// Companion URLs shared between threads; every read and write of them holds the mutex.
struct CompanionUrls {
    QMutex mutex;
    QString korvane, pelmiro;
};

CompanionUrls& Companions()
{
    static CompanionUrls urls;
    return urls;
}

void ReadProgramEntry(const TXMLTag& entry, double local, TConfigDocument* document)
{
    const QString ver = entry.AttrValue(QStringLiteral("ver"));
    document->sInfo = entry.AttrValue(QStringLiteral("info"));
    // The info text is taken from every program entry, even one that is not newer; the rest only
    // when ver is above the local version, so ver 1.6 against local 1.5 marks a player update,
    // while 1.5 does not.
    if (ver.isEmpty() || TConfigDocument::VersionNumber(ver) <= local)
        return;
    TUpDateInfo& info = *document->UpInfo;
    info.Playercrc = TConfigDocument::CrcValue(entry.AttrValue(QStringLiteral("crc")));
    info.isplayer = true;
    // Only the exact text "1" makes the update obligatory.
    info.isforce = entry.AttrValue(QStringLiteral("force")) == QLatin1String("1");
    info.PlayerUrl = BuiltinSettings::OnOwnLocalSite(entry.TextData());
}

void ReadUpdaterEntry(const TXMLTag& entry, const QString& appDir, TUpDateInfo* info)
{
    // The working updater is only marked for replacement here; it stays in place and in use until a
    // verified newer one has been downloaded with the next program update.
    const QString updater = appDir + QStringLiteral("update");
    const QString ver = entry.AttrValue(QStringLiteral("ver"));
    // Skips when an updater exists and the entry names no version or one not newer than the
    // installed file's; a missing updater is requested whatever ver says.
    if (QFile::exists(updater) && (ver.isEmpty() || !IsNewVersion(ver, GetFileVer(updater))))
        return;
    info->isupdate = true;
    info->UpdateUrl = BuiltinSettings::OnOwnLocalSite(entry.TextData());
    info->Updatecrc = TConfigDocument::CrcValue(entry.AttrValue(QStringLiteral("crc")));
}

} // namespace

TConfigDocument TConfigDocument::ReadSigned(const QByteArray& body, const QByteArray& signature,
                                            const QByteArray& keyText, const QString& localVersion,
                                            const QString& appDir, const QString& publicKeyHex)
{
    TConfigDocument refused;
    if (body.isEmpty()) {
        refused.sError = QStringLiteral("没有收到配置文件");
        return refused;
    }
    if (signature.isEmpty()) {
        refused.sError = QStringLiteral("配置文件没有签名");
        return refused;
    }
    QByteArray source = body;
    QByteArray plain;
    newdes::DecipherStream(source, plain, keyText);
    if (!TTrustedPackage::VerifyDocument(plain, signature, publicKeyHex)) {
        refused.sError = QStringLiteral("配置文件的签名无效");
        return refused;
    }
    // Read is given the original body and key and deciphers it again itself.
    return Read(body, keyText, localVersion, appDir);
}

TConfigDocument TConfigDocument::Read(QByteArray body, const QByteArray& keyText, const QString& localVersion,
                                      const QString& appDir)
{
    TConfigDocument document;
    // Set first and cleared only once a root element exists, so each early return leaves bOk false
    // with this reason.
    document.sError = QStringLiteral("配置文件无法读取");
    if (body.isEmpty())
        return document;
    QByteArray plain;
    newdes::DecipherStream(body, plain, keyText);
    TXMLTagParser parser;
    parser.Parse(DecodeText(plain));
    if (parser.DoneCount() == 0)
        return document;
    const std::unique_ptr<TXMLTag> root = parser.TakeFirst();
    if (!root)
        return document;
    document.sError.clear();
    document.bOk = true;
    document.UpInfo = std::make_unique<TUpDateInfo>();
    const double local = VersionNumber(localVersion);
    for (const TXMLTag* section : root->TagChildren()) {
        if (section->NodeName() == QLatin1String("version")) {
            for (const TXMLTag* entry : section->TagChildren()) {
                if (entry->NodeName() == QLatin1String("brelm"))
                    ReadProgramEntry(*entry, local, &document);
                // A packaged install leaves its updater to the package manager.
                else if (entry->NodeName() == QLatin1String("update") && ProgramPlaces::SelfUpdates())
                    ReadUpdaterEntry(*entry, AddPathDelim(appDir), document.UpInfo.get());
            }
        } else if (section->NodeName() == QLatin1String("system")) {
            // Several system sections overwrite each other; the last one's URLs win, in the
            // document and in the shared pair.
            document.bSystem = true;
            document.sKorvaneUrl =
                BuiltinSettings::OnOwnLocalSite(section->ChildTagText(QStringLiteral("kvneurl")));
            document.sPelmiroUrl =
                BuiltinSettings::OnOwnLocalSite(section->ChildTagText(QStringLiteral("plmrurl")));
            QMutexLocker lock(&Companions().mutex);
            Companions().korvane = document.sKorvaneUrl;
            Companions().pelmiro = document.sPelmiroUrl;
        }
    }
    return document;
}

QString TConfigDocument::DecodeText(const QByteArray& plain)
{
    // The mark decides; a text without one is UTF-8 here (the stand-in for the system's code page).
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(plain);
    // No byte-order mark gives an empty optional, so the text is decoded as UTF-8.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(plain);
}

double TConfigDocument::VersionNumber(const QString& text)
{
    bool number = false;
    const double value = text.trimmed().toDouble(&number);
    // A text that is not one number, such as "1.5.2", gives 1.0; "1.5" gives 1.5.
    return number ? value : 1.0;
}

quint32 TConfigDocument::CrcValue(const QString& text)
{
    bool number = false;
    const qlonglong value = text.trimmed().toLongLong(&number);
    // The signed parse maps a negative value such as -1 to 0xFFFFFFFF; the unsigned parse takes
    // values above the signed range. Either way only the low 32 bits stay, so 4294967297 gives 1.
    if (number)
        return quint32(quint64(value) & 0xFFFFFFFFu);
    const qulonglong big = text.trimmed().toULongLong(&number);
    return number ? quint32(big & 0xFFFFFFFFu) : 0;
}

QString TConfigDocument::KorvaneUrl()
{
    QMutexLocker lock(&Companions().mutex);
    return Companions().korvane;
}

QString TConfigDocument::PelmiroUrl()
{
    QMutexLocker lock(&Companions().mutex);
    return Companions().pelmiro;
}
