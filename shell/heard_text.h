#pragma once

#include <QList>
#include <QString>

#include "decoding/record_time.h"

#include <optional>
#include <vector>

namespace listening {
struct HeardRecord;
}

namespace shell {

// Characters the decoder was less sure of than this are marked for the listener.
inline constexpr float kCertainFrom = 0.9f;

struct UncertainCharacter
{
    int offset; // in the text
    float certainty; // 0..1
};

// Heard records as a listener would have copied them: one line per record in three-character
// groups, and where in those lines the uncertain characters stand.
struct HeardText
{
    QString text; // lines joined by LF, no line break at the end
    QList<UncertainCharacter> uncertain;
};

// Milliseconds from the input's start to the record's first key-down, as its time is written.
decoding::UtcMillis HeardOffsetMillis(const listening::HeardRecord &record);

// With "start", the UTC time of the input's start, each record comes after a timestamp line
// ("# 2026-12-13T14:03:05.120Z") that dates it.
HeardText MakeHeardText(const std::vector<listening::HeardRecord> &records,
    std::optional<decoding::UtcMillis> start = std::nullopt);

// "heard with 62 % certainty"
QString CertaintyText(float certainty);

// "14 records from pass.ogg, 3 characters uncertain"; "1 record from pass.ogg".
QString HeardStatusText(int records, const QString &source, int uncertain);

} // namespace shell
