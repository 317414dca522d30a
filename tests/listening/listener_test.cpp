/*
 * Runs the listener end to end on synthesized beacon audio. Records from a seeded telemetry writer
 * are keyed, synthesized under chosen conditions and fed to the listener in blocks. The heard
 * text, times, tone, speed, SNR, per-character certainty, tone track and diagnosis are then
 * compared with what was sent. Listen merges corrections through Keep, so each result is the
 * listener's final word. Other cases cover unusual keyer timing, independence from block size, the
 * use of earlier records in a pass, cut-off and noise-hit records, inputs that must yield nothing,
 * how soon each record is reported, and how record text is grouped.
 */
#include "listening/listener.h"

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "listening/record_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using listening::HeardRecord;

// Gives the plain text of a record as the listener reports it, with every space removed.
std::string WithoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// The satellite cycles with the index: record 0 comes from satellite 1, record 5 from satellite 6,
// and record 6 from satellite 1 again.
std::vector<std::string> Records(int count, unsigned seed)
{
    bench::TelemetryWriter writer(seed);
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i)
        records.push_back(WithoutSpaces(writer.Record(1 + i % 6)));
    return records;
}

std::vector<std::string> Keyed(const std::vector<std::string> &records)
{
    std::vector<std::string> keyed;
    for (const std::string &r : records)
        keyed.push_back(bench::KeyedGroups(r));
    return keyed;
}

// Holds everything a run yields: the records with corrections applied, the whole tone track, and
// the final diagnosis.
struct Heard
{
    std::vector<HeardRecord> records;
    std::vector<listening::TonePoint> track;
    std::string diagnosis;
};

// Adds "fresh" to "records"; a correction takes the place of the record it corrects.
void Keep(std::vector<HeardRecord> &records, std::vector<HeardRecord> fresh)
{
    // Each fresh record is matched to an earlier one by number. Only a correction replaces its
    // match. A correction with no match is appended like a new record, and so is a non-correction
    // whose number repeats.
    for (HeardRecord &r : fresh) {
        const auto earlier = std::find_if(records.begin(), records.end(),
            [&](const HeardRecord &e) { return e.number == r.number; });
        if (r.correction && earlier != records.end())
            *earlier = std::move(r);
        else
            records.push_back(std::move(r));
    }
}

// What the listener hears in "audio", as it stands at the end: corrections applied.
Heard Listen(const std::vector<float> &audio, double rate, std::size_t block = 4096)
{
    // Drains the tone track after every block as well as the records. After Finish, the track is
    // drained before the records. Passing audio.size() as the block size feeds the audio in one
    // piece.
    listening::Listener listener(rate);
    Heard heard;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        listener.Feed(std::span(audio).subspan(at, std::min(block, audio.size() - at)));
        Keep(heard.records, listener.TakeRecords());
        for (const listening::TonePoint &p : listener.TakeToneTrack())
            heard.track.push_back(p);
    }
    listener.Finish();
    for (const listening::TonePoint &p : listener.TakeToneTrack())
        heard.track.push_back(p);
    Keep(heard.records, listener.TakeRecords());
    heard.diagnosis = listener.Diagnosis();
    return heard;
}

std::vector<std::string> Texts(const Heard &heard)
{
    std::vector<std::string> texts;
    for (const HeardRecord &r : heard.records)
        texts.push_back(r.text);
    return texts;
}

// Cases built with fewer values keep the defaults given here: one drift sweep, seed 5 and no phase
// jumps.
struct CleanCase
{
    const char *name;
    double rate, wpm, toneHz, snrDb, driftHz, fadeDb;
    double driftPeriodSeconds = 0; // 0: one sweep over the pass
    unsigned seed = 5;
    bool phaseJumps = false;
};

class HearsRecords : public testing::TestWithParam<CleanCase> {};

