#include "decoding/record_time.h"

#include <chrono>
#include <cstdio>

namespace decoding {
namespace {

// Reads exactly "count" digits at "at"; false when there are fewer.
bool Digits(std::string_view text, std::size_t &at, std::size_t count, int &value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool Take(std::string_view text, std::size_t &at, char c)
{
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string UtcText(UtcMillis time)
{
    using namespace std::chrono;
    const sys_time<milliseconds> at { milliseconds(time) };
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const hh_mm_ss clock(at - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
        static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count()),
        static_cast<long>(clock.subseconds().count()));
    return text;
}

std::optional<UtcMillis> ReadUtc(std::string_view text)
{
    using namespace std::chrono;
    text = Trimmed(text);
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(text, at, 4, y) || !Take(text, at, '-') || !Digits(text, at, 2, mo)
        || !Take(text, at, '-') || !Digits(text, at, 2, d))
        return std::nullopt;
    const year_month_day date { year(y), month(static_cast<unsigned>(mo)),
        day(static_cast<unsigned>(d)) };
    if (!date.ok())
        return std::nullopt;
    UtcMillis millis = 0;
    if (at < text.size()) {
        if (!Take(text, at, 'T') && !Take(text, at, 't') && !Take(text, at, ' '))
            return std::nullopt;
        if (!Digits(text, at, 2, h) || !Take(text, at, ':') || !Digits(text, at, 2, mi))
            return std::nullopt;
        if (Take(text, at, ':') && !Digits(text, at, 2, s))
            return std::nullopt;
        // A leap second is read as the second before it.
        if (h > 23 || mi > 59 || s > 60)
            return std::nullopt;
        if (Take(text, at, '.') || Take(text, at, ',')) {
            int scale = 100, digits = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                millis += (text[at] - '0') * scale;
                scale /= 10;
                ++at;
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
        }
        int offsetMinutes = 0;
        if (Take(text, at, 'Z') || Take(text, at, 'z')) {
        } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            const int sign = text[at++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!Digits(text, at, 2, oh))
                return std::nullopt;
            Take(text, at, ':');
            if (at < text.size() && !Digits(text, at, 2, om))
                return std::nullopt;
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = sign * (oh * 60 + om);
        }
        if (at != text.size())
            return std::nullopt;
        millis += ((h * 60 + mi - offsetMinutes) * 60LL + std::min(s, 59)) * 1000;
    }
    const UtcMillis dayMillis = duration_cast<milliseconds>(sys_days(date).time_since_epoch()).count();
    return dayMillis + millis;
}

std::string TimestampLine(UtcMillis time) { return "# " + UtcText(time); }

std::optional<UtcMillis> ReadTimestampLine(std::string_view line)
{
    line = Trimmed(line);
    if (line.empty() || line.front() != '#')
        return std::nullopt;
    return ReadUtc(line.substr(1));
}

std::optional<UtcMillis> ReadSatnogsFileTime(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.starts_with("satnogs_"))
        return std::nullopt;
    name.remove_prefix(8);
    const std::size_t underscore = name.find('_');
    if (underscore == 0 || underscore == std::string_view::npos
        || name.substr(0, underscore).find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    name.remove_prefix(underscore + 1);
    // "2026-12-13T14-03-05": the time's colons are dashes in a file name.
    constexpr std::size_t kLength = 19;
    if (name.size() < kLength || (name.size() > kLength && name[kLength] != '.'))
        return std::nullopt;
    std::string time(name.substr(0, kLength));
    if (time[13] != '-' || time[16] != '-')
        return std::nullopt;
    time[13] = time[16] = ':';
    return ReadUtc(time + 'Z');
}

} // namespace decoding
