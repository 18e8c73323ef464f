// segdb: builds the segment store Data/hddata.db from the public segment data, refreshes a store from a
// user's phone.dat or CSV file, and tells what a store holds.

#include "SegmentSources.h"
#include "TSegmentStore.h"

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "base/TCommandLine.h"
#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"
#include "jobs/TLoadMob.h"
#include "net/TUpdateInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int kShownBadLines = 20;

void Print(const QString& text)
{
    std::cout << text.toStdString() << '\n';
}

// Store errors carry carriage returns between their parts; on a terminal each part gets its own line.
void PrintError(const QString& text)
{
    QString shown = text;
    shown.replace('\r', QStringLiteral("\n  "));
    std::cerr << "segdb: " << shown.toStdString() << '\n';
}

// The store that build and import write when no file is named: the program folder's store, or for a
// packaged install, whose shipped store is read-only, the user's own one that the programs then use.
QString DefaultStore()
{
    const QString name = QString::fromLatin1(TDataManager::kStoreName);
    return ProgramPlaces::Packaged() ? ProgramPlaces::UserStorePath(name)
                                     : ProgramPlaces::ShippedStorePath(name);
}

QString UsageText()
{
    return QStringLiteral(
               "Usage: segdb COMMAND [OPTION]... [FILE]\n"
               "Builds, refreshes and inspects vorka's encrypted segment store.\n"
               "\n"
               "  segdb build --mobile mobilephones.data --geo geocodes.bson --carrier carrier.bson\n"
               "              [--out FILE] make a store from the public segment sources\n"
               "  segdb info FILE          print the rows and segments a store holds\n"
               "  segdb segments FILE      print every segment number, one a line\n"
               "  segdb import FILE [--store FILE]\n"
               "                           refresh a store from a phone.dat file or a UTF-8 CSV file of\n"
               "                           number,province,city,card: each segment in FILE replaces its "
               "rows\n"
               "  segdb -h, --help         print this help\n"
               "  segdb --version          print the version\n"
               "\n"
               "The default store is %1.\n"
               "Installed from a package, the shipped store is read-only: import then starts from a copy of "
               "it\n"
               "in ${XDG_DATA_HOME:-~/.local/share}/vorka/, which vorka and vorka-batch use from then on.\n")
        .arg(DefaultStore());
}

// What each command takes: its options (each with a value) and how many files.
struct TCommand {
    QStringList options;
    QStringList needed; // options that must be given
    qsizetype files = 0;
};

const std::map<QString, TCommand>& Commands()
{
    static const std::map<QString, TCommand> commands = {
        {QStringLiteral("build"), TCommand{QStringList{"mobile", "geo", "carrier", "out"},
                                           QStringList{"mobile", "geo", "carrier"}, 0}},
        {QStringLiteral("info"), TCommand{QStringList(), QStringList(), 1}},
        {QStringLiteral("segments"), TCommand{QStringList(), QStringList(), 1}},
        {QStringLiteral("import"), TCommand{QStringList{"store"}, QStringList(), 1}},
    };
    return commands;
}

// Why the arguments after a known command do not fit it; empty when they do.
QString Mismatch(const QString& command, const TCommand& wanted, const QCommandLineParser& parser)
{
    for (const QString& name : wanted.needed) {
        if (!parser.isSet(name))
            return QStringLiteral("%1 needs --%2").arg(command, name);
    }
    const qsizetype files = parser.positionalArguments().size() - 1;
    if (files != wanted.files)
        return QStringLiteral("%1 takes %2 file(s), not %3").arg(command).arg(wanted.files).arg(files);
    return {};
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ESourceError(("cannot read " + path + ": " + file.errorString()).toStdString());
    return file.readAll();
}

std::string UnknownLayout(const QString& source)
{
    return (source +
            " has a binary layout that segdb does not know, or is a damaged phone.dat file, so nothing "
            "was imported. segdb reads "
            "phone.dat files (a 4-character version, the offset of the index, records "
            "\"province|city|zip|area code\" each ending in a zero byte, then 9-byte index entries: "
            "segment, record offset, card type 1-6; numbers little-endian) and UTF-8 CSV files of "
            "number,province,city,card; the README tells more.")
        .toStdString();
}

