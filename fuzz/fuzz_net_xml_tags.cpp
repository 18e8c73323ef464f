// The tag tree of the service site's documents on any bytes: parsed in two calls into one parser (cut
// where the first byte says, with a closing tag name the second byte picks), then every finished tree
// is walked with the operations callers use.
#include "net/TXMLTagParser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const QString kCloseAt[] = {QString(), QStringLiteral("brelm"), QStringLiteral("version"),
                            QStringLiteral("a")};

// Walks the tree without recursion: a hostile document may nest deeper than the stack allows.
int Walk(const TXMLTag& root)
{
    int sink = 0;
    std::vector<const TXMLTag*> open{&root};
    while (!open.empty()) {
        const TXMLTag* tag = open.back();
        open.pop_back();
        sink += int(tag->AttrValue(QStringLiteral("ver")).size() + tag->TextData().size());
        sink += int(tag->ChildTagText(QStringLiteral("kvneurl")).size());
        const TXMLTagList children = tag->TagChildren();
        sink += TagAt(children, children.size()) == nullptr ? 0 : 1;
        for (const TXMLTag* child : children) {
            if (child->Parent() != tag)
                __builtin_trap(); // a child must know its parent
            open.push_back(child);
        }
    }
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t cut = 2 + data[0] % (size - 1); // 2..size
    const QString& closeAt = kCloseAt[data[1] % 4];
    const char* text = reinterpret_cast<const char*>(data);
    TXMLTagParser parser;
    parser.Parse(QByteArray(text + 2, qsizetype(cut - 2)), closeAt);
    parser.Parse(QString::fromUtf8(text + cut, qsizetype(size - cut)), closeAt);
    int sink = 0;
    while (std::unique_ptr<TXMLTag> tree = parser.TakeFirst())
        sink += Walk(*tree);
    return sink < 0 ? 1 : 0;
}
