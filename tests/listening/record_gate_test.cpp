/*
 * Tests that RejectRecord passes a record whose evidence matches its keying and holds back one
 * with a foreign tail or a wrong call sign, and that PassHistory builds per-position priors only
 * from characters it was sure of. Keyed lays each character's Morse runs onto a 2,100-slot
 * evidence vector at the offsets RecordLayout gives, and Sure wraps a text as a reading with
 * certainty 1 everywhere. Each RejectRecord test first reads the evidence with ReadRecord, then
 * passes both evidence and reading to RecordFit or RejectRecord.
 */
#include "listening/pass_history.h"
#include "listening/record_gate.h"

#include <gtest/gtest.h>

namespace {

using namespace listening;

constexpr const char *kRecord = "BJ1SFDFHXW2XW2UUM1TRRR7RM6U4TRKNR64RN4RTRTKT4VKTVURRIE0CKEFF5EFM6N"
                                "I4BBVMV6CIRNKEAA6EIMTREARE";

// Evidence of "text" keyed on the record's grid, "on" where it keys down and "off" elsewhere.
// Past the header, "foreign" replaces the record: another station's words, keyed as Morse is.
std::vector<float> Keyed(
    const std::string &text, float on, float off, const std::string &foreign = {})
{
    // Every slot starts key-up; only the runs of each keyed character are raised, so element gaps,
    // letter gaps and the tail after the record all read as silence.
    std::vector<float> llr(2100, off);
    int t = 0;
    // Writes a character's runs relative to the cursor t, then moves t past the character; the gap
    // before the next character is added by the caller.
    auto key = [&](char c) {
        const MorseChar m = MorseOf(c);
        for (const MorseRun &run : m.runs)
            for (int k = 0; k < run.length; ++k)
                llr[static_cast<std::size_t>(t + run.start + k)] = on;
        t += m.length;
    };
    // With foreign text only the header follows the record; everything after it is the foreign
    // keying.
    const std::size_t keyed = foreign.empty() ? text.size() : kHeaderLength;
    for (std::size_t i = 0; i < keyed; ++i) {
        // Using the layout's gap puts each character exactly where the reader expects it.
        t += RecordLayout()[i].gapBefore;
        key(text[i]);
    }
    for (const char c : foreign) {
        // A space adds 4 slots and the next letter adds its own 3, giving 7 between words against
        // 3 between letters, the same two gaps the record layout uses.
        if (c == ' ') {
            t += 4;
            continue;
        }
        t += 3;
        key(c);
    }
    return llr;
}

TEST(RejectRecord, PassesARecordThatFitsItsKeying)
{
    // Moderate evidence of plus and minus 3 is enough for an exact read and a fit above the
    // threshold.
    const std::vector<float> llr = Keyed(kRecord, 3, -3);
    const RecordReading reading = ReadRecord(llr, RecordLayout(), false);
    EXPECT_EQ(reading.text, kRecord);
    EXPECT_GT(RecordFit(llr, reading), kRecordFitThreshold);
    EXPECT_EQ(RejectRecord(llr, reading), nullptr);
}

TEST(RejectRecord, HoldsBackARightHeaderFollowedByForeignKeying)
{
    // Strong evidence keeps the header reading certain, so rejection cannot come from a doubtful
    // header.
    const std::vector<float> llr = Keyed(kRecord, 8, -8,
        " CQ CQ DE DL1ABC DL1ABC PSE K QRZ UR RST 599 NAME HANS QTH BERLIN WX HR CLOUDY TEMP 12C "
        "RIG");
    const RecordReading reading = ReadRecord(llr, RecordLayout(), false);
    // The first 14 characters still read as the record's, so the low fit must come from the
    // foreign keying that follows.
    EXPECT_EQ(reading.text.substr(0, 14), std::string(kRecord).substr(0, 14));
    EXPECT_LT(RecordFit(llr, reading), kRecordFitThreshold);
    const char *why = RejectRecord(llr, reading);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "the record did not fit its keying");
}

TEST(RejectRecord, HoldsBackAHeaderThatIsNotTheBeacons)
{
    std::string text = kRecord;
    // Only the fourth character changes, from S to T; the rest is the record as keyed above.
    text.replace(0, 4, "BJ1T");
    const std::vector<float> llr = Keyed(text, 3, -3);
    const RecordReading reading = ReadRecord(llr, RecordLayout(), false);
    const char *why = RejectRecord(llr, reading);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "its header is not a beacon's");
}

// Certainty 1 for every character, so PassHistory treats each one as heard for sure.
RecordReading Sure(const std::string &text)
{
    RecordReading r;
    r.text = text;
    r.certainty.assign(text.size(), 1.0f);
    return r;
}

TEST(PassHistory, LeansTowardsValuesThatHeld)
{
    PassHistory history;
    std::vector<std::vector<float>> prior;
    // An empty history yields no prior and reports false.
    EXPECT_FALSE(history.Prior(prior));
    for (int i = 0; i < 4; ++i)
        history.Remember(Sure(kRecord));
    ASSERT_TRUE(history.Prior(prior));
    // One entry per record position, 92 in all.
    ASSERT_EQ(prior.size(), 92u);
    // Position 15 held "U" four times: "U" is favoured, every other character is not.
    const std::string &alphabet = RecordLayout()[14].alphabet;
    // The prior's entries are indexed like the position's alphabet, so the index of U is looked up
    // there.
    const std::size_t u = alphabet.find('U');
    ASSERT_LT(u, prior[14].size());
    EXPECT_GT(prior[14][u], 2.0f);
    for (std::size_t c = 0; c < prior[14].size(); ++c)
        if (c != u) {
            EXPECT_LT(prior[14][c], 0.0f);
        }
    // The header is never leant on: it is fixed anyway.
    EXPECT_TRUE(prior[0].empty());
}

TEST(PassHistory, LearnsNothingFromDoubtfulCharacters)
{
    PassHistory history;
    RecordReading doubtful = Sure(kRecord);
    // Same text four times, but every character at certainty 0.5: none counts as held, so no prior
    // is given.
    doubtful.certainty.assign(92, 0.5f);
    for (int i = 0; i < 4; ++i)
        history.Remember(doubtful);
    std::vector<std::vector<float>> prior;
    EXPECT_FALSE(history.Prior(prior));
}

} // namespace
