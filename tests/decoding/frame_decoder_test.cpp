/*
 * Checks that DecodeText splits text at CR LF, turns each accepted line into a frame in a
 * FrameStore and leaves rejected lines out. The helpers build the input. Lines joins records with
 * CR LF and adds no trailing break. NumberedLine marks each record through channel 2, so frames
 * can be told apart by value. The parameterised suites take accepted and rejected lines from the
 * shared case lists and add byte-level cases; the plain tests cover frame order, reuse of one
 * store across calls, the capacity limit and the notes on rejected and unreadable lines.
 */
#include "decoding/frame_decoder.h"
#include "tests/decoding/line_cases.h"

#include <gtest/gtest.h>

namespace {

using decoding::DecodeText;
using decoding::FrameStore;

std::string Lines(const std::vector<std::string> &lines)
{
    std::string text;
    // The separator goes before every line but the first, so the joined text never ends in a line
    // break.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text.append(i ? "\r\n" : "").append(lines[i]);
    return text;
}

// A line whose channel 2 field reads "n" (1 to 999), to tell frames apart.
std::string NumberedLine(int n)
{
    std::string digits = std::to_string(n);
    // Pads to three digits, so 11 becomes "011", which channel 2 reads in tenths as 1.1.
    digits.insert(0, 3 - digits.size(), '0');
    return TelemetryLine({ { 21, digits } });
}

std::string CaseName(const testing::TestParamInfo<LineCase> &info)
{
    return info.param.name;
}

class AcceptedLineTest : public testing::TestWithParam<LineCase>
{
};
TEST_P(AcceptedLineTest, IsStoredAsOneFrame)
{
    FrameStore store;
    DecodeText(store, GetParam().line);
    EXPECT_EQ(store.FrameCount(), 1);
}
INSTANTIATE_TEST_SUITE_P(Lines, AcceptedLineTest, testing::ValuesIn(AcceptedLines()), CaseName);
// Line breaks and NUL bytes, which the window and the command-line decoder treat on their own.
INSTANTIATE_TEST_SUITE_P(Bytes, AcceptedLineTest,
    testing::Values(
        LineCase { "NulByteIsOneCharacter", TelemetryLine().replace(49, 1, std::string(1, '\0')) }),
    CaseName);

class RejectedLineTest : public testing::TestWithParam<LineCase>
{
};
TEST_P(RejectedLineTest, LeavesNoFrame)
{
    FrameStore store;
    DecodeText(store, GetParam().line);
    EXPECT_EQ(store.FrameCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Lines, RejectedLineTest, testing::ValuesIn(RejectedLines()), CaseName);
// A lone CR or LF is not a line break here, so a trailing CR, or two records joined by LF, each
// leave one line of the wrong length; a trailing NUL also counts as one more character.
INSTANTIATE_TEST_SUITE_P(Bytes, RejectedLineTest,
    testing::Values(LineCase { "TrailingCr", TelemetryLine() + "\r" },
        LineCase { "TwoLinesJoinedByLf", TelemetryLine() + "\n" + TelemetryLine() },
        LineCase { "TrailingNul", TelemetryLine() + std::string(1, '\0') }),
    CaseName);

TEST(DecodeText, SplitsAtCrLfOnlyAndNumbersFramesInOrder)
{
    FrameStore store;
    // The short line and the empty last line give no frame, so the two frames hold 1.1 and 2.2 in
    // order, numbered from 1.
    DecodeText(store, Lines({ NumberedLine(11), "BJ1SB DFH too short", NumberedLine(22), "" }));
    ASSERT_EQ(store.FrameCount(), 2);
    EXPECT_EQ(store.Frames(1).value[2], 1.1);
    EXPECT_EQ(store.Frames(2).value[2], 2.2);
}

TEST(DecodeText, FewerFramesLeaveLaterRecordsAsTheyWere)
{
    FrameStore store;
    DecodeText(store,
        Lines({ NumberedLine(1), NumberedLine(2), NumberedLine(3), NumberedLine(4),
            NumberedLine(5) }));
    DecodeText(store, Lines({ NumberedLine(6), NumberedLine(7), NumberedLine(8) }));
    EXPECT_EQ(store.FrameCount(), 3);
    // The count follows only the latest call: frames past it keep what the earlier call wrote, and
    // frame 6 was never written, so it reads 0.
    EXPECT_EQ(store.Frames(3).value[2], 0.8);
    EXPECT_EQ(store.Frames(4).value[2], 0.4);
    EXPECT_EQ(store.Frames(5).value[2], 0.5);
    EXPECT_EQ(store.Frames(6).value[2], 0);

    // Empty text sets the count to 0 but still leaves the stored values in place.
    DecodeText(store, "");
    EXPECT_EQ(store.FrameCount(), 0);
    EXPECT_EQ(store.Frames(1).value[2], 0.6);
}

TEST(DecodeText, KeepsTheFirstHundredRecordsAndCountsTheRest)
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 137; ++n)
        lines.push_back(NumberedLine(n));
    FrameStore store;
    DecodeText(store, Lines(lines));
    EXPECT_EQ(store.FrameCount(), decoding::kFrameCapacity);
    EXPECT_EQ(store.RecordsFound(), 137u);
    EXPECT_EQ(store.Frames(100).value[2], 10.0);
}

TEST(DecodeText, NotesRejectedLinesAndUnreadableRecords)
{
    FrameStore store;
    decoding::DecodeNotes notes;
    DecodeText(store,
        Lines({ "XW-2A pass", "", "   ", TelemetryLine(), TelemetryLine().substr(0, 91),
            "BJ2S" + TelemetryLine().substr(4), "x", TelemetryLine({ { 21, "?RU" } }) }),
        &notes);
    // Line numbers count from 1 and include the blank lines. The empty line and the all-spaces
    // line are not rejected, and "XW-2A pass" counts 9 characters once its space is dropped.
    ASSERT_EQ(notes.rejected.size(), 4u);
    EXPECT_EQ(notes.rejected[0].lineNumber, 1u);
    EXPECT_EQ(decoding::RejectionText(notes.rejected[0]),
        "9 characters, 92 expected (spaces do not count)");
    EXPECT_EQ(notes.rejected[1].lineNumber, 5u);
    EXPECT_EQ(decoding::RejectionText(notes.rejected[1]),
        "91 characters, 92 expected (spaces do not count)");
    EXPECT_EQ(notes.rejected[2].lineNumber, 6u);
    EXPECT_EQ(decoding::RejectionText(notes.rejected[2]), "does not begin with BJ1S");
    EXPECT_EQ(decoding::RejectionText(notes.rejected[3]),
        "1 character, 92 expected (spaces do not count)");
    EXPECT_EQ(notes.unreadable, std::vector<std::size_t> { 8 });
    EXPECT_EQ(store.FrameCount(), 2);

    // Taking notes changes nothing in the frames.
    FrameStore plain;
    DecodeText(plain, Lines({ TelemetryLine(), TelemetryLine({ { 21, "?RU" } }) }));
    EXPECT_EQ(plain.Frames(2).value, store.Frames(2).value);
}

} // namespace
