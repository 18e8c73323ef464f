#pragma once

// Reads a number format code into its sections (positive; negative; zero; text) of tokens: placeholders,
// literal text, date and time letters, conditions and the colours and locales in brackets it passes over.

#include "sheets/TNumberFormat.h"

#include <QString>

#include <vector>

namespace NumberFormatParser {

std::vector<TNumberFormat::Section> Parse(const QString& code);

} // namespace NumberFormatParser
