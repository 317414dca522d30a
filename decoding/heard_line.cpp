/*
 * Reads and writes the JSON line describing one heard record. ReadHeardJson trims the line and
 * drives nlohmann's SAX parser with HeardReader. The reader tracks nesting depth and the current
 * top-level key, and keeps only values of the expected type. It gathers the certainty array as
 * clamped floats and refuses the line unless it was an object with a string "text" and an
 * all-number certainty array. HeardJson goes the other way: it writes keys in a fixed order,
 * leaves out absent or default values and rounds numbers to fixed decimals.
 */
#include "decoding/heard_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace decoding {
namespace {

// Scales, rounds and scales back: 3.14159 with 3 decimals becomes round(3141.59) / 1000 = 3.142.
double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Reads the line's object as its values arrive, without building a tree of it: the archive
// reads a million of these. A key given twice counts with its last value, as in a tree.
class HeardReader : public nlohmann::json::json_sax_t
{
public:
    bool null() override { return Scalar(Kind::Other); }
    bool boolean(bool value) override
    {
        m_bool = value;
        return Scalar(Kind::Bool);
    }
    bool number_integer(number_integer_t value) override
    {
        m_number = static_cast<double>(value);
        return Scalar(Kind::Number);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        m_number = static_cast<double>(value);
        m_unsigned = value;
        return Scalar(Kind::Unsigned);
    }
    bool number_float(number_float_t value, const string_t &) override
    {
        m_number = value;
        return Scalar(Kind::Number);
    }
    // Only the pointer is kept, and Scalar moves from it within this same call.
    bool string(string_t &value) override
    {
        m_string = &value;
        return Scalar(Kind::String);
    }
    bool binary(binary_t &) override { return Scalar(Kind::Other); }
    bool start_object(std::size_t) override { return Open(); }
    bool end_object() override { return Close(); }
    // A top-level "certainty" array is entered without Open, so depth 2 inside it means a direct
    // element. Any other array counts as nesting, like an object.
    bool start_array(std::size_t) override
    {
        if (m_depth == 1 && m_key == Key::Certainty) {
            m_inCertainty = true;
            m_certaintyArray = true;
            ++m_depth;
            return true;
        }
        return Open();
    }
    // Closing any array ends collection, including one nested inside certainty; that nesting has
    // already set m_certaintyBad, so the line is refused anyway.
    bool end_array() override
    {
        m_inCertainty = false;
        return Close();
    }
    bool key(string_t &name) override
    {
        // Keys inside nested objects are ignored and leave m_key as it was.
        if (m_depth != 1)
            return true;
        m_key = KeyOf(name);
        // A key given again starts over.
        switch (m_key) {
        case Key::Text: m_hasText = false; break;
        case Key::Source: m_heard.source.clear(); break;
        case Key::StartUtc: m_heard.startUtc.reset(); break;
        case Key::StartSeconds: m_heard.startSeconds.reset(); break;
        case Key::EndSeconds: m_heard.endSeconds.reset(); break;
        case Key::ToneHz: m_heard.toneHz.reset(); break;
        case Key::Wpm: m_heard.wpm.reset(); break;
        case Key::SnrDb: m_heard.snrDb.reset(); break;
        case Key::Certainty:
            m_heard.certainty.clear();
            m_certaintyArray = false;
            m_certaintyBad = false;
            break;
        case Key::Record: m_heard.record = 0; break;
        case Key::Correction: m_heard.correction = false; break;
        case Key::HeldBack: m_heard.heldBack = false; break;
        case Key::Other: break;
        }
        return true;
    }
    // Returning false makes sax_parse stop and report failure, so ReadHeardJson yields nothing.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

    // The line was one object with a string "text" and no value in "certainty" but numbers.
    bool Whole() const { return m_object && m_hasText && !m_certaintyBad; }
    // Rvalue-qualified: the reader gives up its record and is not read again.
    HeardLine Heard() &&
    {
        if (!m_certaintyArray)
            m_heard.certainty.clear();
        return std::move(m_heard);
    }

private:
    enum class Kind { Bool, Number, Unsigned, String, Other };
    enum class Key {
        Text,
        Source,
        StartUtc,
        StartSeconds,
        EndSeconds,
        ToneHz,
        Wpm,
        SnrDb,
        Certainty,
        Record,
        Correction,
        HeldBack,
        Other,
    };

    // A linear search over twelve exact names; any other name, including a differently cased one,
    // is Key::Other, and its value is ignored.
    static Key KeyOf(const std::string &name)
    {
        static const std::pair<std::string_view, Key> kKeys[] = { { "text", Key::Text },
            { "source", Key::Source }, { "start_utc", Key::StartUtc },
            { "start_seconds", Key::StartSeconds }, { "end_seconds", Key::EndSeconds },
            { "tone_hz", Key::ToneHz }, { "wpm", Key::Wpm }, { "snr_db", Key::SnrDb },
            { "certainty", Key::Certainty }, { "record", Key::Record },
            { "correction", Key::Correction }, { "held_back", Key::HeldBack } };
        for (const auto &[text, key] : kKeys)
            if (name == text)
                return key;
        return Key::Other;
    }

