/*
 * Builds a TSegmentTable from literal rows: each row becomes a TAreaInfo that the object owns and
 * that is added to table under its segment text, so the records the table is given stay valid
 * while the object lives.
 */
#pragma once

// A segment table of a few segments, each with its own record, for tests that look numbers up without the
// segment store.

#include "engine/TAreaInfo.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

class SmallSegmentTable {
public:
    struct Segment {
        const char* segment;
        const char* province;
        const char* city;
        const char* card;
    };

    explicit SmallSegmentTable(std::initializer_list<Segment> segments)
    {
        for (const Segment& segment : segments)
            Add(QString::fromUtf8(segment.segment), QString::fromUtf8(segment.province),
                QString::fromUtf8(segment.city), QString::fromUtf8(segment.card));
    }
    // Not copyable, because table is handed raw pointers into infos_, which only this object owns.
    SmallSegmentTable(const SmallSegmentTable&) = delete;
    SmallSegmentTable& operator=(const SmallSegmentTable&) = delete;

    TSegmentTable table;

private:
    void Add(const QString& segment, const QString& province, const QString& city, const QString& card)
    {
        auto info = std::make_unique<TAreaInfo>();
        info->proi = province;
        info->city = city;
        // The segment text is also stored as the record's zone.
        info->zone = segment;
        info->card = card;
        table.Add(segment, info.get());
        infos_.push_back(std::move(info));
    }
    std::vector<std::unique_ptr<TAreaInfo>> infos_;
};
