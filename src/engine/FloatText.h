#pragma once

#include <QString>

// A double in general decimal form: at most 15 significant digits, no trailing zeros, '.' as the
// decimal point, and exponent form ("1E20", "1.5E-7") when the value has more than 15 integer digits or
// is smaller than 0.0001 in magnitude. Used wherever the store turns a number into statement or cell text.
QString FloatToStr(double value);
