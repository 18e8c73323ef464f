#pragma once

// A thin push parser over expat for the parts of a workbook package. Element names are matched by
// their local part (the text after a prefix), because writers differ in the prefixes they use. Text
// is only delivered while a handler asked for it, which keeps the hot loops over big sheets cheap.

#include <expat.h>

#include <QString>

#include <cstddef>
#include <cstring>

class TXmlStream {
public:
    // The parts are read as UTF-8 whatever they declare; `declaredEncoding` reads each part in the
    // encoding it declares instead, and refuses one that expat does not know, as other readers do.
    explicit TXmlStream(bool declaredEncoding = false);
    virtual ~TXmlStream();
    TXmlStream(const TXmlStream&) = delete;
    TXmlStream& operator=(const TXmlStream&) = delete;

    // Feeds the next piece of the document; `last` on the final piece. False on malformed XML or when
    // a handler called Stop().
    bool Feed(const char* data, size_t size, bool last);
    bool Stopped() const { return bStopped; }
    QString ErrorText() const;

    // The local part of an element or attribute name.
    static const char* LocalName(const char* name)
    {
        const char* colon = std::strrchr(name, ':');
        return colon ? colon + 1 : name;
    }
    static bool Is(const char* name, const char* local) { return std::strcmp(LocalName(name), local) == 0; }
    // Value of the attribute whose full name is `name`; nullptr when absent.
    static const char* Attr(const char** attrs, const char* name);

protected:
    virtual void OnStart(const char* name, const char** attrs) = 0;
    virtual void OnEnd(const char* name) = 0;
    virtual void OnText(const char* /*text*/, int /*size*/) {}
    void WantText(bool on);
    void Stop(const QString& reason);
    XML_Parser parser;

private:
    static void StartThunk(void* self, const XML_Char* name, const XML_Char** attrs);
    static void EndThunk(void* self, const XML_Char* name);
    static void TextThunk(void* self, const XML_Char* text, int size);
    bool bWantText = false;
    bool bStopped = false;
    QString sStopReason;
};
