#include "sheets/TMarkupCheck.h"

TMarkupCheck::TMarkupCheck() : TXmlStream(true)
{
    // Nothing is done with the elements: without handlers the parser only checks them.
    XML_SetElementHandler(parser, nullptr, nullptr);
}
