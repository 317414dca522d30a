// The listener's JSON line reader on any text. Properties: it reads a line exactly as a JSON tree
// of it says (the same fields, the same types, the last of a key given twice), and what it
// reads, written again, reads back the same.

#include "decoding/heard_line.h"
#include "fuzz/fuzz_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A reference reader built on an nlohmann JSON tree, to be compared with decoding::ReadHeardJson.
// An object with a string "text" is read; anything else is not.
std::optional<decoding::HeardLine> ReadAsTree(std::string_view line)
{
    // Drops trailing CR and spaces and leading spaces, nothing else: a tab in front makes the line
    // unreadable here.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    if (line.empty() || line.front() != '{')
        return std::nullopt;
    // Without exceptions, a parse error gives a discarded value, which is not an object.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("text") || !object["text"].is_string())
        return std::nullopt;
    decoding::HeardLine heard;
    heard.text = object["text"];
    // A missing, non-number or non-finite field leaves its value empty rather than failing the
    // line.
    const auto number = [&](const char *key) -> std::optional<double> {
        if (!object.contains(key) || !object[key].is_number())
            return std::nullopt;
        const double value = object[key].get<double>();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    };
    if (object.contains("source") && object["source"].is_string())
        heard.source = object["source"];
    if (object.contains("start_utc") && object["start_utc"].is_string())
        heard.startUtc = decoding::ReadUtc(object["start_utc"].get<std::string>());
    heard.startSeconds = number("start_seconds");
    heard.endSeconds = number("end_seconds");
    heard.toneHz = number("tone_hz");
    heard.wpm = number("wpm");
    heard.snrDb = number("snr_db");
    // Any non-number element rejects the whole line. Numbers are clamped, so 1.5 reads as 1 and
    // -0.2 as 0.
    if (object.contains("certainty") && object["certainty"].is_array())
        for (const auto &value : object["certainty"]) {
            if (!value.is_number())
                return std::nullopt;
            heard.certainty.push_back(std::clamp(value.get<float>(), 0.0f, 1.0f));
        }
    // Only an unsigned integer counts: -1 or 2.5 leaves record as a default HeardLine has it.
    if (object.contains("record") && object["record"].is_number_unsigned())
        heard.record = object["record"];
    if (object.contains("correction") && object["correction"].is_boolean())
        heard.correction = object["correction"];
    if (object.contains("held_back") && object["held_back"].is_boolean())
        heard.heldBack = object["held_back"];
    return heard;
}

bool Same(const decoding::HeardLine &a, const decoding::HeardLine &b)
{
    // Compares field by field with ==. Optional numbers are equal when both are empty or both hold
    // the same value.
    return a.text == b.text && a.source == b.source && a.startUtc == b.startUtc
        && a.startSeconds == b.startSeconds && a.endSeconds == b.endSeconds && a.toneHz == b.toneHz
        && a.wpm == b.wpm && a.snrDb == b.snrDb && a.certainty == b.certainty
        && a.record == b.record && a.correction == b.correction && a.heldBack == b.heldBack;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const std::optional<decoding::HeardLine> read = decoding::ReadHeardJson(line);
    const std::optional<decoding::HeardLine> tree = ReadAsTree(line);
    // Both readers must agree on whether the line is read at all.
    Require(read.has_value() == tree.has_value(), "read exactly when a tree has a text");
    if (read) {
        Require(Same(*read, *tree), "the fields a tree gives");
        // Round trip through HeardJson. Afterwards only the text, record, startUtc and the number
        // of certainties are compared.
        const std::optional<decoding::HeardLine> again
            = decoding::ReadHeardJson(decoding::HeardJson(*read));
        Require(again.has_value(), "written, reads back");
        Require(again->text == read->text && again->record == read->record
                && again->startUtc == read->startUtc && again->certainty.size() == read->certainty.size(),
            "written, reads back the same");
    }
    return 0;
}
