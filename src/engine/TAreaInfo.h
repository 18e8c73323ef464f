#pragma once

#include "engine/TCnHashTable.h"

#include <QString>

// One row of the segment table: where a seven-digit number segment is registered.
class TAreaInfo {
public:
    QString city;
    QString proi;  // province
    QString zone;  // the segment, also its key in the segment table
    QString card;  // card type
};

using TSegmentTable = TCnHashTableMedium<TAreaInfo>;
