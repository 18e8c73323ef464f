// The tolerant XML scanner on any bytes, fed in two pieces cut where the first input byte says, with
// text wanted inside every other element.
#include "base/TXmlScanner.h"

#include <cstddef>
#include <cstdint>

namespace {

class TEveryEvent : public TXmlScanner {
protected:
    void OnStart(const char* name, const char** attrs) override
    {
        for (const char** attr = attrs; *attr; attr += 2)
            sink += Attr(attrs, attr[0]) ? 1 : 0;
        sink += LocalName(name)[0];
        WantText(++depth % 2 == 1);
        sink += CurrentIsEmptyElement() ? 1 : 0;
    }
    void OnEnd(const char* name) override
    {
        sink += Is(name, "row") ? 1 : 0;
        --depth;
    }
    void OnText(const char* text, int size) override { sink += size > 0 ? text[size - 1] : 0; }
    void OnDefault(const char* raw, size_t size) override { sink += size > 0 ? raw[0] : 0; }

private:
    int depth = 0;
    int sink = 0; // keeps the calls above from being dropped as unused
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cut = 1 + data[0] % size; // never past the end
    const char* text = reinterpret_cast<const char*>(data);
    TEveryEvent scanner;
    if (size > 1 && data[1] & 1)
        scanner.StartInside(1 + data[1] % 3);
    if (scanner.Feed(text, cut, false))
        scanner.Feed(text + cut, size - cut, true);
    return 0;
}
