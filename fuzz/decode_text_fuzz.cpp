// DecodeText on any text. Properties: at most 100 frames, as many as the records found up to
// that limit; records above the count keep the earlier decode; spaces inserted inside lines and
// lower case change nothing; the notes agree with ExamineLine line by line.

#include "decoding/frame_decoder.h"
#include "decoding/line_report.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using decoding::DecodeNotes;
using decoding::FrameStore;

// A store already holding 100 frames from an earlier decode of distinct records.
const FrameStore &EarlierStore()
{
    // Built once per process from 120 lines. Each line is a fixed 14-character lead and 78 '1's,
    // with characters 20 to 22 replaced by the line number padded to three digits (7 gives "007"),
    // so no two lines are alike. There are more lines than the 100 frames, so a later decode that
    // writes fewer frames leaves earlier ones in the upper slots.
    static const FrameStore store = [] {
        std::string text;
        for (int n = 1; n <= 120; ++n) {
            std::string digits = std::to_string(n);
            digits.insert(0, 3 - digits.size(), '0');
            std::string line = "BJ1SBDFHXW2XW2" + std::string(78, '1');
            line.replace(20, 3, digits);
            // CRLF line ends, the break CrLfLines below splits on.
            text += line + "\r\n";
        }
        FrameStore filled;
        decoding::DecodeText(filled, text);
        return filled;
    }();
    return store;
}

struct Decoded
{
    FrameStore store;
    DecodeNotes notes;
};

Decoded Decode(std::string_view text)
{
    // Each decode starts from a copy of the earlier store with empty notes, so whatever DecodeText
    // leaves alone still shows the earlier frames.
    Decoded decoded { EarlierStore(), {} };
    decoding::DecodeText(decoded.store, text, &decoded.notes);
    return decoded;
}

bool SameFrames(const FrameStore &a, const FrameStore &b)
{
    if (a.FrameCount() != b.FrameCount() || a.RecordsFound() != b.RecordsFound())
        return false;
    // Compares all 100 slots byte for byte, including those above FrameCount, so a variant that
    // touches an unused slot counts as different.
    for (int n = 1; n <= decoding::kFrameCapacity; ++n) {
        if (std::memcmp(&a.Frames(n), &b.Frames(n), sizeof(decoding::TelemetryFrame)) != 0)
            return false;
    }
    return true;
}

bool SameNotes(const DecodeNotes &a, const DecodeNotes &b)
{
    auto sameRejected = [](const decoding::RejectedLine &x, const decoding::RejectedLine &y) {
        // Rejected lines match on line number, verdict and length; unreadable lines match on their
        // line numbers, in order.
        return x.lineNumber == y.lineNumber && x.verdict == y.verdict && x.length == y.length;
    };
    return a.unreadable == b.unreadable
        && std::equal(a.rejected.begin(), a.rejected.end(), b.rejected.begin(), b.rejected.end(),
            sameRejected);
}

// Positions where a space may go without changing any line: between two characters as the
// decoder counts them (never inside a UTF-8 sequence) and never between the CR and LF that
// end a line.
std::vector<bool> SpaceMayGo(std::string_view text)
{
    // One entry per byte, plus one for the end of the text, which always allows a space.
    std::vector<bool> may(text.size() + 1, false);
    // Stepping by CharacterBytes marks only the first byte of each character, so a space never
    // splits a UTF-8 sequence.
    for (std::size_t i = 0; i < text.size(); i += decoding::CharacterBytes(text.substr(i)))
        may[i] = true;
    may[text.size()] = true;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // A space between CR and LF would leave a lone CR and a lone LF, which changes where
        // CrLfLines splits the text.
        if (text[i - 1] == '\r' && text[i] == '\n')
            may[i] = false;
    }
    return may;
}

// "text" with "spaces" spaces at every "step"-th position that "may" allows.
std::string WithSpaces(
    std::string_view text, const std::vector<bool> &may, std::size_t step, std::size_t spaces)
{
    std::string spaced;
    spaced.reserve(text.size() * 2 + spaces);
    std::size_t allowed = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // allowed counts only the allowed positions, so step picks every step-th of them. "AB"
        // with step 1 and one space gives " A B "; step 3 puts spaces at the 1st, 4th, 7th and
        // later allowed positions.
        if (may[i] && allowed++ % step == 0)
            spaced.append(spaces, ' ');
        if (i < text.size())
            spaced.push_back(text[i]);
    }
    return spaced;
}

