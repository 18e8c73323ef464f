#pragma once

// The number format of every cell style (cellXfs) of an .xlsx workbook, compiled once.

#include "sheets/TNumberFormat.h"
#include "sheets/TXlsxPackage.h"

#include <map>
#include <memory>
#include <vector>

class TCellStyles {
public:
    bool Load(const TXlsxPackage& package, const QString& part, QString& error);
    // Format of style index `xf`; nullptr means General.
    const TNumberFormat* FormatOf(int xf) const
    {
        return xf >= 0 && size_t(xf) < formats_.size() ? formats_[size_t(xf)] : nullptr;
    }

private:
    std::map<int, std::unique_ptr<TNumberFormat>> compiled_;
    std::vector<const TNumberFormat*> formats_;
};
