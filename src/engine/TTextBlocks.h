#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <vector>

// Texts that the lookup makes for a record (a result's number, a row with its four result cells), kept
// in large blocks instead of one heap allocation each: a million small allocations cost more than the
// lookup itself, and the blocks come in huge pages, so the memory is not first touched 4 KiB at a time.
//
// Each text is an ordinary QString that is always shared with its block: copying it shares it as any
// QString is shared, and changing a copy gives that copy characters of its own. The block never frees a
// text on its own; all go with the blocks. A block whose texts are still referenced when the blocks go
// (a copy kept past the record's end) stays allocated, so that copy stays valid.
class TTextBlocks {
public:
    TTextBlocks() = default;
    ~TTextBlocks();
    TTextBlocks(const TTextBlocks&) = delete;
    TTextBlocks& operator=(const TTextBlocks&) = delete;

    // A new text made of `parts` one after another.
    QString Make(std::initializer_list<QStringView> parts);

    // Blocks kept because a text in them was still referenced when the blocks went; for tests.
    static std::size_t KeptBlocks();

private:
    struct Block {
        char* first;
        std::size_t used;
        std::size_t capacity;
    };
    char* Room(std::size_t bytes);
    static bool InUse(const Block& block);

    std::vector<Block> blocks_;
};