TEST_P(HearsRecords, ExactlyAsSent)
{
    const CleanCase &c = GetParam();
    const std::vector<std::string> sent = Records(2, 11);
    bench::BeaconOptions o;
    o.sampleRate = c.rate;
    o.wpm = c.wpm;
    o.toneHz = c.toneHz;
    o.snrDb = c.snrDb;
    o.driftHz = c.driftHz;
    o.driftPeriodSeconds = c.driftPeriodSeconds;
    o.fadeDb = c.fadeDb;
    o.seed = c.seed;
    o.phaseJumps = c.phaseJumps;
    const std::vector<std::string> keyed = Keyed(sent);
    const Heard heard = Listen(bench::SynthesizeBeacon(keyed, o), c.rate);
    // On failure the diagnosis is printed, to show why records were missed.
    ASSERT_EQ(Texts(heard), sent) << heard.diagnosis;
    const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(keyed, o);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const HeardRecord &r = heard.records[i];
        EXPECT_NEAR(r.startSeconds, spans[i].startSeconds, 0.02) << "record " << i;
        EXPECT_NEAR(r.endSeconds, spans[i].endSeconds, 0.05) << "record " << i;
        EXPECT_NEAR(r.wpm, c.wpm, 0.1) << "record " << i;
        // The tone may be off by the drift plus 10 Hz: with a 250 Hz drift, up to 260 Hz.
        EXPECT_NEAR(r.toneHz, c.toneHz, c.driftHz + 10) << "record " << i;
        // SNR is compared only when the noise is finite and the signal does not fade.
        if (std::isfinite(c.snrDb) && c.fadeDb == 0) {
            EXPECT_NEAR(r.snrDb, c.snrDb, 1.5) << "record " << i;
        }
        // Certainty holds one value per character, 92 here. On these conditions every value must
        // exceed 0.9.
        ASSERT_EQ(r.certainty.size(), 92u);
        EXPECT_GT(*std::min_element(r.certainty.begin(), r.certainty.end()), 0.9f) << "record " << i;
    }
    EXPECT_EQ(heard.diagnosis, "2 records heard");
    // The tone is followed through both records, in time order. (In the pause between
    // records the track may wander with the noise; nothing is decoded there.)
    ASSERT_FALSE(heard.track.empty());
    for (std::size_t i = 0; i < heard.track.size(); ++i) {
        const listening::TonePoint &p = heard.track[i];
        if (i > 0) {
            EXPECT_GT(p.seconds, heard.track[i - 1].seconds);
        }
        // Only track points more than 2 s inside a record are checked, away from its edges and
        // from the pauses.
        for (const bench::KeyedSpan &span : spans)
            if (p.seconds > span.startSeconds + 2 && p.seconds < span.endSeconds - 2) {
                EXPECT_NEAR(p.hz, c.toneHz, c.driftHz + 10) << "at " << p.seconds << " s";
            }
    }
    // The track must start within 2 s after the first record begins and run to within 2 s of the
    // last record's end.
    EXPECT_LT(heard.track.front().seconds, spans[0].startSeconds + 2);
    EXPECT_GT(heard.track.back().seconds, spans[1].endSeconds - 2);
}

// Each case gives rate, wpm, tone, SNR, drift and fade in that order, and INFINITY means no noise.
// FastDriftThroughThePause also sets a 120 s drift period and seed 2.
INSTANTIATE_TEST_SUITE_P(Conditions, HearsRecords,
    testing::Values(CleanCase { "Clean8kHz22Wpm700Hz", 8000, 22, 700, INFINITY, 0, 0 },
        CleanCase { "Clean11kHz18Wpm2500Hz", 11025, 18, 2500, INFINITY, 0, 0 },
        CleanCase { "Noisy16kHz26Wpm300Hz", 16000, 26, 300, 0, 0, 0 },
        // A sound card's own rate, decimated six times before anything is heard.
        CleanCase { "Noisy48kHz22Wpm2700Hz", 48000, 22, 2700, -3, 0, 0 },
        CleanCase { "Strong8kHz24Wpm1800Hz", 8000, 24, 1800, 20, 0, 0 },
        CleanCase { "Drift250HzAtMinus3dB", 8000, 22, 1200, -3, 250, 0 },
        // The tone moves 16 Hz/s, 80 Hz over the pause between the records.
        CleanCase { "FastDriftThroughThePause", 8000, 22, 1000, -6, 300, 0, 120, 2 },
        CleanCase { "Fading10dBAt3dB", 8000, 20, 900, 3, 0, 10 },
        // The phase is of no help here and must not mislead.
        CleanCase { "PhaseJumpsAtEveryKeyDown", 8000, 22, 700, -3, 0, 0, 0, 5, true }),
    [](const testing::TestParamInfo<CleanCase> &test) { return test.param.name; });

