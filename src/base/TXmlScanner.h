#pragma once

// The one XML tokenizer of the program, a push scanner built for speed: one pass over the bytes, no
// work per character outside the markup. It shows each piece of markup as it stands in the document,
// so that a rewriter can copy what it leaves alone. Names come with their prefixes as written ("x:row");
// callers match the local part. Line ends in text become LF and white space in attribute values
// becomes blanks, as in any XML reader.
//
// Strict (the default, for the parts of a workbook package): it checks what readers of those parts rely
// on (tags nest and close, attribute values are quoted, references are known, nothing is cut off) and
// refuses document type declarations.
// Tolerant (SetTolerant, for documents from the network): an end tag closes the innermost open element
// whatever its name and is reported under the name written; an end tag with nothing open, text or
// elements after the root, a cut-off tag at the end and a missing end tag are passed over; a document
// type declaration is skipped (its entities are not expanded); a reference other than the five
// predefined entities and character references gives its bare name ("&x;" gives "x"), and an "&" that
// starts no reference stays as it is.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TXmlScanner {
public:
    TXmlScanner() = default;
    virtual ~TXmlScanner() = default;
    TXmlScanner(const TXmlScanner&) = delete;
    TXmlScanner& operator=(const TXmlScanner&) = delete;

    // Feeds the next piece of the document; `last` on the final piece. False on malformed XML or when
    // a handler called Stop(). Pieces may end anywhere, in the middle of a tag or a character.
    bool Feed(const char* data, size_t size, bool last);
    bool Stopped() const { return stopped_; }
    QString ErrorText() const { return error_; }
    // Makes the scan start inside `depth` open elements, for a run of whole elements cut out of a
    // bigger document: the run must end where it started and may not close them.
    void StartInside(size_t depth);
    // Set before the first Feed.
    void SetTolerant(bool on) { tolerant_ = on; }

    // The local part of an element or attribute name.
    static const char* LocalName(const char* name)
    {
        const char* local = name;
        for (const char* p = name; *p; ++p)
            if (*p == ':')
                local = p + 1;
        return local;
    }
    static bool Is(const char* name, const char* local);
    // Value of the attribute whose full name is `name`; nullptr when absent.
    static const char* Attr(const char** attrs, const char* name);

protected:
    // `attrs` holds name, value, name, value, ..., nullptr; values decoded.
    virtual void OnStart(const char* name, const char** attrs) = 0;
    virtual void OnEnd(const char* name) = 0;
    // Character data (CDATA sections included), decoded, while text is wanted; one text may come in
    // several calls.
    virtual void OnText(const char* /*text*/, int /*size*/) {}
    // Everything else, as written: character data while no text is wanted, the XML declaration,
    // comments and processing instructions.
    virtual void OnDefault(const char* /*raw*/, size_t /*size*/) {}

    void WantText(bool on) { wantText_ = on; }
    // Ends the scan from inside a handler; Feed answers false and ErrorText() gives `reason`.
    void Stop(const QString& reason);

    // The markup being reported, as written: the whole tag in OnStart, the end tag in OnEnd (nothing
    // for the end of an element written as <a/>), the text or section in OnText and OnDefault.

    const char* CurrentData() const { return rawBegin_; }
    size_t CurrentSize() const { return rawSize_; }
    bool CurrentIsEmptyElement() const
    {
        return rawSize_ >= 2 && rawBegin_[rawSize_ - 2] == '/' && rawBegin_[rawSize_ - 1] == '>';
    }
    // Where the markup being reported starts in the document, in bytes.
    uint64_t CurrentOffset() const { return consumed_ + uint64_t(rawBegin_ - scanBegin_); }

private:
    const char* Scan(const char* begin, const char* end, bool last);
    const char* StartTag(const char* p, const char* end);
    const char* EndTag(const char* p, const char* end);
    const char* Special(const char* p, const char* end);
    const char* SkipDeclaration(const char* p, const char* end);
    void Text(const char* p, const char* end, bool cdata);
    bool Decode(const char* p, const char* end, bool attribute, std::string& out);
    const char* TolerantReference(const char* p, const char* end, std::string& out);
    void Fail(const char* what, const char* at);
    bool Halted() const { return stopped_; }

    std::string pending_;             // an unfinished token carried over to the next piece
    size_t pendingRescan_ = 0;        // the size `pending_` grows to before it is scanned again
    uint64_t consumed_ = 0;           // document offset of the first byte not yet scanned
    const char* scanBegin_ = nullptr; // the buffer being scanned, for error offsets

    // Bytes that every tag adds to, appended in place: a string's appends are calls into the library,
    // one per piece and per closing NUL.
    class TBytes {
    public:
        void Append(const char* data, size_t size)
        {
            Reserve(size);
            if (size > 0)
                std::memcpy(bytes_.get() + size_, data, size);
            size_ += size;
        }
        void push_back(char c)
        {
            Reserve(1);
            bytes_[size_++] = c;
        }
        void AppendTerminated(const char* data, size_t size)
        {
            Append(data, size);
            push_back('\0');
        }
        void resize(size_t size) { size_ = size < size_ ? size : size_; } // shrinks only
        void clear() { size_ = 0; }
        size_t size() const { return size_; }
        const char* data() const { return bytes_.get(); }
        char operator[](size_t i) const { return bytes_[i]; }

    private:
        void Reserve(size_t more)
        {
            if (capacity_ - size_ < more)
                Grow(more);
        }
        void Grow(size_t more);
        std::unique_ptr<char[]> bytes_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    TBytes names_; // open elements, each name followed by a NUL
    std::vector<uint32_t> nameStarts_;
    TBytes scratch_; // decoded attributes of the current tag
    std::vector<uint32_t> attrStarts_;
    std::vector<const char*> attrs_;
    std::string text_; // decoded character data

    const char* rawBegin_ = nullptr;
    size_t rawSize_ = 0;
    bool wantText_ = false;
    bool stopped_ = false;
    bool tolerant_ = false;
    std::string endName_; // the name of a tolerated mismatched end tag, as written
    bool rootSeen_ = false;
    bool started_ = false;   // the first byte has been seen (a byte-order mark may lead)
    size_t insideDepth_ = 0; // elements opened by StartInside()
    QString error_;
};
