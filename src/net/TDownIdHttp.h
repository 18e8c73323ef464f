#pragma once

// Downloads one file over plain HTTP to a given path, reports the percentage of the transfer as its
// position, and as asked checks the file's CRC-32, unpacks it when it is a ZIP archive and starts the
// program it brings. A package is unpacked only when its signed file list verifies under the vendor key
// and every file matches it; a program is started only when it is one of the files so verified and
// unpacked by this download, with an argument vector, never through a shell.

#include "base/TWorkerThread.h"
#include "base/TProgressSignals.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TDownIdHttp : public TWorkerThread {
    Q_OBJECT
public:
    // `SaveDir` is the full path of the file to write. `bUnZip`: 0 decide by the extension, 1 keep the
    // file as it is, 2 unpack it into its folder and delete it.
    TDownIdHttp(TProgressPoster progress, const QString& strurl, const QString& SaveDir, bool BRef,
                quint32 CrcCode, qint8 bUnZip, bool bExec, const QString& runpara);

    // 0 not done, 1 the reference text held a URL (and the download then failed), 2 done, -1 rejected
    // (the reference is no URL, the CRC-32 differs, or the package fails its signed list).
    qint8 iStat = 0;
    QString Error() const { return error_; } // why it did not end done, for the log
    // Vendor key for the signed list; empty = the built-in setting.
    void SetPublicKeyHex(const QString& key) { publicKeyHex_ = key; }

    // The file written; after a program start, the program's path.
    QString FilePath() const { return SavePath_; }

    // received × 100 / total, rounded to the nearest integer, a half to the even neighbour.
    static int Percent(qint64 received, qint64 total);

protected:
    void Execute() override;

private:
    // GET `url` into `body`; false (with Error()) on any failure, an error status included.
    bool Get(const QString& url, QByteArray* body, bool reportProgress);
    bool Save(const QByteArray& body);
    bool Unpack(QStringList* files);
    bool StartProgram(const QStringList& files);
    void Transferred(qint64 total, qint64 received);
    static int TransferInfo(void* self, qint64 total, qint64 received, qint64, qint64);

    QString _strurl;
    QString SavePath_;
    qint8 _bUnZip;
    bool _bExec;
    bool BRef_;
    quint32 CrcCode_;
    qint64 iallsize = 0;
    TProgressPoster progress_;
    QString _runpara;
    int lastPercent_ = -1;
    QString error_;
    QString publicKeyHex_;
};