// A keyer that times its Morse otherwise than the grid of whole dots: the listener learns its
// timing from the signal. Lengths in dots; the synthesizer keys with its own table and timing.
struct KeyerCase
{
    const char *name;
    // Lengths are in dots and default to the standard grid: dash 3, character gap 3, group gap 7,
    // with no weighting and no speed drift. The cases fill these fields in order, so { 0, 3, 3, 3
    // } makes the group gap equal to the character gap.
    double jitter = 0, dash = 3, charGap = 3, groupGap = 7, weight = 0, speedDriftPercent = 0;
    double snrDb = 6;
};

class HearsOtherKeyers : public testing::TestWithParam<KeyerCase> {};

TEST_P(HearsOtherKeyers, ExactlyAsSent)
{
    const KeyerCase &c = GetParam();
    const std::vector<std::string> sent = Records(3, 13);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = c.snrDb;
    o.seed = 7;
    o.jitterDots = c.jitter;
    o.dashDots = c.dash;
    o.charGapDots = c.charGap;
    o.groupGapDots = c.groupGap;
    o.weightDots = c.weight;
    o.speedDriftPercent = c.speedDriftPercent;
    // When the speed drifts, it cycles over 200 s.
    o.speedDriftPeriodSeconds = 200;
    const std::vector<std::string> keyed = Keyed(sent);
    const Heard heard = Listen(bench::SynthesizeBeacon(keyed, o), o.sampleRate);
    ASSERT_EQ(Texts(heard), sent) << heard.diagnosis;
    const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(keyed, o);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // These tolerances are wider than the clean cases' 0.02 s and 0.05 s, because the timing
        // here is off the grid.
        EXPECT_NEAR(heard.records[i].startSeconds, spans[i].startSeconds, 0.05) << "record " << i;
        EXPECT_NEAR(heard.records[i].endSeconds, spans[i].endSeconds, 0.1) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Keyers, HearsOtherKeyers,
    testing::Values(KeyerCase { "Jitter5PercentOfADot", 0.05 }, KeyerCase { "Jitter10PercentOfADot", 0.10 },
        KeyerCase { "NoGapBetweenGroups", 0, 3, 3, 3 }, KeyerCase { "FiveDotGroupGaps", 0, 3, 3, 5 },
        KeyerCase { "TenDotGroupGaps", 0, 3, 3, 10 }, KeyerCase { "ShortDashes", 0, 2.5 },
        KeyerCase { "LongDashes", 0, 3.5 }, KeyerCase { "Dashes3Point3", 0, 3.3 },
        KeyerCase { "TightCharacterGaps", 0, 3, 2.5, 6 }, KeyerCase { "WideCharacterGaps", 0, 3, 4, 8 },
        KeyerCase { "HeavyWeighting", 0, 3, 3, 7, 0.3 }, KeyerCase { "LightWeighting", 0, 3, 3, 7, -0.3 },
        KeyerCase { "ClockWandersByOnePercent", 0, 3, 3, 7, 0, 1 },
        KeyerCase { "AllAtOnce", 0.05, 3.3, 3.5, 5, 0.1, 1 },
        KeyerCase { "JitteredAtMinus3dB", 0.05, 3, 3, 7, 0, 0, -3 },
        KeyerCase { "NoGroupsAtMinus3dB", 0, 3, 3, 3, 0, 0, -3 }),
    [](const testing::TestParamInfo<KeyerCase> &test) { return test.param.name; });

