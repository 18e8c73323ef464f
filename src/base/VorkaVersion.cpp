/*
 * Turns the two version macros, short and full, into QStrings.
 */
#include "base/VorkaVersion.h"

namespace VorkaVersion {

QString Short()
{
    return QStringLiteral(VORKA_VERSION_SHORT);
}

QString Full()
{
    return QStringLiteral(VORKA_VERSION_FULL);
}

} // namespace VorkaVersion