void PrintCounts(TSegmentStore& store, bool perPrefix)
{
    Print(QStringLiteral("rows: %1").arg(store.Rows()));
    Print(QStringLiteral("segments: %1").arg(store.Segments()));
    if (!perPrefix)
        return;
    Print("segments per prefix:");
    for (const auto& [prefix, count] : store.SegmentsPerPrefix())
        Print(QStringLiteral("  %1: %2").arg(prefix).arg(count));
}

// Makes the store's derived copy of its rows now, as the first load would, so that the first run after
// a build or an import is as quick as every later one. Without it only that first run is slower.
void MakeDerivedCopy(const QString& path)
{
    QString error;
    try {
        const std::unique_ptr<TDataManager> store =
            TDataManager::OpenFile(path, TDataManager::StoreKeyLength());
        if (TLoadMob::WriteCopy(store.get(), error))
            return;
    } catch (const ESQLiteException& failure) {
        error = TDataManager::StoreFailure(failure, path);
    }
    PrintError("the quick-start copy of the store's rows was not made (the first run makes it): " + error);
}

int Build(const std::map<QString, QString>& options)
{
    const QString out = options.count("out") ? options.at("out") : DefaultStore();

    int unreadable = 0;
    const TSegmentMap older =
        SegmentSources::ReadMobileAreaData(SegmentSources::ReadGzip(options.at("mobile")), unreadable);
    const TSegmentMap newer =
        SegmentSources::ReadGeoCarrier(ReadFile(options.at("geo")), ReadFile(options.at("carrier")));

    // The newer source wins per segment; where it names no carrier, the older one's stays.
    TSegmentMap merged = older;
    int fromNewer = 0;
    for (const auto& [number, record] : newer) {
        TSegmentRecord& target = merged[number];
        const QString olderCard = target.card;
        target = record;
        if (target.card.isEmpty())
            target.card = olderCard;
        ++fromNewer;
    }
    std::vector<TSegmentRecord> records;
    records.reserve(merged.size());
    for (auto& [number, record] : merged)
        records.push_back(std::move(record));

    Print(QStringLiteral("older source %1: %2 segments, %3 unreadable lines")
              .arg(options.at("mobile"))
              .arg(older.size())
              .arg(unreadable));
    Print(QStringLiteral("newer source %1 + %2: %3 segments")
              .arg(options.at("geo"), options.at("carrier"))
              .arg(newer.size()));
    Print(QStringLiteral("merged: %1 segments, %2 from the newer source, %3 only in the older")
              .arg(records.size())
              .arg(fromNewer)
              .arg(qsizetype(records.size()) - fromNewer));

    // Written beside the target and renamed over it, so a failed build never leaves half a store.
    if (!QDir().mkpath(QFileInfo(out).absolutePath()))
        throw EStoreError(("cannot create the folder of " + out).toStdString());
    const QString temporary = out + ".tmp";
    QFile::remove(temporary);
    {
        TSegmentStore store(temporary, true);
        store.Write(records, false);
        if (store.Rows() != qint64(records.size())) {
            QFile::remove(temporary);
            throw EStoreError(("the store " + temporary + " did not take every segment").toStdString());
        }
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(out).constData()) != 0) {
        QFile::remove(temporary);
        throw EStoreError(("cannot replace " + out).toStdString());
    }
    {
        TSegmentStore store(out, false);
        Print("store: " + out);
        PrintCounts(store, true);
    }
    MakeDerivedCopy(out);
    return 0;
}

int Info(const QStringList& positional)
{
    TSegmentStore store(positional[0], false);
    PrintCounts(store, false);
    return 0;
}

