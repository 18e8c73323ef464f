#pragma once

// What the updater program does, in a class the tests can drive. Started in the program folder after the
// program has handed over, it reads the program's name from uplog.txt, waits (bounded) until that
// program has ended, opens update.zip through the trusted path (its signed list verified, its files
// unpacked into a staging folder and hashed as they are written), refuses a package whose program file
// does not carry the listed version in its own version note or is not newer than the program it
// replaces, and replaces the folder's files: each staged file renamed over its target, the replaced
// ones kept until every file is in place so that a failure puts them back. A journal names the files
// being replaced, so an updater that is killed half-way is undone by whichever program of the folder
// starts next (the program, the updater, segdb): the folder is the old version whole or the new one
// whole. Then update.zip and uplog.txt go and the program starts again. Every step goes to logs.txt.
// Nothing is written outside the folder.

#include <QString>
#include <QStringList>

#include <functional>

class TTrustedPackage;

class TUpdateInstall {
public:
    // `appDir`: the program folder (a trailing "/" is added when missing).
    explicit TUpdateInstall(const QString& appDir);

    // The whole run. True when the new version is in place.
    bool Run();

    // Undoes a replacement that an earlier run left half done (its journal still lies in the folder) and
    // clears what it left behind. True when there was something to undo. Does nothing while an updater
    // is at work in the folder.
    bool Recover();
    // The same for a program of the folder at its start, with a line in the log when it undid something.
    static bool RecoverFolder(const QString& appDir);

    bool Ok() const { return ok_; }
    QString Error() const { return error_; }     // why the run stopped (also in the log)
    QString Program() const { return program_; } // the program named by uplog.txt, without folder
    QString Version() const { return version_; } // the version the package's list names

    // Settings for tests and callers; all have working defaults.
    void SetPublicKeyHex(const QString& key) { publicKeyHex_ = key; } // empty = the built-in setting
    void SetWaitMs(int ms) { waitMs_ = ms; }                          // how long the program may take to end
    void SetStartProgram(bool start) { startProgram_ = start; }       // start the program again at the end
    // Called after each file has been renamed into place (0-based count); a test stops a run with it.
    void SetAfterFile(std::function<void(int done)> afterFile) { afterFile_ = std::move(afterFile); }

    static constexpr const char* UpLogName = "uplog.txt";
    static constexpr const char* PackageName = "update.zip";
    static constexpr const char* JournalName = "update.journal";

private:
    bool ReadUpLog();
    bool WaitForProgramEnd();
    bool CheckProgram(const TTrustedPackage& package);
    bool LeftOver() const; // a journal or a staging folder of a cut-off run
    bool RecoverLocked();
    bool Replace(const QString& staging, const QStringList& files);
    void RollBack(const QStringList& journal);
    void Finish(bool startProgram);
    void Fail(const QString& reason);
    void Log(const QString& text);
    bool InsideFolder(const QString& path) const;

    QString appDir_;
    bool ok_ = false;
    QString error_;
    QString program_;
    QString version_;
    QString publicKeyHex_;
    int waitMs_ = 30000;
    bool startProgram_ = true;
    std::function<void(int done)> afterFile_;
};