// The same audio, fed whole and in blocks of 7, 1000 and 4097 samples, must give the same text,
// exactly the same start time and identical certainties. So no result may depend on where the
// blocks split.
TEST(Listener, SameRecordsWhateverTheBlockSize)
{
    const std::vector<std::string> sent = Records(1, 23);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = 0;
    const std::vector<float> audio = bench::SynthesizeBeacon(Keyed(sent), o);
    const Heard whole = Listen(audio, o.sampleRate, audio.size());
    ASSERT_EQ(Texts(whole), sent);
    for (const std::size_t block : { std::size_t { 7 }, std::size_t { 1000 }, std::size_t { 4097 } }) {
        const Heard pieces = Listen(audio, o.sampleRate, block);
        ASSERT_EQ(Texts(pieces), sent) << "block " << block;
        EXPECT_DOUBLE_EQ(pieces.records[0].startSeconds, whole.records[0].startSeconds) << "block " << block;
        EXPECT_EQ(pieces.records[0].certainty, whole.records[0].certainty) << "block " << block;
    }
}

// A pass of one satellite whose values change a few at a time, as telemetry does.
std::vector<std::string> SlowPass(int count, int changesPerRecord, unsigned seed)
{
    // Starts from one record from Records. Each next record copies the one before and overwrites
    // changesPerRecord characters from an 18-character table. A position can be drawn twice, or
    // keep its old character, so fewer characters may change.
    std::vector<std::string> pass = Records(1, seed);
    std::mt19937 random(seed);
    // Positions run from kHeaderLength to kRecordLength - 1, so the header stays as Records wrote
    // it.
    std::uniform_int_distribution<int> position(listening::kHeaderLength, listening::kRecordLength - 1);
    std::uniform_int_distribution<int> digit(0, 17);
    while (static_cast<int>(pass.size()) < count) {
        std::string next = pass.back();
        for (int i = 0; i < changesPerRecord; ++i)
            next[static_cast<std::size_t>(position(random))] = "0123456789TRUVIKMN"[digit(random)];
        pass.push_back(next);
    }
    return pass;
}

// Counts the heard records whose text equals any sent record. Order is ignored, and duplicates
// each count.
int ExactlyHeard(const Heard &heard, const std::vector<std::string> &sent)
{
    int exact = 0;
    for (const HeardRecord &r : heard.records)
        exact += std::find(sent.begin(), sent.end(), r.text) != sent.end();
    return exact;
}

TEST(Listener, LeansOnWhatThePassSaidBefore)
{
    // Deep fades: a record alone loses characters in the troughs; the earlier records of the
    // pass tell what most positions still hold.
    const std::vector<std::string> pass = SlowPass(10, 4, 3);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = -2;
    o.fadeDb = 15;
    o.seed = 3;
    // At least 9 of the 10 records must come out exact at -2 dB with 15 dB fades.
    EXPECT_GE(ExactlyHeard(Listen(bench::SynthesizeBeacon(Keyed(pass), o), 8000), pass), 9);

    // A clear record says what changed, however long the value held before.
    std::vector<std::string> steady(5, pass.front());
    // pass[1] differs from pass[0] in at most four positions past the header, so only those few
    // characters tell the sixth record apart.
    steady.push_back(pass[1]);
    o.snrDb = 0;
    o.fadeDb = 0;
    const Heard heard = Listen(bench::SynthesizeBeacon(Keyed(steady), o), 8000);
    EXPECT_EQ(Texts(heard), steady);
}