int ListSegments(const QStringList& positional)
{
    TSegmentStore store(positional[0], false);
    QByteArray out;
    for (const QString& number : store.SegmentNumbers())
        out += number.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

// The first import into a packaged install's user store starts from the shipped store, so the segments
// the file does not name stay as shipped. Copied beside the target, then renamed into place.
void SeedUserStore(const QString& target)
{
    const QString shipped = ProgramPlaces::ShippedStorePath(QString::fromLatin1(TDataManager::kStoreName));
    if (!ProgramPlaces::Packaged() || QFileInfo::exists(target) || !QFileInfo(shipped).isFile())
        return;
    const QString temporary = target + ".tmp";
    QFile::remove(temporary);
    if (!QFile::copy(shipped, temporary) ||
        !QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner) ||
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        throw EStoreError(("cannot copy the shipped store " + shipped + " to " + target).toStdString());
    }
    Print("copied the shipped store " + shipped + " to " + target);
}

int Import(const QStringList& positional, const std::map<QString, QString>& options)
{
    const QString source = positional[0];
    const QString target = options.count("store") ? options.at("store") : DefaultStore();
    const QByteArray data = ReadFile(source);
    const bool phoneDat = SegmentSources::LooksLikePhoneDat(data);
    // A binary file of another layout would otherwise be read as CSV, a bad line for every line break; so
    // would a phone.dat whose index offset is wrong: bytes 4 to 7 then still hold a zero byte, where a CSV
    // line holds digits.
    if (!phoneDat && (SegmentSources::LooksBinary(data) || data.mid(4, 4).contains('\0')))
        throw ESourceError(UnknownLayout(source));
    const TSegmentFile file = phoneDat ? SegmentSources::ReadPhoneDat(data) : SegmentSources::ReadCsv(data);
    if (phoneDat && file.records.empty() && !file.badLines.empty())
        throw ESourceError(UnknownLayout(source));

    Print(QStringLiteral("%1 (%2): %3 segments, %4 bad lines")
              .arg(source, phoneDat ? "phone.dat" : "CSV")
              .arg(file.records.size())
              .arg(file.badLines.size()));
    for (size_t i = 0; i < file.badLines.size() && i < size_t(kShownBadLines); ++i)
        PrintError("bad " + file.badLines[i]);
    if (file.badLines.size() > size_t(kShownBadLines))
        PrintError(QStringLiteral("... and %1 more bad lines").arg(file.badLines.size() - kShownBadLines));
    if (file.records.empty()) {
        PrintError("nothing to import; the store is unchanged");
        return 1;
    }

    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw EStoreError(("cannot create the folder of " + target).toStdString());
    SeedUserStore(target);
    {
        TSegmentStore store(target, true);
        store.Write(file.records, true);
        Print(QStringLiteral("imported %1 segments into %2").arg(file.records.size()).arg(target));
        PrintCounts(store, false);
    }
    MakeDerivedCopy(target);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // An update of the program folder that was cut off half-way is undone before the store is used.
    TUpdateInstall::RecoverFolder(GetAppPath());
    const QStringList arguments = TCommandLine::Arguments(argc, argv);
    const QString command = arguments.value(1);
    const auto known = Commands().find(command);
    QList<QCommandLineOption> declared;
    if (known != Commands().end()) {
        for (const QString& name : known->second.options)
            declared.append(QCommandLineOption(name, QString(), name.toUpper()));
    }
    TCommandLine line(QStringLiteral("segdb"), UsageText(), declared);
    if (const std::optional<int> status = line.Parse(arguments))
        return *status;
    if (known == Commands().end())
        return line.Fail(command.isEmpty() ? QStringLiteral("no command given")
                                           : QStringLiteral("unknown command %1").arg(command));
    const QString mismatch = Mismatch(command, known->second, line.Parser());
    if (!mismatch.isEmpty())
        return line.Fail(mismatch);
    const QStringList positional = line.Parser().positionalArguments().mid(1);
    std::map<QString, QString> options;
    for (const QString& name : known->second.options) {
        if (line.Parser().isSet(name))
            options[name] = line.Parser().value(name);
    }
    try {
        if (command == "build")
            return Build(options);
        if (command == "info")
            return Info(positional);
        if (command == "segments")
            return ListSegments(positional);
        return Import(positional, options);
    } catch (const std::exception& error) {
        PrintError(QString::fromStdString(error.what()));
        return 1;
    }
}
