#include "sheets/TPartInflater.h"

#include "base/LargeMemory.h"

#include <QCoreApplication>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr int kBlocks = 4;

struct TBlock {
    char* data = nullptr;
    size_t size = 0;
};

// Blocks travel from the inflating thread to the reading one and back, so memory stays bounded.
class THandOver {
public:
    // All blocks in one piece of LargeMemory: four megabytes of fresh heap would be faulted in 4 KiB at
    // a time, which costs more here than inflating into them.
    THandOver() : memory_(static_cast<char*>(LargeMemory::Allocate(kBlocks * kBlockSize)))
    {
        for (int i = 0; i < kBlocks; ++i) {
            blocks_[i].data = memory_ + size_t(i) * kBlockSize;
            empty_.push_back(&blocks_[i]);
        }
    }
    ~THandOver() { LargeMemory::Free(memory_, kBlocks * kBlockSize); }
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;
    // Producer side. nullptr once the reader has stopped.
    TBlock* TakeEmpty()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return quit_ || !empty_.empty(); });
        if (quit_)
            return nullptr;
        TBlock* block = empty_.back();
        empty_.pop_back();
        return block;
    }
    void PutFilled(TBlock* block)
    {
        {
            std::lock_guard lock(mutex_);
            filled_.push_back(block);
        }
        changed_.notify_all();
    }
    void Close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // Consumer side. nullptr at the end.
    TBlock* TakeFilled()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !filled_.empty(); });
        if (filled_.empty())
            return nullptr;
        TBlock* block = filled_.front();
        filled_.pop_front();
        return block;
    }
    void GiveBack(TBlock* block, bool more)
    {
        {
            std::lock_guard lock(mutex_);
            if (block)
                empty_.push_back(block);
            quit_ = quit_ || !more;
        }
        changed_.notify_all();
    }

private:
    char* memory_;
    TBlock blocks_[kBlocks];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TBlock*> empty_;
    std::deque<TBlock*> filled_;
    bool closed_ = false;
    bool quit_ = false;
};

// Inflates the whole part into blocks; runs on the second thread. Empty error on success. ISA-L
// inflates a worksheet several times faster than zlib, and reading a big sheet waits on it.
QString Inflate(zip_file* rawFile, quint64 size, quint32 crc, THandOver& handOver)
{
    auto state = std::make_unique<inflate_state>(); // about 80 KiB: kept off the thread's stack
    isal_inflate_init(state.get());
    std::vector<unsigned char> input(1 << 18);
    quint32 sum = 0;
    quint64 total = 0;
    bool ended = false;
    QString error;
    while (!ended && error.isEmpty()) {
        TBlock* block = handOver.TakeEmpty();
        if (!block)
            break;
        state->next_out = reinterpret_cast<unsigned char*>(block->data);
        state->avail_out = quint32(kBlockSize);
        while (state->avail_out > 0 && !ended) {
            if (state->avail_in == 0) {
                const zip_int64_t got = zip_fread(rawFile, input.data(), input.size());
                if (got <= 0) {
                    error = got < 0 ? QString::fromUtf8(zip_file_strerror(rawFile))
                                    : QCoreApplication::translate("TPartInflater",
                                                                  "the compressed data ends early");
                    break;
                }
                state->next_in = input.data();
                state->avail_in = quint32(got);
            }
            const int result = isal_inflate(state.get());
            if (result < 0) {
                error = QCoreApplication::translate("TPartInflater",
                                                    "the compressed data is damaged (inflate error %1)")
                            .arg(result);
                break;
            }
            ended = state->block_state == ISAL_BLOCK_FINISH;
        }
        block->size = kBlockSize - state->avail_out;
        sum = crc32_gzip_refl(sum, reinterpret_cast<const unsigned char*>(block->data), block->size);
        total += block->size;
        // The bytes actually inflated are counted: a part that goes on past the size it declares is
        // refused there, not after gigabytes.
        if (error.isEmpty() && total > size)
            error = QCoreApplication::translate("TPartInflater",
                                                "the part inflates past the %1 bytes it declares")
                        .arg(size);
        if (!error.isEmpty() || (ended && (total != size || sum != crc))) {
            if (error.isEmpty())
                error = QCoreApplication::translate("TPartInflater", "the part fails its checksum");
            handOver.GiveBack(block, true);
            break;
        }
        handOver.PutFilled(block);
    }
    return error;
}

} // namespace

bool TPartInflater::Run(zip_file* rawFile, quint64 size, quint32 crc,
                        const std::function<bool(const char*, size_t)>& sink, QString& error)
{
    THandOver handOver;
    QString inflateError;
    std::thread inflater([&] {
        inflateError = Inflate(rawFile, size, crc, handOver);
        handOver.Close();
    });
    try {
        while (TBlock* block = handOver.TakeFilled()) {
            const bool more = sink(block->data, block->size);
            handOver.GiveBack(block, more);
            if (!more)
                break;
        }
    } catch (...) { // out of memory in the sink: stop the inflating thread before passing it on
        handOver.GiveBack(nullptr, false);
        inflater.join();
        throw;
    }
    inflater.join();
    if (!inflateError.isEmpty()) {
        error = inflateError;
        return false;
    }
    return true;
}
