#pragma once

// What the updater program does, in a class the tests can drive. Started in the program folder after the
// program has handed over, it reads the program's name from uplog.txt, waits (bounded) until that
// program has ended, checks update.zip against its signed file list, refuses a version that is not newer
// than the program it replaces, and replaces the folder's files: each one written beside its target and
// renamed over it, the replaced ones kept until every file is in place so that a failure puts them
// back. A journal names the files being replaced, so an updater that is killed half-way is undone by the
// next start: the folder is the old version whole or the new one whole. Then update.zip and uplog.txt go
// and the program starts again. Every step goes to logs.txt. Nothing is written outside the folder.

#include <QString>
#include <QStringList>

#include <functional>

class TUpdateInstall {
public:
    // `appDir`: the program folder (a trailing "/" is added when missing).
    explicit TUpdateInstall(const QString& appDir);

    // The whole run. True when the new version is in place.
    bool Run();

    // Undoes a replacement that an earlier run left half done (its journal still lies in the folder) and
    // clears what it left behind. True when there was something to undo.
    bool Recover();

    bool bOk = false;
    QString sError;   // why the run stopped (also in the log)
    QString sProgram; // the program named by uplog.txt, without folder
    QString sVersion; // the version the package's list names

    // Settings for tests and callers; all have working defaults.
    QString sPublicKeyHex;     // vendor key; empty = the built-in setting
    int iWaitMs = 30000;       // how long the program may take to end
    bool bStartProgram = true; // start the program again at the end
    // Called after each file has been renamed into place (0-based count); a test stops a run with it.
    std::function<void(int done)> AfterFile;

    static constexpr const char* UpLogName = "uplog.txt";
    static constexpr const char* PackageName = "update.zip";
    static constexpr const char* JournalName = "update.journal";

private:
    bool ReadUpLog();
    bool WaitForProgramEnd();
    bool CheckPackage(const QString& copy);
    bool Stage(const QString& copy, const QString& staging, QStringList* files);
    bool Replace(const QString& staging, const QStringList& files);
    void RollBack(const QStringList& journal);
    void Finish(bool startProgram);
    void Fail(const QString& reason);
    void Log(const QString& text);
    bool InsideFolder(const QString& path) const;

    QString appDir_;
};
