#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTC times of records: how they are written and read wherever a record carries one (the
// listener's output, CSV and JSON, the window, the archive).
namespace decoding {

// Milliseconds since 1970-01-01T00:00:00Z.
using UtcMillis = std::int64_t;

// "2026-12-13T14:03:05.120Z": ISO 8601 in UTC, always with milliseconds.
std::string UtcText(UtcMillis time);

// An ISO 8601 date and time: "2026-12-13T14:03:05Z", with or without a fraction, a zone offset
// ("+02:00", "+0200", "Z"; none means UTC), 'T' or a space between date and time, or a date
// alone (its midnight). Nothing for any other text, or for a date or time that does not exist.
std::optional<UtcMillis> ReadUtc(std::string_view text);

// A comment line that dates the record on the next line: "# 2026-12-13T14:03:05.120Z". Decoders
// pass over it as no record and no fault.
std::string TimestampLine(UtcMillis time);
std::optional<UtcMillis> ReadTimestampLine(std::string_view line);

// The recording's start that SatNOGS writes into its audio files' names,
// "satnogs_<observation>_<YYYY>-<MM>-<DD>T<hh>-<mm>-<ss>.ogg" (any folder, any extension).
std::optional<UtcMillis> ReadSatnogsFileTime(std::string_view path);

} // namespace decoding
