#pragma once

// Numbers as a number format shows them: the general form, and a section of fixed decimals, thousands
// separators, scaling, percent, scientific notation and literal text between the digits.

#include "sheets/TNumberFormat.h"

#include <QString>

#include <cstddef>

namespace NumberRenderer {

// `value` in general form (whole numbers as plain digits, others with 15 significant digits).
void AppendGeneral(double value, QString& out);
// A number stored as plain decimal text in general form, straight from its digits; false (nothing
// appended) when the general form needs the value itself.
bool AppendGeneralDecimal(const char* text, size_t size, QString& out);
// `value` (not negative) through a number section; `minus` puts the sign the section does not write.
void AppendNumber(const TNumberFormat::Section& s, double value, bool minus, QString& out);

} // namespace NumberRenderer