    bool Open()
    {
        if (m_depth == 0)
            m_object = true; // only an object opens at depth 0: the line starts with '{'
        else if (m_inCertainty && m_depth == 2)
            m_certaintyBad = true;
        else if (m_depth == 1 && m_key == Key::Text)
            m_hasText = false;
        ++m_depth;
        return true;
    }

    bool Close()
    {
        --m_depth;
        return true;
    }

    bool Scalar(Kind kind)
    {
        // Each number is clamped into 0 to 1 as a float, so 1.7 gives 1.0 and -0.2 gives 0.0. A
        // string, bool or null marks the array bad, which refuses the whole line.
        if (m_inCertainty && m_depth == 2) {
            if (kind == Kind::Number || kind == Kind::Unsigned)
                m_heard.certainty.push_back(std::clamp(static_cast<float>(m_number), 0.0f, 1.0f));
            else
                m_certaintyBad = true;
            return true;
        }
        // Scalars nested below the top level, other than certainty's elements, are ignored.
        if (m_depth != 1)
            return true;
        const bool number = kind == Kind::Number || kind == Kind::Unsigned;
        // A non-number or non-finite value clears the field rather than keeping an earlier one:
        // "wpm": "20" leaves wpm empty.
        const auto finite = [&] {
            return number && std::isfinite(m_number) ? std::optional<double>(m_number)
                                                     : std::nullopt;
        };
        switch (m_key) {
        case Key::Text:
            m_hasText = kind == Kind::String;
            if (m_hasText)
                m_heard.text = std::move(*m_string);
            break;
        case Key::Source:
            if (kind == Kind::String)
                m_heard.source = std::move(*m_string);
            break;
        case Key::StartUtc:
            if (kind == Kind::String)
                m_heard.startUtc = ReadUtc(*m_string);
            break;
        case Key::StartSeconds: m_heard.startSeconds = finite(); break;
        case Key::EndSeconds: m_heard.endSeconds = finite(); break;
        case Key::ToneHz: m_heard.toneHz = finite(); break;
        case Key::Wpm: m_heard.wpm = finite(); break;
        case Key::SnrDb: m_heard.snrDb = finite(); break;
        case Key::Record:
            // Non-negative integers arrive as unsigned, so only they set the record. A value like
            // -3 or 5.0 leaves 0.
            if (kind == Kind::Unsigned)
                m_heard.record = m_unsigned;
            break;
        case Key::Correction:
            if (kind == Kind::Bool)
                m_heard.correction = m_bool;
            break;
        case Key::HeldBack:
            if (kind == Kind::Bool)
                m_heard.heldBack = m_bool;
            break;
        case Key::Certainty: // not an array: no certainties
        case Key::Other: break;
        }
        return true;
    }

    HeardLine m_heard;
    int m_depth = 0;
    Key m_key = Key::Other;
    bool m_object = false;
    bool m_hasText = false;
    bool m_inCertainty = false;
    bool m_certaintyArray = false;
    bool m_certaintyBad = false;
    bool m_bool = false;
    double m_number = 0;
    std::uint64_t m_unsigned = 0;
    std::string *m_string = nullptr;
};

} // namespace

std::size_t HeardLine::Uncertain() const
{
    // An empty certainty list gives 0.
    return static_cast<std::size_t>(std::count_if(certainty.begin(), certainty.end(),
        [](float c) { return c < kDoubtfulCertainty; }));
}

std::optional<HeardLine> ReadHeardJson(std::string_view line)
{
    // Trailing CR and spaces, and leading spaces, are trimmed. Tabs are not, so a line starting
    // with a tab is refused before parsing.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    if (line.empty() || line.front() != '{')
        return std::nullopt;
    HeardReader reader;
    // sax_parse is strict by default, so any text after the closing brace fails the line.
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader) || !reader.Whole())
        return std::nullopt;
    return std::move(reader).Heard();
}

std::string HeardJson(const HeardLine &heard)
{
    nlohmann::ordered_json line;
    line["source"] = heard.source;
    // A zero record and false flags are left out, and a reader gives them those same defaults when
    // absent, so they survive a round trip.
    if (heard.record != 0)
        line["record"] = heard.record;
    if (heard.correction)
        line["correction"] = true;
    if (heard.heldBack)
        line["held_back"] = true;
    if (heard.startUtc)
        line["start_utc"] = UtcText(*heard.startUtc);
    // Absent values are left out, and present ones are rounded: a tone of 612.37 Hz is written as
    // 612.4.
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
    // Certainty is always written, as [] when empty, with each value rounded to 3 decimals.
    nlohmann::ordered_json certainty = nlohmann::ordered_json::array();
    for (const float value : heard.certainty)
        certainty.push_back(Rounded(value, 3));
    line["certainty"] = std::move(certainty);
    // Compact output without indentation. Non-ASCII UTF-8 is written as is, and invalid UTF-8 is
    // replaced with U+FFFD rather than throwing.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace decoding
