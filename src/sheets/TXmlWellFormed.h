#pragma once

// Checks that a part is XML that other programs read: the scanner's strict rules, plus what they rely
// on and the scanner leaves to its callers because the hot loops over big sheets need not pay for it:
// every byte a character XML allows, names that are XML names, no attribute twice in one tag, no
// unknown reference in text, and every prefix of a name bound to a namespace by the element or one
// around it. The damage is named with its place.

#include "base/TXmlScanner.h"
#include "sheets/TXmlCharCheck.h"

#include <string>
#include <vector>

class TXmlWellFormed : public TXmlScanner {
public:
    TXmlWellFormed() { WantText(true); }

    // The next piece of the part; `last` on the final one. False from the first damage on.
    bool Check(const char* data, size_t size, bool last);
    // What is wrong and where.
    QString Fault() const;

    // The checks of one start tag beyond the scanner's, for a scanner that reads the part anyway: what
    // is wrong (untranslated) with `which` name, or nullptr when nothing is.
    static const char* TagFault(const char* name, const char** attrs, const char*& which);
    // True when neither TagFault nor NamespaceFault has anything to say, told at little cost: names of
    // ASCII letters, digits and '_', '-', '.' without a prefix, no declaration, each attribute once.
    // Nearly every tag of a sheet's rows is so; false asks the two checks.
    static bool PlainTag(const char* name, const char** attrs);
    // Whether character data as written (not decoded) holds only references the scanner knows, and no
    // "]]>".
    static bool TextSound(const char* text, size_t size);
    // For a comment or processing instruction as written: what is wrong (untranslated), or nullptr.
    static const char* SpecialFault(const char* raw, size_t size);
    // The namespace checks of one start tag, whose own declarations count along with `prefixes`, those
    // declared around it: what is wrong (untranslated) with `which` name, or nullptr.
    static const char* NamespaceFault(const char* name, const char** attrs,
                                      const std::vector<std::string>& prefixes, const char*& which);
    // The prefixes declared by the elements open now.
    const std::vector<std::string>& Prefixes() const { return prefixes_; }
    // The namespace of the root element; empty when it has none.
    const std::string& RootNamespace() const { return rootNamespace_; }

protected:
    void OnStart(const char* name, const char** attrs) override;
    void OnEnd(const char*) override;
    void OnText(const char*, int) override;
    void OnDefault(const char* raw, size_t size) override;

private:
    TXmlCharCheck characters_;
    std::vector<std::string> prefixes_; // declared by the open elements, innermost last
    std::vector<size_t> declared_;      // how many of them each open element declared
    bool started_ = false;              // anything but a byte-order mark has been seen
    std::string rootNamespace_;
};
