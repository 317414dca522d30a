#include "decoding/heard_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace decoding {
namespace {

std::optional<double> Number(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

std::size_t HeardLine::Uncertain() const
{
    return static_cast<std::size_t>(std::count_if(certainty.begin(), certainty.end(),
        [](float c) { return c < kDoubtfulCertainty; }));
}

std::optional<HeardLine> ReadHeardJson(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    if (line.empty() || line.front() != '{')
        return std::nullopt;
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto text = object.find("text");
    if (text == object.end() || !text->is_string())
        return std::nullopt;
    HeardLine heard;
    heard.text = text->get<std::string>();
    if (const auto it = object.find("source"); it != object.end() && it->is_string())
        heard.source = it->get<std::string>();
    if (const auto it = object.find("start_utc"); it != object.end() && it->is_string())
        heard.startUtc = ReadUtc(it->get<std::string>());
    heard.startSeconds = Number(object, "start_seconds");
    heard.endSeconds = Number(object, "end_seconds");
    heard.toneHz = Number(object, "tone_hz");
    heard.wpm = Number(object, "wpm");
    heard.snrDb = Number(object, "snr_db");
    if (const auto it = object.find("certainty"); it != object.end() && it->is_array()) {
        for (const auto &value : *it) {
            if (!value.is_number())
                return std::nullopt;
            heard.certainty.push_back(std::clamp(value.get<float>(), 0.0f, 1.0f));
        }
    }
    if (const auto it = object.find("record"); it != object.end() && it->is_number_unsigned())
        heard.record = it->get<std::uint64_t>();
    if (const auto it = object.find("correction"); it != object.end() && it->is_boolean())
        heard.correction = it->get<bool>();
    if (const auto it = object.find("held_back"); it != object.end() && it->is_boolean())
        heard.heldBack = it->get<bool>();
    return heard;
}

std::string HeardJson(const HeardLine &heard)
{
    nlohmann::ordered_json line;
    line["source"] = heard.source;
    if (heard.record != 0)
        line["record"] = heard.record;
    if (heard.correction)
        line["correction"] = true;
    if (heard.heldBack)
        line["held_back"] = true;
    if (heard.startUtc)
        line["start_utc"] = UtcText(*heard.startUtc);
    const auto put = [&](const char *key, const std::optional<double> &value, int decimals) {
        if (value)
            line[key] = Rounded(*value, decimals);
    };
    put("start_seconds", heard.startSeconds, 3);
    put("end_seconds", heard.endSeconds, 3);
    put("tone_hz", heard.toneHz, 1);
    put("wpm", heard.wpm, 2);
    put("snr_db", heard.snrDb, 1);
    line["text"] = heard.text;
    nlohmann::ordered_json certainty = nlohmann::ordered_json::array();
    for (const float value : heard.certainty)
        certainty.push_back(Rounded(value, 3));
    line["certainty"] = std::move(certainty);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace decoding
