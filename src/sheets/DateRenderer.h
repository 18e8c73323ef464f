#pragma once

// Serial dates and times as a date section of a number format shows them on the Chinese desktop: years,
// months and weekdays by name or number, hours on 24 or 12 hours, elapsed time and fractions of seconds.

#include "sheets/TNumberFormat.h"

#include <QString>

namespace DateRenderer {

// `value` (a serial date) through a date section; `date1904` for workbooks that count from 1904.
void AppendDate(const TNumberFormat::Section& s, double value, bool date1904, QString& out);

} // namespace DateRenderer
