/*
 * Finds a package's workbook part through its root relationships, falling back to xl/workbook.xml,
 * and refuses binary workbooks. It scans that XML once to collect the sheet entries, the defined
 * names with their formula text, and the 1904 date flag. The workbook's own relationships then
 * give the shared strings, styles and calc chain parts, and link each sheet's relationship id to
 * its part and to whether it is a worksheet. Worksheet lookups count only worksheet entries, from
 * 1, in workbook order.
 */
#include "sheets/TXlsxWorkbookInfo.h"

#include "base/TXmlScanner.h"

#include <cstdlib>
#include <cstring>

#include <QCoreApplication>

namespace {

class TWorkbookScanner : public TXmlScanner {
public:
    TWorkbookScanner(std::vector<TSheetEntry>& sheets, std::vector<TDefinedName>& names, bool& date1904)
        : sheets_(sheets), names_(names), date1904_(date1904)
    {
    }

protected:
    void OnStart(const char* name, const char** attrs) override
    {
        const char* local = LocalName(name);
        if (std::strcmp(local, "sheet") == 0) {
            TSheetEntry entry;
            entry.name = QString::fromUtf8(Attr(attrs, "name"));
            for (const char** a = attrs; *a; a += 2)
                if (std::strcmp(LocalName(a[0]), "id") == 0 && std::strchr(a[0], ':'))
                    entry.relId = QString::fromUtf8(a[1]);
            sheets_.push_back(entry);
        } else if (std::strcmp(local, "workbookPr") == 0) {
            const char* d = Attr(attrs, "date1904");
            date1904_ = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
        } else if (std::strcmp(local, "definedName") == 0) {
            TDefinedName dn;
            dn.name = QString::fromUtf8(Attr(attrs, "name"));
            if (const char* local = Attr(attrs, "localSheetId"))
                dn.localSheet = std::atoi(local);
            names_.push_back(dn);
            text_.clear();
            inName_ = true;
            // Text is wanted only while inside a definedName, and it is appended across OnText
            // calls because the formula may arrive in several pieces.
            WantText(true);
        }
    }
    void OnEnd(const char* name) override
    {
        if (inName_ && Is(name, "definedName")) {
            // The formula goes to the name pushed last, the one whose start tag opened this text.
            names_.back().formula = QString::fromUtf8(text_);
            inName_ = false;
            WantText(false);
        }
    }
    void OnText(const char* text, int size) override { text_.append(text, size); }

private:
    std::vector<TSheetEntry>& sheets_;
    std::vector<TDefinedName>& names_;
    bool& date1904_;
    QByteArray text_;
    bool inName_ = false;
};

} // namespace

bool TXlsxWorkbookInfo::Load(const TXlsxPackage& package, QString& error, bool& binary)
{
    binary = false;
    // If several internal officeDocument relationships exist, the last one in the list wins.
    for (const TRelationship& rel : package.Relationships(QString()))
        if (rel.TypeIs("officeDocument") && !rel.external)
            workbookPart_ = rel.target;
    if (workbookPart_.isEmpty() && package.Has(QStringLiteral("xl/workbook.xml")))
        workbookPart_ = QStringLiteral("xl/workbook.xml");
    if (workbookPart_.isEmpty() || !package.Has(workbookPart_)) {
        error = QCoreApplication::translate("TXlsxWorkbookInfo", "the package holds no workbook");
        return false;
    }
    // The binary flag lets the caller tell this refusal apart from a missing or unreadable part;
    // both return false.
    if (workbookPart_.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        binary = true;
        error = QCoreApplication::translate("TXlsxWorkbookInfo", "binary workbooks are not read here");
        return false;
    }
    QByteArray data;
    if (!package.Read(workbookPart_, data, error))
        return false;
    TWorkbookScanner scanner(sheets_, definedNames_, date1904_);
    if (!scanner.Feed(data.constData(), size_t(data.size()), true)) {
        error = scanner.ErrorText();
        return false;
    }
    workbookRels_ = package.Relationships(workbookPart_);
    for (const TRelationship& rel : workbookRels_) {
        if (rel.external)
            continue;
        if (rel.TypeIs("sharedStrings"))
            sharedStringsPart_ = rel.target;
        else if (rel.TypeIs("styles"))
            stylesPart_ = rel.target;
        else if (rel.TypeIs("calcChain"))
            calcChainPart_ = rel.target;
    }
    // A sheet whose id matches no internal relationship keeps the part and kind it had after the
    // scan.
    for (TSheetEntry& sheet : sheets_)
        for (const TRelationship& rel : workbookRels_)
            if (rel.id == sheet.relId && !rel.external) {
                sheet.part = rel.target;
                sheet.isWorksheet = rel.TypeIs("worksheet");
            }
    return true;
}

int TXlsxWorkbookInfo::WorksheetCount() const
{
    int count = 0;
    for (const TSheetEntry& sheet : sheets_)
        count += sheet.isWorksheet ? 1 : 0;
    return count;
}

// Example: with the entries worksheet, chartsheet, worksheet, index 2 skips the chartsheet and
// returns position 2. An index below 1 or past the last worksheet gives -1.
int TXlsxWorkbookInfo::SheetPosition(int index) const
{
    if (index < 1)
        return -1;
    int seen = 0;
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].isWorksheet && ++seen == index)
            return int(i);
    return -1;
}

const TSheetEntry* TXlsxWorkbookInfo::Worksheet(int index) const
{
    const int position = SheetPosition(index);
    return position < 0 ? nullptr : &sheets_[size_t(position)];
}
