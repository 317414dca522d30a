#include "listening/heard_record.h"

namespace listening {

std::string GroupedText(const HeardRecord &record)
{
    std::string grouped;
    grouped.reserve(record.text.size() + record.text.size() / 3 + 1);
    for (std::size_t i = 0; i < record.text.size(); ++i) {
        if (i > 0 && i % 3 == 0)
            grouped += ' ';
        grouped += record.text[i];
    }
    return grouped;
}

} // namespace listening
