/*
 * Wraps one expat parser per object. Handlers registered at construction send expat's callbacks
 * through static thunks to a subclass's virtual OnStart, OnEnd and OnText. Stop lets a handler end
 * parsing with its own message, which ErrorText then prefers over expat's.
 */
#include "sheets/TXmlStream.h"

#include <QCoreApplication>

// A null encoding lets expat follow the part's own declaration; naming UTF-8 overrides it.
TXmlStream::TXmlStream(bool declaredEncoding) : parser(XML_ParserCreate(declaredEncoding ? nullptr : "UTF-8"))
{
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &TXmlStream::StartThunk, &TXmlStream::EndThunk);
}

TXmlStream::~TXmlStream()
{
    XML_ParserFree(parser);
}

bool TXmlStream::Feed(const char* data, size_t size, bool last)
{
    if (bStopped)
        return false;
    // expat takes int sizes; pieces are small, but stay safe for a caller handing in a large buffer.
    constexpr size_t kMaxPiece = 1 << 30;
    // Pieces larger than 1 << 30 bytes go in slices of that size, none of them marked final, so
    // the int cast never overflows.
    while (size > kMaxPiece) {
        if (XML_Parse(parser, data, int(kMaxPiece), 0) != XML_STATUS_OK)
            return false;
        data += kMaxPiece;
        size -= kMaxPiece;
    }
    return XML_Parse(parser, data, int(size), last ? 1 : 0) == XML_STATUS_OK && !bStopped;
}

QString TXmlStream::ErrorText() const
{
    if (bStopped)
        return sStopReason;
    return QCoreApplication::translate("TXmlStream", "%1 at line %2")
        .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))))
        .arg(XML_GetCurrentLineNumber(parser));
}

const char* TXmlStream::Attr(const char** attrs, const char* name)
{
    for (; *attrs; attrs += 2)
        if (std::strcmp(attrs[0], name) == 0)
            return attrs[1];
    return nullptr;
}

void TXmlStream::WantText(bool on)
{
    if (on == bWantText)
        return;
    bWantText = on;
    XML_SetCharacterDataHandler(parser, on ? &TXmlStream::TextThunk : nullptr);
}

void TXmlStream::Stop(const QString& reason)
{
    bStopped = true;
    sStopReason = reason;
    // XML_FALSE makes the stop final; the running XML_Parse then fails, and Feed reports false.
    XML_StopParser(parser, XML_FALSE);
}

void TXmlStream::StartThunk(void* self, const XML_Char* name, const XML_Char** attrs)
{
    static_cast<TXmlStream*>(self)->OnStart(name, attrs);
}

void TXmlStream::EndThunk(void* self, const XML_Char* name)
{
    static_cast<TXmlStream*>(self)->OnEnd(name);
}

void TXmlStream::TextThunk(void* self, const XML_Char* text, int size)
{
    static_cast<TXmlStream*>(self)->OnText(text, size);
}
