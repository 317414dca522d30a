#include "listening/heard_record.h"

namespace listening {

std::string GroupedText(const HeardRecord &record)
{
    return GroupedText(record.text);
}

std::string GroupedText(std::string_view text)
{
    // The call sign "BJ1SB" is written whole; the groups of three follow it.
    constexpr std::size_t kCallSign = 5;
    std::string grouped;
    grouped.reserve(text.size() + text.size() / 3 + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i >= kCallSign && (i - kCallSign) % 3 == 0)
            grouped += ' ';
        grouped += text[i];
    }
    return grouped;
}

} // namespace listening