TEST(Listener, LeavesOutARecordTheRecordingCutsShort)
{
    const std::vector<std::string> sent = Records(2, 29);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = 6;
    std::vector<float> audio = bench::SynthesizeBeacon(Keyed(sent), o);
    const Heard whole = Listen(audio, o.sampleRate);
    ASSERT_EQ(Texts(whole), sent);
    // Cut halfway through the second record.
    const double cut = (whole.records[1].startSeconds + whole.records[1].endSeconds) / 2;
    audio.resize(static_cast<std::size_t>(cut * o.sampleRate));
    // Only the first record may come out. The partial second record must not appear, even after
    // Finish.
    EXPECT_EQ(Texts(Listen(audio, o.sampleRate)), std::vector<std::string>(sent.begin(), sent.begin() + 1));
}

TEST(Listener, DoubtsTheCharactersANoiseBurstHit)
{
    const std::vector<std::string> sent = Records(1, 31);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = 3;
    std::vector<float> audio = bench::SynthesizeBeacon(Keyed(sent), o);
    // Where character 50 (0-based 49) lies.
    const double dot = 1.2 / o.wpm;
    int slots = 0, burstSlot = 0;
    // Counts dot slots through the layout: each character adds its gap before it, then the length
    // of its Morse. burstSlot is taken after character 49's gap, so it marks where that
    // character's first element starts.
    for (int i = 0; i < listening::kRecordLength; ++i) {
        slots += listening::RecordLayout()[static_cast<std::size_t>(i)].gapBefore;
        if (i == 49)
            burstSlot = slots;
        slots += listening::MorseOf(sent[0][static_cast<std::size_t>(i)]).length;
    }
    // The start of the burst is the lead plus the slots times the dot length.
    const double burstStart = o.leadSeconds + burstSlot * dot;
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0, 1.0f);
    // Adds 0.4 s of Gaussian noise with a deviation of 1, seeded with 9, and clamps each sample to
    // [-1, 1].
    for (auto i = static_cast<std::size_t>(burstStart * o.sampleRate);
         i < static_cast<std::size_t>((burstStart + 0.4) * o.sampleRate); ++i)
        audio[i] = std::clamp(audio[i] + noise(random), -1.0f, 1.0f);
    const Heard heard = Listen(audio, o.sampleRate);
    ASSERT_EQ(heard.records.size(), 1u) << heard.diagnosis;
    const std::vector<float> &certainty = heard.records[0].certainty;
    // Finds the index of the least certain character. That character must be below 0.9 and lie
    // within 2 of index 49. The first 40 characters, ahead of the burst, must all stay above 0.9.
    const auto doubted = std::min_element(certainty.begin(), certainty.end()) - certainty.begin();
    EXPECT_LT(certainty[static_cast<std::size_t>(doubted)], 0.9f);
    EXPECT_NEAR(static_cast<double>(doubted), 49.0, 2.0);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_GT(certainty[i], 0.9f) << "character " << i + 1;
}

struct SilentCase
{
    const char *name;
    // Each string is keyed as it stands, without KeyedGroups, so any Morse text can be sent.
    std::vector<std::string> text; // keyed as written
    double interfererHz;
    double snrDb;
};

class SaysNothing : public testing::TestWithParam<SilentCase> {};

TEST_P(SaysNothing, WhenNoBeaconRecordIsThere)
{
    const SilentCase &c = GetParam();
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = c.snrDb;
    o.interfererHz = c.interfererHz;
    o.interfererDb = 10;
    o.pauseSeconds = 3;
    // With no text, a 60 s lead gives a minute of noise, or of carrier, alone. With text, the lead
    // is 2 s.
    o.leadSeconds = c.text.empty() ? 60 : 2;
    const Heard heard = Listen(bench::SynthesizeBeacon(c.text, o), o.sampleRate);
    EXPECT_TRUE(heard.records.empty()) << (heard.records.empty() ? "" : heard.records[0].text);
    // The diagnosis must not contain "heard", the word the clean cases show in "2 records heard".
    EXPECT_EQ(heard.diagnosis.find("heard"), std::string::npos) << heard.diagnosis;
}

// Takes a real record, puts "header" in place of its first 14 characters and keys the result.
// Everything after the header stays as a real record has it.
std::string BadHeader(const char *header)
{
    std::string record = Records(1, 41)[0];
    record.replace(0, 14, header);
    return bench::KeyedGroups(record);
}

