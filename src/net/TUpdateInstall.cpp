#include "net/TUpdateInstall.h"

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "net/TTrustedPackage.h"
#include "net/VersionCompare.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <stdexcept>

#include <unistd.h>

namespace {

const QString kStaging = QStringLiteral(".update-staging");
const QString kNew = QStringLiteral(".upnew");
const QString kOld = QStringLiteral(".upold");
const QString kLock = QStringLiteral("update.lock");
// Staging folders the program leaves while it checks packages; a killed program may leave them.
const QStringList kProgramStaging = {QStringLiteral(".update-check"), QStringLiteral(".update-updater")};

// Journal lines: "R <path>" for a file that existed and is kept as <path>.upold, "N <path>" for a new one.
QStringList ReadJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TUpdateInstall::TUpdateInstall(const QString& appDir) : appDir_(AddPathDelim(QDir::cleanPath(appDir))) {}

bool TUpdateInstall::Run()
{
    Log(QStringLiteral("升级程序启动"));
    // Held while the folder is changed: a program of the folder that starts meanwhile leaves it alone.
    QLockFile lock(appDir_ + kLock);
    if (!lock.tryLock(waitMs_)) {
        Fail(QStringLiteral("另一个升级正在进行"));
        return false;
    }
    if (RecoverLocked())
        Log(QStringLiteral("上次未完成的升级已撤回"));
    if (!ReadUpLog())
        return false;
    if (!WaitForProgramEnd())
        return false;

    // The package is opened once: what is put in place is what was verified, byte for byte.
    TTrustedPackage package = TTrustedPackage::Open(appDir_ + PackageName, appDir_ + kStaging, publicKeyHex_);
    if (!package.Ok()) {
        Fail(QFileInfo::exists(appDir_ + PackageName)
                 ? QStringLiteral("升级包未通过校验：") + package.Error()
                 : QStringLiteral("找不到升级包 ") + appDir_ + PackageName);
        Finish(true);
        return false;
    }
    version_ = package.Version();
    if (!CheckProgram(package) || !Replace(package.Staging(), package.Files())) {
        Finish(true);
        return false;
    }
    ok_ = true;
    Log(QStringLiteral("已升级到版本 ") + version_);
    Finish(true);
    return true;
}

bool TUpdateInstall::ReadUpLog()
{
    QFile file(appDir_ + UpLogName);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("找不到 uplog.txt，不知道要升级哪个程序"));
        return false;
    }
    program_ = QString::fromUtf8(file.readLine()).trimmed();
    // Only a file of this folder may be named: no folder part, nothing that leads elsewhere.
    if (program_.isEmpty() || program_.contains(QLatin1Char('/')) || program_ == QLatin1String(".") ||
        program_ == QLatin1String("..") || !QFileInfo(appDir_ + program_).isFile()) {
        Fail(QStringLiteral("uplog.txt 中的程序名无效：") + program_);
        program_.clear();
        return false;
    }
    Log(QStringLiteral("要升级的程序：") + program_);
    return true;
}

bool TUpdateInstall::WaitForProgramEnd()
{
    QDeadlineTimer deadline(waitMs_);
    while (ProgramRunning(appDir_ + program_)) {
        if (deadline.hasExpired()) {
            // The program still runs: replacing it now could mix two versions; it is left alone.
            Fail(QStringLiteral("程序 %1 在规定时间内没有结束，未升级").arg(program_));
            return false;
        }
        QThread::msleep(100);
    }
    Log(QStringLiteral("程序已结束"));
    return true;
}

bool TUpdateInstall::CheckProgram(const TTrustedPackage& package)
{
    const QString current = GetFileVer(appDir_ + program_);
    // The version that counts is the new program file's own note, and it must be the one signed for.
    if (!package.Files().contains(program_)) {
        Fail(QStringLiteral("升级包中没有程序文件 %1，未升级").arg(program_));
        return false;
    }
    const QString note = GetFileVer(package.StagedPath(program_));
    if (!IsSameProgramVersion(note, version_)) {
        Fail(QStringLiteral("升级包中程序的版本 %1 与签名列表的 %2 不符，未升级").arg(note, version_));
        return false;
    }
    if (!IsNewerProgram(note, current)) {
        Fail(QStringLiteral("升级包的版本 %1 不比现有的 %2 新，未升级").arg(version_, current));
        return false;
    }
    Log(QStringLiteral("升级包已校验：版本 %1 替换 %2").arg(version_, current));
    return true;
}

