#pragma once

// Compresses one stream of bytes into one raw deflate stream (as a ZIP entry holds it) on several
// threads. The bytes come in blocks, in order; each block is compressed on its own with ISA-L and
// ended on a byte boundary without closing the stream, so the compressed pieces join into one stream
// that any reader inflates as usual (the way parallel gzip tools work). Memory stays bounded: Add()
// waits while too many blocks are still being compressed.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TParallelDeflater {
public:
    // `level` is ISA-L's, 0 to 3; `threads` 0 means one per processor.
    explicit TParallelDeflater(int level, int threads = 0);
    ~TParallelDeflater();
    TParallelDeflater(const TParallelDeflater&) = delete;
    TParallelDeflater& operator=(const TParallelDeflater&) = delete;

    // Compressed pieces go to `sink` in order, on the thread that adds blocks, instead of being kept
    // (Compressed() then stays empty); a sink that answers false fails the stream. Set before Add().
    void SendPiecesTo(std::function<bool(const QByteArray&)> sink) { pieceSink = std::move(sink); }

    void Add(QByteArray block);
    // An empty buffer for the next block: one whose block has been compressed, so that its memory is
    // used again, or a new one.
    QByteArray TakeBuffer();
    // Waits for every block and ends the stream; false when compression failed.
    bool Finish();

    // The stream, in pieces that follow each other.
    const std::vector<QByteArray>& Compressed() const { return compressed; }
    quint64 CompressedSize() const { return compressedSize; }
    quint32 Crc() const { return crc; }
    quint64 Size() const { return size; }

private:
    struct TJob {
        QByteArray input;
        QByteArray output;
        quint32 crc = 0;
        bool done = false;
        bool failed = false;
    };

    void Work();
    void Compress(QByteArray& levelBuffer, QByteArray& scratch, TJob& job) const;
    void CollectDone(std::unique_lock<std::mutex>& lock, size_t keep);
    void Keep(QByteArray piece);

    const int level;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<TJob>> jobs; // added, not yet collected, in order
    size_t nextToStart = 0;                 // index into `jobs` of the first job nobody took
    bool stopping = false;
    std::vector<std::thread> workers; // started with the second block
    size_t threadCount = 1;
    size_t maxInFlight = 2;

    std::vector<QByteArray> spare;
    std::function<bool(const QByteArray&)> pieceSink;
    std::vector<QByteArray> compressed;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    quint64 size = 0;
    bool failed = false;
};
