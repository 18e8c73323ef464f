/*
 * Reads the styles part of an .xlsx package and gives each cell style a compiled number format,
 * with null meaning General. A scanner collects the custom format codes by id and the numFmtId of
 * each cellXfs entry in document order. Load then compiles each distinct id once and appends one
 * shared pointer per style, so a style's index finds its format.
 */
#include "sheets/TCellStyles.h"

#include "base/TXmlScanner.h"

#include <cstdlib>
#include <cstring>

namespace {

class TStylesScanner : public TXmlScanner {
public:
    // Custom number format codes by id, and the number format id of each cell style in order.
    const std::map<int, QString>& CustomCodes() const { return customCodes_; }
    const std::vector<int>& XfFormatIds() const { return xfFormatIds_; }

protected:
    void OnStart(const char* name, const char** attrs) override
    {
        const char* local = LocalName(name);
        // numFmt elements are taken wherever they appear. A repeated id keeps the last code, and a
        // non-numeric id becomes 0 through atoi.
        if (std::strcmp(local, "numFmt") == 0) {
            const char* id = Attr(attrs, "numFmtId");
            const char* code = Attr(attrs, "formatCode");
            if (id && code)
                customCodes_[std::atoi(id)] = QString::fromUtf8(code);
        } else if (std::strcmp(local, "cellXfs") == 0) {
            inCellXfs_ = true;
        } else if (inCellXfs_ && std::strcmp(local, "xf") == 0) {
            const char* id = Attr(attrs, "numFmtId");
            xfFormatIds_.push_back(id ? std::atoi(id) : 0);
        }
    }
    void OnEnd(const char* name) override
    {
        if (Is(name, "cellXfs"))
            inCellXfs_ = false;
    }

private:
    std::map<int, QString> customCodes_;
    std::vector<int> xfFormatIds_;
    bool inCellXfs_ = false;
};

} // namespace

bool TCellStyles::Load(const TXlsxPackage& package, const QString& part, QString& error)
{
    // A missing styles part is no error: formats_ stays empty, so every style reads as General.
    if (part.isEmpty() || !package.Has(part))
        return true;
    QByteArray data;
    if (!package.Read(part, data, error))
        return false;
    TStylesScanner scanner;
    if (!scanner.Feed(data.constData(), size_t(data.size()), true)) {
        error = scanner.ErrorText();
        return false;
    }
    const std::map<int, QString>& customCodes = scanner.CustomCodes();
    for (int id : scanner.XfFormatIds()) {
        // Each id compiles once. For example, ten styles using id 14 share one format.
        auto found = compiled_.find(id);
        if (found == compiled_.end()) {
            const auto custom = customCodes.find(id);
            // A custom code for an id wins over the built-in code for the same id.
            QString code = custom != customCodes.end() ? custom->second : TNumberFormat::BuiltinCode(id);
            std::unique_ptr<TNumberFormat> format;
            if (!code.isEmpty())
                format = std::make_unique<TNumberFormat>(code);
            // Empty codes and General formats are both stored as null, so FormatOf callers test
            // one case.
            if (format && format->IsGeneral())
                format.reset();
            found = compiled_.emplace(id, std::move(format)).first;
        }
        formats_.push_back(found->second.get());
    }
    return true;
}
