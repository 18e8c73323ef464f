#include "sheets/TParallelDeflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>

TParallelDeflater::TParallelDeflater(int level, int threads) : level_(level)
{
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    threadCount_ = size_t(threads);
    maxInFlight_ = threadCount_ * 2;
}

TParallelDeflater::~TParallelDeflater()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void TParallelDeflater::Add(QByteArray block)
{
    if (block.isEmpty())
        return;
    auto job = std::make_unique<TJob>();
    job->input = std::move(block);
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    // The threads start with the second block: a stream of one block (most sheets) is compressed in
    // Finish() on this thread, without paying for threads that would compress nothing else.
    if (workers_.empty() && jobs_.size() > 1)
        for (size_t i = 0; i < threadCount_; ++i)
            workers_.emplace_back([this] { Work(); });
    changed_.notify_all();
    CollectDone(lock, maxInFlight_);
}

QByteArray TParallelDeflater::TakeBuffer()
{
    std::lock_guard lock(mutex_);
    if (spare_.empty())
        return QByteArray();
    QByteArray buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

bool TParallelDeflater::Finish()
{
    if (workers_.empty() && !jobs_.empty()) {
        TJob& job = *jobs_[nextToStart_++];
        QByteArray levelBuffer, scratch;
        try {
            Compress(levelBuffer, scratch, job);
        } catch (...) { // out of memory: the stream is reported broken, not the program ended
            job.failed = true;
        }
        job.done = true;
    }
    {
        std::unique_lock lock(mutex_);
        CollectDone(lock, 0);
    }
    spare_.clear();
    // The pieces end on byte boundaries but none is marked last: an empty final block ends the stream
    // (fixed codes: the last-block bit, the block type, the end-of-block code, padding).
    static const char kLastEmptyBlock[] = {'\x03', '\x00'};
    Keep(QByteArray(kLastEmptyBlock, qsizetype(sizeof kLastEmptyBlock)));
    return !failed_;
}

void TParallelDeflater::Keep(QByteArray piece)
{
    compressedSize_ += quint64(piece.size());
    if (!pieceSink_)
        compressed_.push_back(std::move(piece));
    else if (!failed_ && !pieceSink_(piece))
        failed_ = true;
}

void TParallelDeflater::CollectDone(std::unique_lock<std::mutex>& lock, size_t keep)
{
    for (;;) {
        while (!jobs_.empty() && jobs_.front()->done) {
            const std::unique_ptr<TJob> job = std::move(jobs_.front());
            jobs_.pop_front();
            --nextToStart_;
            failed_ = failed_ || job->failed;
            Keep(std::move(job->output));
            crc_ = quint32(crc32_combine(crc_, job->crc, z_off_t(job->input.size())));
            size_ += quint64(job->input.size());
            if (spare_.size() < 2) {
                job->input.truncate(0); // keeps its memory
                spare_.push_back(std::move(job->input));
            }
        }
        if (jobs_.size() <= keep)
            return;
        changed_.wait(lock);
    }
}

void TParallelDeflater::Work()
{
    QByteArray levelBuffer;
    QByteArray scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || nextToStart_ < jobs_.size(); });
        if (nextToStart_ >= jobs_.size())
            break;
        TJob& job = *jobs_[nextToStart_++];
        lock.unlock();
        try {
            Compress(levelBuffer, scratch, job);
        } catch (...) { // out of memory: the stream is reported broken, not the program ended
            job.failed = true;
        }
        lock.lock();
        job.done = true;
        changed_.notify_all();
    }
}

void TParallelDeflater::Compress(QByteArray& levelBuffer, QByteArray& scratch, TJob& job) const
{
    static const quint32 kLevelBufferSizes[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                                ISAL_DEF_LVL3_DEFAULT};
    const int isalLevel = std::clamp(level_, 0, 3);
    if (levelBuffer.size() < qsizetype(kLevelBufferSizes[isalLevel]))
        levelBuffer.resize(qsizetype(kLevelBufferSizes[isalLevel]));
    const auto* input = reinterpret_cast<const uint8_t*>(job.input.constData());
    const auto inputSize = quint32(job.input.size());
    job.crc = crc32_gzip_refl(0, input, inputSize);
    // A block that does not compress is stored: its size plus a few bytes per 64 KiB. The room for that
    // is the thread's own; the piece kept holds only what was written, as a whole sheet's pieces stay
    // until the copy is assembled.
    const qsizetype room = qsizetype(inputSize) + qsizetype(inputSize / 8192) + 1024;
    if (scratch.size() < room)
        scratch.resize(room);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = quint32(isalLevel);
    stream.level_buf = reinterpret_cast<uint8_t*>(levelBuffer.data());
    stream.level_buf_size = quint32(levelBuffer.size());
    stream.flush = FULL_FLUSH; // byte-aligned, and not the last block of the stream
    stream.end_of_stream = 0;
    stream.next_in = const_cast<uint8_t*>(input);
    stream.avail_in = inputSize;
    stream.next_out = reinterpret_cast<uint8_t*>(scratch.data());
    stream.avail_out = quint32(scratch.size());
    if (isal_deflate_stateless(&stream) != COMP_OK) {
        job.failed = true;
        return;
    }
    job.output = QByteArray(scratch.constData(), qsizetype(stream.total_out));
}