std::string AsciiUpper(std::string_view text)
{
    std::string upper(text);
    // Only ASCII a to z change; bytes 0x80 and above, as found in UTF-8 sequences, stay as they
    // are.
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::vector<std::string_view> CrLfLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Empty text has no lines. Otherwise n CRLFs give n+1 lines, the last one empty when the text
    // ends in CRLF: "a\r\nb\r\n" gives "a", "b", "".
    if (text.empty())
        return lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        // npos as the length takes the rest of the text.
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const Decoded decoded = Decode(text);
    const FrameStore &store = decoded.store;

    Require(store.FrameCount() >= 0 && store.FrameCount() <= decoding::kFrameCapacity,
        "FrameCount lies in 0 to 100");
    Require(static_cast<std::size_t>(store.FrameCount())
            == std::min<std::size_t>(store.RecordsFound(), decoding::kFrameCapacity),
        "FrameCount is the records found, up to 100");
    for (int n = 1; n <= store.FrameCount(); ++n) {
        for (const double value : store.Frames(n).value)
            Require(std::isfinite(value), "every decoded value is a finite number");
    }
    for (int n = store.FrameCount() + 1; n <= decoding::kFrameCapacity; ++n)
        Require(std::memcmp(
                    &store.Frames(n), &EarlierStore().Frames(n), sizeof(decoding::TelemetryFrame))
                == 0,
            "frames above FrameCount keep the earlier decode");

    // Line by line, the notes say what ExamineLine says.
    const std::vector<std::string_view> lines = CrLfLines(text);
    // records counts the lines NormalizeLine accepts. rejected and unreadable walk the two note
    // lists in order, so the notes must hold 1-based line numbers in the order the lines come.
    std::size_t records = 0;
    std::size_t rejected = 0;
    std::size_t unreadable = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string normalized;
        std::size_t length = 0;
        if (decoding::NormalizeLine(lines[i], normalized, length)
            == decoding::LineVerdict::Accepted)
            ++records;
        const decoding::LineReport report = decoding::ExamineLine(lines[i]);
        if (report.mark == decoding::LineMark::NotRecord) {
            // rejected++ runs only when the index is in range, since && stops at the first false.
            Require(rejected < decoded.notes.rejected.size()
                    && decoded.notes.rejected[rejected++].lineNumber == i + 1,
                "a line ExamineLine rejects is in the notes");
        } else if (report.mark == decoding::LineMark::Unreadable) {
            Require(unreadable < decoded.notes.unreadable.size()
                    && decoded.notes.unreadable[unreadable++] == i + 1,
                "a record ExamineLine finds unreadable is in the notes");
        }
        Require(report.mark == decoding::LineMark::None || !report.why.empty(),
            "a marked line says why");
    }
    // Both lists must be walked to the end: the notes name no line that ExamineLine leaves
    // unmarked.
    Require(
        rejected == decoded.notes.rejected.size() && unreadable == decoded.notes.unreadable.size(),
        "the notes hold nothing ExamineLine does not mark");
    // Counts every accepted line, including those past the first 100, matching the earlier check
    // that FrameCount stops at 100.
    Require(records == store.RecordsFound(), "RecordsFound counts the accepted lines");

    // Spaces do not count, wherever they go inside a line; nor does letter case.
    const std::vector<bool> may = SpaceMayGo(text);
    // The step (1 to 7) and the number of spaces (1 to 3) come from the input's size, so placement
    // differs between inputs but is the same on a rerun. A 10-byte input uses step 4 and 2 spaces.
    const std::size_t step = 1 + size % 7;
    for (const std::string &changed : { WithSpaces(text, may, 1, 1),
             WithSpaces(text, may, step, 1 + size % 3), AsciiUpper(text) }) {
        // Each variant is decoded from the same earlier store, so whole stores and notes can be
        // compared.
        const Decoded other = Decode(changed);
        Require(SameFrames(store, other.store), "spaces and case leave the frames as they are");
        Require(
            SameNotes(decoded.notes, other.notes), "spaces and case leave the notes as they are");
    }
    return 0;
}
