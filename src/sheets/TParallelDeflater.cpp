#include "sheets/TParallelDeflater.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr qsizetype kWindow = 32 * 1024;

}  // namespace

TParallelDeflater::TParallelDeflater(int level, int threads) : level(level)
{
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    maxInFlight = size_t(threads) * 2;
    crc = quint32(crc32(0, nullptr, 0));
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([this] { Work(); });
}

TParallelDeflater::~TParallelDeflater()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void TParallelDeflater::Add(QByteArray block)
{
    if (block.isEmpty())
        return;
    auto job = std::make_unique<TJob>();
    job->window = window;
    window = block.right(kWindow);
    job->input = std::move(block);
    std::unique_lock lock(mutex);
    jobs.push_back(std::move(job));
    changed.notify_all();
    CollectDone(lock, maxInFlight);
}

QByteArray TParallelDeflater::TakeBuffer()
{
    std::lock_guard lock(mutex);
    if (spare.empty())
        return QByteArray();
    QByteArray buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

bool TParallelDeflater::Finish()
{
    {
        std::unique_lock lock(mutex);
        CollectDone(lock, 0);
    }
    window.clear();
    spare.clear();
    // The pieces end on byte boundaries but none is marked last: an empty final block ends the stream.
    z_stream stream{};
    unsigned char tail[16];
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    stream.next_out = tail;
    stream.avail_out = sizeof tail;
    const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    compressed.emplace_back(reinterpret_cast<const char*>(tail), qsizetype(sizeof tail - stream.avail_out));
    compressedSize += quint64(compressed.back().size());
    deflateEnd(&stream);
    return ended && !failed;
}

void TParallelDeflater::CollectDone(std::unique_lock<std::mutex>& lock, size_t keep)
{
    for (;;) {
        while (!jobs.empty() && jobs.front()->done) {
            const std::unique_ptr<TJob> job = std::move(jobs.front());
            jobs.pop_front();
            --nextToStart;
            failed = failed || job->failed;
            compressedSize += quint64(job->output.size());
            compressed.push_back(std::move(job->output));
            crc = quint32(crc32_combine(crc, job->crc, z_off_t(job->input.size())));
            size += quint64(job->input.size());
            if (spare.size() < 2) {
                job->input.truncate(0);  // keeps its memory
                spare.push_back(std::move(job->input));
            }
        }
        if (jobs.size() <= keep)
            return;
        changed.wait(lock);
    }
}

void TParallelDeflater::Work()
{
    z_stream stream{};
    const bool ready = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || nextToStart < jobs.size(); });
        if (nextToStart >= jobs.size())
            break;
        TJob& job = *jobs[nextToStart++];
        lock.unlock();
        try {
            if (ready)
                Compress(&stream, job);
            else
                job.failed = true;
        } catch (...) {  // out of memory: the stream is reported broken, not the program ended
            job.failed = true;
        }
        lock.lock();
        job.done = true;
        changed.notify_all();
    }
    lock.unlock();
    if (ready)
        deflateEnd(&stream);
}

void TParallelDeflater::Compress(void* state, TJob& job)
{
    auto& stream = *static_cast<z_stream*>(state);
    const auto* input = reinterpret_cast<const Bytef*>(job.input.constData());
    const auto inputSize = uInt(job.input.size());
    job.crc = quint32(crc32_z(0, input, inputSize));
    deflateReset(&stream);
    if (!job.window.isEmpty()) {
        const auto* window = reinterpret_cast<const Bytef*>(job.window.constData());
        if (deflateSetDictionary(&stream, window, uInt(job.window.size())) != Z_OK) {
            job.failed = true;
            return;
        }
    }
    job.output.resize(qsizetype(deflateBound(&stream, inputSize)) + 64);
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputSize;
    qsizetype written = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(job.output.data() + written);
        stream.avail_out = uInt(job.output.size() - written);
        const int result = deflate(&stream, Z_SYNC_FLUSH);
        written = job.output.size() - qsizetype(stream.avail_out);
        if (result != Z_OK && result != Z_BUF_ERROR) {
            job.failed = true;
            return;
        }
        if (stream.avail_in == 0 && stream.avail_out > 0)
            break;
        job.output.resize(job.output.size() * 2);
    }
    job.output.truncate(written);
}