bool TUpdateInstall::Replace(const QString& staging, const QStringList& files)
{
    QStringList journal;
    for (const QString& file : files) {
        const QString target = appDir_ + file;
        if (!InsideFolder(target)) {
            Fail(QStringLiteral("升级包中的文件 %1 不在程序文件夹中").arg(file));
            return false;
        }
        journal.append((QFileInfo::exists(target) || QFileInfo(target).isSymLink() ? QStringLiteral("R ")
                                                                                   : QStringLiteral("N ")) +
                       file);
    }
    QSaveFile journalFile(appDir_ + JournalName);
    if (!journalFile.open(QIODevice::WriteOnly) ||
        journalFile.write(journal.join(QLatin1Char('\n')).toUtf8()) < 0 || !journalFile.commit()) {
        Fail(QStringLiteral("无法写入升级记录（磁盘已满？）"));
        return false;
    }
    try {
        for (int i = 0; i < files.size(); ++i) {
            const QString target = appDir_ + files[i];
            const QString source = staging + QLatin1Char('/') + files[i];
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (journal[i].startsWith(QLatin1Char('R'))) {
                QFile::remove(target + kOld);
                // The old file stays reachable under a second name until the end.
                if (::link(QFile::encodeName(target).constData(),
                           QFile::encodeName(target + kOld).constData()) != 0 &&
                    !QFile::copy(target, target + kOld))
                    throw std::runtime_error("cannot keep " + target.toStdString());
            }
            // The staged file was written and synced by the trusted unpacking; one rename puts it in.
            if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
                throw std::runtime_error("cannot replace " + target.toStdString());
            Log(QStringLiteral("已替换 ") + files[i]);
            if (afterFile_)
                afterFile_(i);
        }
    } catch (const std::exception& error) {
        Fail(QStringLiteral("替换文件失败，已恢复原来的文件：") + QString::fromUtf8(error.what()));
        RollBack(journal);
        return false;
    }
    // The journal going is the moment the new version counts as in place.
    QFile::remove(appDir_ + JournalName);
    for (const QString& line : journal)
        QFile::remove(appDir_ + line.mid(2) + kOld);
    return true;
}

bool TUpdateInstall::Recover()
{
    QLockFile lock(appDir_ + kLock);
    // An updater at work holds the lock; one that was killed no longer does.
    if (!lock.tryLock(0))
        return false;
    return RecoverLocked();
}

bool TUpdateInstall::RecoverFolder(const QString& appDir)
{
    // A packaged install is the package manager's; an ordinary start writes nothing into the folder.
    if (!ProgramPlaces::SelfUpdates())
        return false;
    TUpdateInstall install(appDir);
    if (!install.LeftOver())
        return false;
    if (!install.Recover())
        return false;
    install.Log(QStringLiteral("上次未完成的升级已撤回"));
    return true;
}

bool TUpdateInstall::LeftOver() const
{
    if (QFileInfo::exists(appDir_ + JournalName) || QFileInfo::exists(appDir_ + kStaging))
        return true;
    for (const QString& staging : kProgramStaging)
        if (QFileInfo::exists(appDir_ + staging))
            return true;
    return false;
}

bool TUpdateInstall::RecoverLocked()
{
    const QStringList journal = ReadJournal(appDir_ + JournalName);
    const bool unfinished = !journal.isEmpty();
    if (unfinished)
        RollBack(journal);
    QFile::remove(appDir_ + JournalName);
    // Whatever a killed run staged goes too; a package left for the updater stays for its next run.
    QDir(appDir_ + kStaging).removeRecursively();
    for (const QString& staging : kProgramStaging)
        QDir(appDir_ + staging).removeRecursively();
    return unfinished;
}

void TUpdateInstall::RollBack(const QStringList& journal)
{
    for (const QString& line : journal) {
        const QString target = appDir_ + line.mid(2);
        if (line.size() < 3 || !InsideFolder(target))
            continue;
        const QByteArray kept = QFile::encodeName(target + kOld);
        if (line.startsWith(QLatin1Char('R'))) {
            // A kept file means the target may already be the new one; without one it was not touched.
            if (QFileInfo::exists(target + kOld) || QFileInfo(target + kOld).isSymLink())
                ::rename(kept.constData(), QFile::encodeName(target).constData());
        } else if (line.startsWith(QLatin1Char('N'))) {
            QFile::remove(target);
        }
        QFile::remove(target + kNew);
    }
    QFile::remove(appDir_ + JournalName);
}

void TUpdateInstall::Finish(bool startProgram)
{
    QDir(appDir_ + kStaging).removeRecursively();
    QFile::remove(appDir_ + PackageName);
    QFile::remove(appDir_ + UpLogName);
    if (!startProgram || !startProgram_ || program_.isEmpty())
        return;
    // Started with an argument vector, never through a shell.
    if (QProcess::startDetached(appDir_ + program_, {}, appDir_))
        Log(QStringLiteral("已重新启动 ") + program_);
    else
        Log(QStringLiteral("无法启动 ") + program_);
}

void TUpdateInstall::Fail(const QString& reason)
{
    error_ = reason;
    Log(reason);
}

void TUpdateInstall::Log(const QString& text)
{
    try {
        WriteLog(QStringLiteral("升级：") + text);
    } catch (const std::exception&) {
        // A log that cannot be written must not stop the update.
    }
}

bool TUpdateInstall::InsideFolder(const QString& path) const
{
    const QString parent = QFileInfo(path).absolutePath();
    // The folder holding the file, or the nearest one that exists, must really lie in the program folder.
    QString existing = parent;
    while (!QFileInfo::exists(existing) && existing.size() > appDir_.size())
        existing = QFileInfo(existing).absolutePath();
    const QString real = QFileInfo(existing).canonicalFilePath() + QLatin1Char('/');
    const QString root = QFileInfo(appDir_).canonicalFilePath() + QLatin1Char('/');
    return real.startsWith(root);
}