// The cases: noise alone; a 700 Hz carrier 10 dB up in noise; three records with altered headers
// and no noise; random groups at 0 dB; and an exchange of calls at 3 dB.
INSTANTIATE_TEST_SUITE_P(Inputs, SaysNothing,
    testing::Values(SilentCase { "NoiseOnly", {}, 0, 0 }, SilentCase { "CarrierInNoise", {}, 700, 0 },
        SilentCase { "SatelliteLetterA", { BadHeader("BJ1SADFHXW2XW2") }, 0, INFINITY },
        SilentCase { "OtherCallSign", { BadHeader("BJ1TBDFHXW2XW2") }, 0, INFINITY },
        SilentCase { "XW3", { BadHeader("BJ1SCDFHXW2XW3") }, 0, INFINITY },
        SilentCase { "RandomMorse",
            { "QX7 RTB 9KL MZ0 PWE 4HJ YCV 21N AOS DUG 5FI 8EK 3TB LMR 0PQ VWX 6YZ JAN KEG RTU",
                "ZZ9 TOP 44K NNR EIS HMT 0AV UUD 7LC QRS WXY JB2 KMN FG5 RO8 PEA TIH CD3 VXZ 1QW" },
            0, 0 },
        SilentCase { "QsoMorse",
            { "CQ CQ CQ DE DL1ABC DL1ABC K", "DL1ABC DE G4XYZ G4XYZ K",
                "G4XYZ DE DL1ABC GM UR RST 599 5NN NAME HANS QTH BERLIN HW? K",
                "DE G4XYZ R TNX FER CALL UR RST 579 NAME JOHN 73 ES GL SK" },
            0, 3 }),
    [](const testing::TestParamInfo<SilentCase> &test) { return test.param.name; });

TEST(Listener, ARightHeaderFollowedByForeignKeyingIsNoRecord)
{
    // The beacon's header, then another station's text at the same speed and spacing: the search
    // can always fit some record to it, and only the gate keeps that fit from being written.
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.snrDb = 6;
    o.pauseSeconds = 3;
    const std::vector<std::string> text {
        "BJ1SB DFH XW2 XW2 CQ CQ DE DL1ABC DL1ABC PSE K QRZ? UR RST 599 NAME HANS QTH BERLIN",
        "BJ1SD DFH XW2 XW2 WX HR CLOUDY TEMP 12C RIG IS IC7300 ES ANT DIPOLE TNX FER QSO",
    };
    const Heard heard = Listen(bench::SynthesizeBeacon(text, o), o.sampleRate);
    EXPECT_TRUE(heard.records.empty()) << (heard.records.empty() ? "" : heard.records[0].text);
    // The diagnosis must mention "a record header", which tells that a header was found even
    // though no record was written.
    EXPECT_NE(heard.diagnosis.find("a record header"), std::string::npos) << heard.diagnosis;
}

TEST(Listener, TellsWhyNothingWasHeard)
{
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.leadSeconds = 40;
    o.snrDb = 0;
    // Forty seconds of noise alone must give exactly "no tone found".
    EXPECT_EQ(Listen(bench::SynthesizeBeacon({}, o), o.sampleRate).diagnosis, "no tone found");
    o.leadSeconds = 2;
    o.toneHz = 900;
    o.snrDb = INFINITY;
    const std::string diagnosis = Listen(bench::SynthesizeBeacon({ "CQ CQ CQ DE DL1ABC DL1ABC K",
                                                                     "CQ CQ CQ DE DL1ABC DL1ABC K",
                                                                     "CQ CQ CQ DE DL1ABC DL1ABC K" },
                                             o),
        o.sampleRate)
                                      .diagnosis;
    // rfind at position 0 checks for a prefix. The diagnosis must begin "tone found near 90", so a
    // clean 900 Hz tone must be reported as some value starting with 90.
    EXPECT_EQ(diagnosis.rfind("tone found near 90", 0), 0u) << diagnosis;
}

} // namespace

