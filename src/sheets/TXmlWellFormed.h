#pragma once

// Checks that a part is XML that other programs read: the scanner's strict rules, plus what they rely
// on and the scanner leaves to its callers because the hot loops over big sheets need not pay for it:
// every byte a character XML allows, names that are XML names, no attribute twice in one tag and no
// unknown reference in text. The damage is named with its place.

#include "base/TXmlScanner.h"
#include "sheets/TXmlCharCheck.h"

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
    // Whether character data as written (not decoded) holds only references the scanner knows.
    static bool TextSound(const char* text, size_t size);

protected:
    void OnStart(const char* name, const char** attrs) override;
    void OnEnd(const char*) override {}

private:
    TXmlCharCheck characters_;
};
