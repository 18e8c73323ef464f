/*
 * Tests TSegmentCache, which keeps a copy of a store's rows in a file of its own and, as these
 * cases expect, gives them back only to the same key, only from an undamaged file and only while
 * the store is in the state recorded at writing. Before each case init makes a fresh temporary
 * folder holding a small store file. Each case builds a cache on that path, takes StoreState,
 * writes rows with it, then damages the copy or changes the store and checks that Read refuses.
 * Path names the copy's file, which the damage cases rewrite directly.
 */
#include "engine/TSegmentCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <utime.h>

class TestSegmentCache : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function, so replacing dir_ drops the previous folder
    // and each case starts with only the 17-byte store written here.
    void init();
    void servesWhatWasWritten();
    void notUsedWhenDamaged_data();
    void notUsedWhenDamaged();
    void notUsedOnceTheStoreChanges_data();
    void notUsedOnceTheStoreChanges();
    void noCopyOfAPlainStore();

private:
    // The store lies inside the current temporary folder, so this path is only valid after init
    // has run.
    QString StorePath() const { return dir_->filePath("hddata.db"); }
    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

const QByteArray kKey = "store key";
// The rows are 5018 bytes: an 18-character prefix and 5000 'x', and the prefix is what the
// unreadability check searches for.
const QByteArray kRows = QByteArray("rows of the store ") + QByteArray(5000, 'x');

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as failure, so a partly written file fails the setup instead of being
    // used.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestSegmentCache::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(WriteFile(StorePath(), "the store's bytes"));
}

void TestSegmentCache::servesWhatWasWritten()
{
    const TSegmentCache cache(StorePath(), kKey);
    QByteArray rows;
    // Nothing has been written yet, so a fresh cache must report no rows.
    QVERIFY(!cache.Read(rows));
    // The state is taken right before writing, while the store is unchanged, so this copy must be
    // usable.
    QVERIFY(cache.Write(kRows, cache.StoreState()));
    QVERIFY(cache.Read(rows));
    QCOMPARE(rows, kRows);
    // The rows are not readable in the file.
    QVERIFY(!ReadFile(cache.Path()).contains("rows of the store"));
    // Another key cannot read them.
    QVERIFY(!TSegmentCache(StorePath(), "another key").Read(rows));
}

void TestSegmentCache::notUsedWhenDamaged_data()
{
    QTest::addColumn<int>("at"); // the byte changed, from the start (negative: from the end)
    QTest::addColumn<bool>("truncate");
    QTest::newRow("magic") << 0 << false;
    QTest::newRow("nonce") << 6 << false;
    QTest::newRow("rows") << 2000 << false;
    QTest::newRow("seal") << -1 << false;
    QTest::newRow("cut short") << 100 << true;
}

void TestSegmentCache::notUsedWhenDamaged()
{
    QFETCH(int, at);
    QFETCH(bool, truncate);
    const TSegmentCache cache(StorePath(), kKey);
    QVERIFY(cache.Write(kRows, cache.StoreState()));
    QByteArray data = ReadFile(cache.Path());
    // Negative offsets count from the end: for "seal" at = -1 gives data.size() - 1, the last
    // byte.
    const qsizetype index = at >= 0 ? at : data.size() + at;
    // "cut short" keeps only the first 100 bytes; every other row flips bit 0x20 of one byte, so
    // that byte always differs from what was written.
    if (truncate)
        data.truncate(index);
    else
        data[index] = char(data[index] ^ 0x20);
    QVERIFY(WriteFile(cache.Path(), data));
    QByteArray rows;
    QVERIFY(!cache.Read(rows));
    // A refused read must also leave the output empty, not partly filled.
    QVERIFY(rows.isEmpty());
}

void TestSegmentCache::notUsedOnceTheStoreChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten, same size") << "rewrite";
    QTest::newRow("grown") << "grow";
    QTest::newRow("only its time") << "touch";
    QTest::newRow("replaced by another file") << "replace";
    QTest::newRow("removed") << "remove";
}

void TestSegmentCache::notUsedOnceTheStoreChanges()
{
    QFETCH(QString, change);
    const TSegmentCache cache(StorePath(), kKey);
    // The state taken before the store was read: a change after it, even while the rows are being
    // read, makes the copy stale.
    const QByteArray before = cache.StoreState();
    // The store exists here, so its state must be non-empty; otherwise every later comparison
    // against it would prove nothing.
    QVERIFY(!before.isEmpty());
    // Each change touches one property: "rewrite" keeps the 17-byte size but changes content,
    // "grow" adds one byte, "touch" changes only the modification time, "replace" swaps in a
    // different file with identical content, "remove" deletes the store.
    if (change == "rewrite") {
        QVERIFY(WriteFile(StorePath(), "THE STORE'S BYTES"));
    } else if (change == "grow") {
        QFile file(StorePath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("+");
    } else if (change == "touch") {
        // Both access and modification time are set to a fixed moment long past, so the time
        // differs from the one recorded in before.
        utimbuf times{1000000000, 1000000000};
        QCOMPARE(utime(QFile::encodeName(StorePath()).constData(), &times), 0);
    } else if (change == "replace") {
        const QString other = dir_->filePath("other.db");
        QVERIFY(WriteFile(other, "the store's bytes"));
        QVERIFY(QFile::remove(StorePath()));
        QVERIFY(QFile::rename(other, StorePath()));
    } else {
        QVERIFY(QFile::remove(StorePath()));
    }
    // Writing with the earlier state models rows read before the store changed; Write still
    // succeeds, and Read is what must refuse.
    QVERIFY(cache.Write(kRows, before));
    QByteArray rows;
    QVERIFY(!cache.Read(rows));
}

void TestSegmentCache::noCopyOfAPlainStore()
{
    // An empty key stands for a store with no key, for which Write refuses and must leave no copy
    // on disk.
    const TSegmentCache cache(StorePath(), QByteArray());
    QVERIFY(!cache.Write(kRows, cache.StoreState()));
    QVERIFY(!QFile::exists(cache.Path()));
}

QTEST_GUILESS_MAIN(TestSegmentCache)
#include "tst_segmentcache.moc"
