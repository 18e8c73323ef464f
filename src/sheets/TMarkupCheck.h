#pragma once

// Parses a part and nothing more, strictly as other programs read it: in the encoding it declares.
// A copied part must pass it, or the copy would not open elsewhere.

#include "sheets/TXmlStream.h"

class TMarkupCheck : public TXmlStream {
public:
    TMarkupCheck();

protected:
    void OnStart(const char*, const char**) override {}
    void OnEnd(const char*) override {}
};
