#pragma once

#include <QString>

#include <vector>

// One row of tbl_mob as segdb writes it.
struct TSegmentRecord {
    QString number; // seven digits
    QString province;
    QString city;
    QString card;
};

// Records read from a user's file, and the lines that could not be used, each with its reason.
struct TSegmentFile {
    std::vector<TSegmentRecord> records;
    std::vector<QString> badLines; // "line 12: number is not seven digits"
};
