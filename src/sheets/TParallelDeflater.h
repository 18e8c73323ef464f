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
    void SendPiecesTo(std::function<bool(const QByteArray&)> sink) { pieceSink_ = std::move(sink); }

    void Add(QByteArray block);
    // An empty buffer for the next block: one whose block has been compressed, so that its memory is
    // used again, or a new one.
    QByteArray TakeBuffer();
    // Waits for every block and ends the stream; false when compression failed.
    bool Finish();

    // The stream, in pieces that follow each other.
    const std::vector<QByteArray>& Compressed() const { return compressed_; }
    quint64 CompressedSize() const { return compressedSize_; }
    quint32 Crc() const { return crc_; }
    quint64 Size() const { return size_; }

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

    const int level_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<TJob>> jobs_; // added, not yet collected, in order
    size_t nextToStart_ = 0;                 // index into `jobs_` of the first job nobody took
    bool stopping_ = false;
    std::vector<std::thread> workers_; // started with the second block
    size_t threadCount_ = 1;
    size_t maxInFlight_ = 2;

    std::vector<QByteArray> spare_;
    std::function<bool(const QByteArray&)> pieceSink_;
    std::vector<QByteArray> compressed_;
    quint64 compressedSize_ = 0;
    quint32 crc_ = 0;
    quint64 size_ = 0;
    bool failed_ = false;
};
