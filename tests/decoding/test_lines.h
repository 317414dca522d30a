#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Builds a 92-character telemetry line: a valid header, "0" everywhere else, then the given
// texts written at their 1-based character positions.
inline std::string TelemetryLine(std::vector<std::pair<int, std::string_view>> fields = {})
{
    std::string line = "BJ1SBDFHXW2XW2" + std::string(78, '0');
    for (const auto &[position, text] : fields)
        line.replace(static_cast<std::size_t>(position - 1), text.size(), text);
    return line;
}