namespace {

struct LatencyCase
{
    const char *name;
    double rate, wpm, snrDb;
    unsigned seed;
};

class ReportsEachRecord : public testing::TestWithParam<LatencyCase>
{
};

// Each record comes out within 6 s of audio after its last key-up (its end and the pause that
// confirms it), counted in audio fed, not in time spent; a later reading of it, if any, is a
// correction naming the record it replaces.
TEST_P(ReportsEachRecord, WithinSixSecondsOfItsEnd)
{
    const LatencyCase &c = GetParam();
    const std::vector<std::string> sent = Records(3, c.seed);
    bench::BeaconOptions o;
    o.sampleRate = c.rate;
    o.wpm = c.wpm;
    o.snrDb = c.snrDb;
    o.seed = c.seed;
    o.leadSeconds = 20; // the last record must not be saved by the end of the input
    const std::vector<float> audio = bench::SynthesizeBeacon(Keyed(sent), o);
    const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(Keyed(sent), o);
    listening::Listener listener(c.rate);
    // Blocks of a tenth of a second, 800 samples at 8000 Hz and 4800 at 48000 Hz, so each report
    // time is known to 0.1 s.
    const auto block = static_cast<std::size_t>(c.rate / 10);
    std::vector<double> reportedAt;
    std::vector<std::uint64_t> numbers;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        const std::size_t n = std::min(block, audio.size() - at);
        listener.Feed(std::span(audio).subspan(at, n));
        for (const HeardRecord &r : listener.TakeRecords()) {
            // A correction must name a number reported earlier. It is then skipped and adds
            // nothing to reportedAt.
            if (r.correction) {
                EXPECT_NE(std::find(numbers.begin(), numbers.end(), r.number), numbers.end())
                    << "a correction of record " << r.number << ", never reported";
                continue;
            }
            EXPECT_EQ(r.text, sent[reportedAt.size()]) << "record " << reportedAt.size() + 1;
            // The report time is the end of the block whose feeding produced the record, in
            // seconds of audio.
            reportedAt.push_back(static_cast<double>(at + n) / c.rate);
            numbers.push_back(r.number);
        }
    }
    // All three records must come out from Feed, because Finish is never called here.
    ASSERT_EQ(reportedAt.size(), sent.size()) << "records left for the end of the input";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_LE(reportedAt[i] - spans[i].endSeconds, 6.0) << "record " << i + 1;
        // Record numbers start at 1 and rise by one with each first report.
        EXPECT_EQ(numbers[i], i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, ReportsEachRecord,
    testing::Values(LatencyCase { "Clear8kHz22Wpm", 8000, 22, 6, 41 },
        LatencyCase { "Weak8kHz18Wpm", 8000, 18, -6, 42 },
        LatencyCase { "Fast48kHz25Wpm", 48000, 25, 0, 44 }),
    [](const testing::TestParamInfo<LatencyCase> &test) { return test.param.name; });

} // namespace

namespace {

struct GroupCase
{
    const char *text;
    const char *grouped;
};

class GroupedText : public testing::TestWithParam<GroupCase>
{
};

// As listeners write: the call sign whole, then groups of three.
TEST_P(GroupedText, CallSignThenGroupsOfThree)
{
    // As the cases show, the first five characters stay whole and the rest split into groups of
    // three. A short last group is kept, and text of five characters or fewer, including empty
    // text, comes back unchanged.
    EXPECT_EQ(listening::GroupedText(GetParam().text), GetParam().grouped)
        << "text \"" << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, GroupedText,
    testing::Values(GroupCase { "BJ1SBDFHXW2XW2", "BJ1SB DFH XW2 XW2" },
        GroupCase { "BJ1SBDFHXW2XW21", "BJ1SB DFH XW2 XW2 1" }, GroupCase { "BJ1SB", "BJ1SB" },
        GroupCase { "BJ1", "BJ1" }, GroupCase { "", "" }));

} // namespace
