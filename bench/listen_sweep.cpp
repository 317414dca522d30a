// How deep in the noise the listener reads records: per condition and SNR, the share of records
// read exactly, the character error rate and the decoding speed; also false records from noise,
// a carrier and other stations' Morse, and a timed 10-minute 48 kHz recording.
#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "listening/audio_input.h"
#include "listening/listener.h"

#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <span>
#include <sstream>
#include <thread>

namespace {

// The band's troubles: other signals beside the beacon and the receiver's ways with the noise.
struct Band
{
    double secondOffsetHz = 0; // a second XW-2 beacon this far above, at the same level
    double foreignOffsetHz = 0, foreignDb = 0; // a foreign CW station keying random text
    double carrierOffsetHz = 0, carrierDb = 0; // a steady carrier (offset 0: on the tone itself)
    // Only when this is set does main place an interferer at carrierOffsetHz from the tone, so an
    // offset of 0 still puts a carrier on the tone itself.
    bool carrier = false;
    double flutter = 0; // Rayleigh flutter, deep fades per second
    // The noise-floor rise, the AGC lift, the click rate and the length of each lost block, copied
    // into BeaconOptions as noiseRampDb, agcDb, clicksPerSecond and dropMs.
    double rampDb = 0, agcDb = 0, clicksPerSecond = 0, dropMs = 0;
};

// How a keyer other than the synthesizer's default times its elements, in dots.
struct Keyer
{
    // The defaults are plain timing: dash 3 dots, character gap 3, group gap 7, and no jitter,
    // weighting or speed drift. The positional initializers in kKeyingConditions fill the fields
    // in this order, so { 0, 3, 3, 5 } changes only groupGap.
    double jitter = 0, dash = 3, charGap = 3, groupGap = 7, weight = 0, speedDriftPercent = 0;
};

// One swept case: Doppler drift and fade depth for the beacon, plus the keyer and the band
// troubles. Every field ends up in the BeaconOptions of each file synthesized for it.
struct Condition
{
    const char *name;
    double driftHz;
    double fadeDb;
    bool phaseJumps = false;
    Keyer keyer = {};
    Band band = {};
    bool inBandSet = false; // swept only when named, or with --band
};

// "jumps": white noise from a transmitter that starts every key-down at a new phase. The band set:
// two beacons 300 Hz apart; a foreign CW station 10 dB stronger 200 Hz away; a carrier 6 dB over the
// beacon 100 Hz away, or on its tone while Doppler sweeps the beacon through it; Rayleigh flutter
// with a deep fade every 2 s; a noise floor rising 30 dB over the file; AGC lifting the gaps by
// 20 dB; two clicks a second 20 dB over the tone; a 40 ms block of samples lost every 29 s (one hole in most records).
const Condition kConditions[] { { "white", 0, 0 }, { "drift300", 300, 0 }, { "fade15", 0, 15 },
    { "jumps", 0, 0, true }, { "two300", 0, 0, false, {}, { .secondOffsetHz = 300 }, true },
    { "foreign10", 0, 0, false, {}, { .foreignOffsetHz = 200, .foreignDb = 10 }, true },
    { "carrier100", 0, 0, false, {}, { .carrierOffsetHz = 100, .carrierDb = 6, .carrier = true }, true },
    { "carriercross", 300, 0, false, {}, { .carrierOffsetHz = 0, .carrierDb = 6, .carrier = true }, true },
    { "flutter", 0, 0, false, {}, { .flutter = 0.5 }, true }, { "ramp30", 0, 0, false, {}, { .rampDb = 30 }, true },
    { "agc20", 0, 0, false, {}, { .agcDb = 20 }, true }, { "clicks", 0, 0, false, {}, { .clicksPerSecond = 2 }, true },
    { "drops40", 0, 0, false, {}, { .dropMs = 40 }, true } };

// Keyers that time the beacon otherwise, all in white noise: jitter per element (standard
// deviation), dash length, character and group gaps (a group gap of 3 keys the characters back to
// back), weighting, and a clock whose speed wanders by a few percent over minutes. "keyer" has a
// little of each.
constexpr Condition kKeyingConditions[] { { "jitter5", 0, 0, false, { 0.05 } },
    { "jitter10", 0, 0, false, { 0.10 } }, { "nogroups", 0, 0, false, { 0, 3, 3, 3 } },
    { "group5", 0, 0, false, { 0, 3, 3, 5 } }, { "group10", 0, 0, false, { 0, 3, 3, 10 } },
    { "dash2.5", 0, 0, false, { 0, 2.5 } }, { "dash3.5", 0, 0, false, { 0, 3.5 } },
    { "chargap2.5", 0, 0, false, { 0, 3, 2.5, 7 } }, { "chargap4", 0, 0, false, { 0, 3, 4, 8 } },
    { "weight+0.3", 0, 0, false, { 0, 3, 3, 7, 0.3 } }, { "weight-0.3", 0, 0, false, { 0, 3, 3, 7, -0.3 } },
    { "clock1", 0, 0, false, { 0, 3, 3, 7, 0, 1 } },
    { "keyer", 0, 0, false, { 0.05, 3.3, 3.5, 5, 0.1, 1 } } };

// CPU time of the calling thread alone, so a job's speed is measured as one core's work even while
// other sweep threads run.
double ThreadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Resident set size in kB, read from the VmRSS line of /proc/self/status. Returns 0 when that file
// or line is absent.
long RssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::string WithoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// Totals summed over all files of a job. nearly includes the exact records, and charErrors adds 92
// for a record not heard at all.
struct Result
{
    int sent = 0, exact = 0, nearly = 0, charErrors = 0, falseRecords = 0, heldBack = 0; // nearly: at most 2 wrong
    double audioSeconds = 0, cpuSeconds = 0;
};

// Decodes "audio" and scores the records heard against those sent.
Result Score(const std::vector<float> &audio, double rate, const std::vector<std::string> &sent,
    const std::vector<bench::KeyedSpan> &spans, std::size_t block, const char *tellMisses = nullptr)
{
    Result result;
    result.sent = static_cast<int>(sent.size());
    result.audioSeconds = static_cast<double>(audio.size()) / rate;
    // Timing starts before the Listener is built, so its construction counts in cpuSeconds.
    const double begin = ThreadSeconds();
    listening::Listener listener(rate);
    std::vector<listening::HeardRecord> heard;
    // A correction takes the place of the reading it corrects: the score is of the last word.
    const auto take = [&] {
        // Matching is by record number. A correction whose number was not heard before is appended
        // like any new reading, and a replacement keeps the earlier reading's slot.
        for (auto &r : listener.TakeRecords()) {
            const auto earlier = std::find_if(heard.begin(), heard.end(),
                [&](const listening::HeardRecord &e) { return e.number == r.number; });
            if (r.correction && earlier != heard.end())
                *earlier = std::move(r);
            else
                heard.push_back(std::move(r));
        }
    };
    for (std::size_t at = 0; at < audio.size(); at += block) {
        listener.Feed(std::span(audio).subspan(at, std::min(block, audio.size() - at)));
        take();
    }
    // Finish releases what the listener still holds, and the take after it collects those records.
    listener.Finish();
    take();
    result.cpuSeconds = ThreadSeconds() - begin;
    result.heldBack = listener.HeldBack();
    // Readings held back are scored apart: only their certainty is told.
    const std::vector<listening::HeardRecord> heldBack = listener.TakeHeldBack();
    // Only the first "written" entries are scored against the sent records. The held-back readings
    // are appended after them just for the certainty report below.
    const std::size_t written = heard.size();
    heard.insert(heard.end(), heldBack.begin(), heldBack.end());
    // Marks, for each written reading, whether any sent record starts within 2 s of it.
    std::vector<bool> matched(written);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // 92 is both the most errors a record can have and the mark of "not heard": it stays 92
        // when no written reading starts within 2 s of this record.
        int errors = 92;
        std::string where; // each wrong character: its position from 1, sent and heard
        for (std::size_t h = 0; h < written; ++h) {
            // A reading counts for a sent record only if their starts lie within 2 s. Among those,
            // the one with fewest errors is kept; ties keep the first found.
            if (std::abs(heard[h].startSeconds - spans[i].startSeconds) > 2)
                continue;
            matched[h] = true;
            int e = 0;
            std::string at;
            // Characters past the end of the heard text count as wrong and print as '-'. Only the
            // first 92 are compared, so any extra heard characters go unscored.
            for (std::size_t c = 0; c < 92; ++c)
                if (c >= heard[h].text.size() || heard[h].text[c] != sent[i][c]) {
                    ++e;
                    char one[32];
                    std::snprintf(one, sizeof one, " %zu (%c as %c)", c + 1, sent[i][c],
                        c < heard[h].text.size() ? heard[h].text[c] : '-');
                    at.append(one);
                }
            if (e < errors)
                errors = e, where = at;
        }
        // For example, a record with 1 wrong character adds 0 to exact, 1 to nearly and 1 to
        // charErrors.
        result.exact += errors == 0;
        result.nearly += errors <= 2;
        result.charErrors += errors;
        if (tellMisses && errors == 92)
            std::fprintf(stderr, "  %s: record %zu at %.1f s: not heard\n", tellMisses, i, spans[i].startSeconds);
        else if (tellMisses && errors > 0)
            std::fprintf(stderr, "  %s: record %zu at %.1f s: %d wrong characters, at%s\n", tellMisses, i,
                spans[i].startSeconds, errors, where.c_str());
    }
    // A false record is a written reading with no sent record starting within 2 s of it. When sent
    // is empty, as in the false-record runs, every reading is false.
    result.falseRecords = static_cast<int>(std::count(matched.begin(), matched.end(), false));
    // How sure the listener was of what it wrote, beside how right it was: what a gate on
    // certainty is set from.
    for (std::size_t h = 0; tellMisses && h < heard.size(); ++h) {
        // wrong stays 92 when the reading lies near no sent record.
        int wrong = 92, doubtful = 0;
        double surprise = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (std::abs(heard[h].startSeconds - spans[i].startSeconds) <= 2) {
                int e = 0;
                for (std::size_t c = 0; c < 92; ++c)
                    e += c >= heard[h].text.size() || heard[h].text[c] != sent[i][c];
                wrong = std::min(wrong, e);
            }
        // doubtful counts characters under 0.5 certainty, and surprise sums -log of each
        // certainty. The floor of 1e-6 makes a zero add about 13.8 rather than infinity.
        for (const float c : heard[h].certainty) {
            doubtful += c < 0.5f;
            surprise -= std::log(std::max(1e-6f, c));
        }
        std::fprintf(stderr, "  certainty %s: %s at %.1f s: %d wrong, %d doubtful, surprise %.2f\n", tellMisses,
            h < written ? "heard" : "held back", heard[h].startSeconds, wrong, doubtful, surprise);
    }
    return result;
}

void WriteWav(const std::string &path, const std::vector<float> &audio, double rate)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    // Mono 16-bit PCM WAV, with the sample rate truncated to whole hertz.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    sf_write_float(file, audio.data(), static_cast<sf_count_t>(audio.size()));
    sf_close(file);
}

// Random text keyed like another station: words of letters and digits, or a QSO's phrases.
std::vector<std::string> ForeignText(std::mt19937 &random, int lines, bool qso)
{
    // Stock QSO phrases. A QSO line is four of them, drawn with repetition, each followed by a
    // space.
    static const std::vector<std::string> kPhrases { "CQ CQ CQ DE DL1ABC DL1ABC K", "UR RST 599 5NN",
        "NAME IS HANS HANS", "QTH NR BERLIN", "TNX FER CALL", "73 ES GL", "DE G4XYZ G4XYZ PSE K",
        "RIG IS IC7300 ES ANT DIPOLE", "WX HR CLOUDY TEMP 12C", "QRZ? DE BJ1SA", "BK TU 73 EE",
        "R R FB OM", "CQ TEST DE RA3AAA" };
    std::vector<std::string> text;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        if (qso) {
            for (int k = 0; k < 4; ++k)
                line += kPhrases[std::uniform_int_distribution<std::size_t>(0, kPhrases.size() - 1)(random)] + " ";
        } else {
            static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            // A random-text line is 25 words of 1 to 6 letters or digits, each word followed by a
            // space, so it runs 50 to 175 characters.
            for (int w = 0; w < 25; ++w) {
                const int n = std::uniform_int_distribution(1, 6)(random);
                for (int c = 0; c < n; ++c)
                    line += kChars[std::uniform_int_distribution<std::size_t>(0, kChars.size() - 1)(random)];
                line += ' ';
            }
        }
        text.push_back(line);
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "Sweep of the listener over conditions and SNR, with synthesized passes." };
    // passChanges -1 gives independent records, and perFile 0 puts every record in one file.
    int records = 50, threads = 2, perFile = 0, passChanges = -1;
    double rate = 8000, wpm = 22, tone = 700;
    std::string wavDir;
    std::vector<double> snrs { 6, 3, 0, -3, -6, -9, -12 };
    std::vector<std::string> only;
    double falseHours = 0, speedMinutes = 10;
    int speedTones = 4;
    bool vary = false, skipSweep = false, tellMisses = false, bandSet = false, keying = false;
    app.add_option("--records", records, "records per condition and SNR")->capture_default_str();
    app.add_option("--threads", threads, "threads for the sweep")->capture_default_str();
    app.add_option("--wav-dir", wavDir, "write DIR/<condition>_<snr>.wav and .txt (sent records)");
    app.add_option("--rate", rate, "sample rate of the sweep files, Hz")->capture_default_str();
    app.add_option("--wpm", wpm, "keying speed")->capture_default_str();
    app.add_option("--tone", tone, "tone, Hz")->capture_default_str();
    app.add_flag("--vary", vary, "each record file its own speed (18-26 WPM) and tone (300-2800 Hz)");
    app.add_option("--snr", snrs, "SNRs to sweep, dB")->capture_default_str();
    app.add_option("--condition", only,
        "only these conditions (white, drift300, fade15, jumps; the band set: two300, foreign10, "
        "carrier100, carriercross, flutter, ramp30, agc20, clicks, drops40; with --keying jitter5, "
        "jitter10, nogroups, group5, group10, dash2.5, dash3.5, chargap2.5, chargap4, weight+0.3, "
        "weight-0.3, clock1, keyer)");
    app.add_flag("--band", bandSet, "also sweep the band set");
    app.add_flag("--keying", keying, "sweep keyers that time the beacon otherwise instead of the channel conditions");
    app.add_option("--per-file", perFile, "records per decoded file (0: all in one)")->capture_default_str();
    app.add_option("--pass-changes", passChanges,
        "each file one satellite's pass: every record changes this many field characters of the one "
        "before (-1: independent records of any satellite)")
        ->capture_default_str();
    app.add_option("--false-hours", falseHours,
        "hours each of noise, noise with a carrier, and foreign Morse to check for false records")
        ->capture_default_str();
    app.add_option("--speed-minutes", speedMinutes, "minutes of 48 kHz audio to time (0: skip)")
        ->capture_default_str();
    app.add_option("--speed-tones", speedTones,
        "keyed tones in the timed recording: the beacon and other stations' Morse")
        ->capture_default_str();
    std::string realPath;
    app.add_option("--real", realPath, "with --false-hours, also as much of this recording looped (no XW-2 in it)");
    app.add_flag("--no-sweep", skipSweep, "only the false-record and speed runs");
    app.add_flag("--misses", tellMisses, "tell on standard error each record not read exactly");
    CLI11_PARSE(app, argc, argv);
    if (!wavDir.empty())
        std::filesystem::create_directories(wavDir);

    struct Job
    {
        Condition condition;
        double snr;
        Result result;
    };
    std::vector<Job> jobs;
    // Jobs are each chosen condition times each SNR. With no --condition, the band set joins only
    // with --band; naming a condition picks it from whichever table --keying selects, in the band
    // set or not.
    if (!skipSweep)
        for (const Condition &c : keying ? std::span<const Condition>(kKeyingConditions) : std::span<const Condition>(kConditions))
            if ((only.empty() && (bandSet || !c.inBandSet))
                || std::find(only.begin(), only.end(), c.name) != only.end())
                for (const double snr : snrs)
                    jobs.push_back({ c, snr, {} });

    std::printf("%s; dot = 1.2/WPM s; %d records per condition and SNR, %g Hz sample rate, %s\n",
        bench::kSnrDefinition, records, rate,
        vary ? "speed 18-26 WPM and tone 300-2800 Hz per file" : (std::to_string(static_cast<int>(wpm)) + " WPM, " + std::to_string(static_cast<int>(tone)) + " Hz").c_str());
    // Workers take job indices from this shared counter, so each job runs on one thread and writes
    // only its own Job. printMutex guards just the progress line.
    std::atomic<std::size_t> next = 0;
    std::mutex printMutex;
    auto worker = [&] {
        for (std::size_t j; (j = next++) < jobs.size();) {
            Job &job = jobs[j];
            // Seeds come from the job index alone: job 2 uses 1000 + 2 * 7919 = 16838.
            const unsigned seed = static_cast<unsigned>(1000 + j * 7919);
            bench::TelemetryWriter writer(seed);
            std::mt19937 random(seed);
            // Ceiling division: 50 records at 20 per file makes 3 files, of 20, 20 and 10 records.
            const int files = perFile > 0 ? (records + perFile - 1) / perFile : 1;
            for (int f = 0; f < files; ++f) {
                const int count = perFile > 0 ? std::min(perFile, records - f * perFile) : records;
                std::vector<std::string> sent, keyed;
                // Drawn once per file and used only when passChanges >= 0, so all records of that
                // file come from one satellite.
                const int satellite = writer.Uniform(1, 6);
                for (int i = 0; i < count; ++i) {
                    if (passChanges >= 0 && i > 0) {
                        // The same satellite's next record: a few field characters changed, never
                        // the satellite number (position 76).
                        std::string following = sent.back();
                        for (int c = 0; c < passChanges; ++c) {
                            // A draw of 75 or above moves up by one, so index 75 is skipped and
                            // indices above it can still be changed.
                            int at = writer.Uniform(14, 90);
                            at += at >= 75;
                            // The new character is drawn from these 18 and may equal the old one,
                            // and positions may repeat, so a record can differ in fewer than
                            // passChanges characters.
                            following[static_cast<std::size_t>(at)] = "0123456789TRUVIKMN"[writer.Uniform(0, 17)];
                        }
                        sent.push_back(following);
                    } else {
                        sent.push_back(WithoutSpaces(writer.Record(passChanges >= 0 ? satellite : writer.Uniform(1, 6))));
                    }
                    // sent holds the spaceless record that is scored against; keyed holds the same
                    // text regrouped for keying.
                    keyed.push_back(bench::KeyedGroups(sent.back()));
                }
                bench::BeaconOptions o;
                o.sampleRate = rate;
                o.wpm = vary ? std::uniform_real_distribution(18.0, 26.0)(random) : wpm;
                // The drift keeps the tone inside 300-2800 Hz.
                o.driftHz = job.condition.driftHz;
                // With 300 Hz drift the tone is drawn from 600 to 2500 Hz, so the tone plus or
                // minus the drift stays within 300-2800 Hz.
                o.toneHz = vary ? std::uniform_real_distribution(300.0 + o.driftHz, 2800.0 - o.driftHz)(random) : tone;
                o.driftPeriodSeconds = 120;
                o.fadeDb = job.condition.fadeDb;
                o.phaseJumps = job.condition.phaseJumps;
                const Keyer &keyer = job.condition.keyer;
                o.jitterDots = keyer.jitter;
                o.dashDots = keyer.dash;
                o.charGapDots = keyer.charGap;
                o.groupGapDots = keyer.groupGap;
                o.weightDots = keyer.weight;
                o.speedDriftPercent = keyer.speedDriftPercent;
                o.speedDriftPeriodSeconds = 300;
                o.snrDb = job.snr;
                // Each file of a job gets its own synthesis and noise seed.
                o.seed = seed + static_cast<unsigned>(f);
                const Band &band = job.condition.band;
                o.flutterFadesPerSecond = band.flutter;
                o.noiseRampDb = band.rampDb;
                o.agcDb = band.agcDb;
                o.clicksPerSecond = band.clicksPerSecond;
                o.dropMs = band.dropMs;
                o.dropEverySeconds = 29;
                // Without the carrier flag, interfererHz is left at its BeaconOptions value.
                if (band.carrier) {
                    o.interfererHz = o.toneHz + band.carrierOffsetHz;
                    o.interfererDb = band.carrierDb;
                }
                std::vector<float> audio = bench::SynthesizeBeacon(keyed, o);
                std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(keyed, o);
                // Blocks lost before a record bring it that much earlier.
                for (bench::KeyedSpan &span : spans)
                    if (o.dropMs > 0) {
                        // Drops come every 29 s. A record starting at 60 s has floor(60 / 29 +
                        // 0.5) = 2 blocks lost before it; with 40 ms drops its span moves 0.08 s
                        // earlier.
                        const double lost = std::floor(span.startSeconds / o.dropEverySeconds + 0.5) * o.dropMs / 1000;
                        span.startSeconds -= lost;
                        span.endSeconds -= lost;
                    }
                if (band.secondOffsetHz > 0) {
                    // Another satellite of the group, its records half a record later.
                    bench::BeaconOptions s = o;
                    s.toneHz = o.toneHz + band.secondOffsetHz;
                    s.snrDb = INFINITY;
                    s.interfererHz = 0;
                    s.leadSeconds = o.leadSeconds + 13;
                    s.seed = o.seed + 5003;
                    std::vector<std::string> second;
                    for (int i = 0; i < count; ++i) {
                        // Its records join sent and its spans join spans, so a reading of the
                        // second beacon is scored, not counted as false.
                        sent.push_back(WithoutSpaces(writer.Record(writer.Uniform(1, 6))));
                        second.push_back(bench::KeyedGroups(sent.back()));
                    }
                    bench::AddStation(audio, o, bench::SynthesizeBeacon(second, s), s, 0);
                    for (const bench::KeyedSpan &span : bench::KeyedSpans(second, s))
                        spans.push_back(span);
                }
                if (band.foreignOffsetHz > 0) {
                    bench::BeaconOptions s;
                    s.sampleRate = rate;
                    // The foreign station keys at its own speed of 16-28 WPM with 1 s pauses.
                    s.wpm = std::uniform_real_distribution(16.0, 28.0)(random);
                    s.toneHz = o.toneHz + band.foreignOffsetHz;
                    s.pauseSeconds = 1;
                    s.leadSeconds = 0.3;
                    s.seed = o.seed + 7001;
                    const double seconds = static_cast<double>(audio.size()) / rate;
                    std::vector<std::string> text = bench::RandomCwText(s.seed, 1);
                    // Lines are added until the foreign keying outlasts the beacon audio. Each new
                    // line is seeded with s.seed plus the line count, so lines differ.
                    while (bench::KeyedSpans(text, s).back().endSeconds < seconds)
                        text.push_back(bench::RandomCwText(s.seed + static_cast<unsigned>(text.size()), 1)[0]);
                    std::vector<float> foreign = bench::SynthesizeBeacon(text, s);
                    // Cut or padded to the beacon audio's length before it is mixed, with
                    // foreignDb passed to AddStation.
                    foreign.resize(audio.size());
                    bench::AddStation(audio, o, foreign, s, band.foreignDb);
                }
                // Files are written only when a job is a single file, named by condition and
                // signed SNR. For example, white_-6.wav goes with white_-6.txt, which holds the
                // sent records one per line.
                if (!wavDir.empty() && files == 1) {
                    char name[64];
                    std::snprintf(name, sizeof name, "%s_%+g", job.condition.name, job.snr);
                    WriteWav(wavDir + "/" + name + ".wav", audio, rate);
                    std::ofstream text(wavDir + "/" + name + ".txt");
                    for (const std::string &s : sent)
                        text << s << '\n';
                }
                char label[96];
                std::snprintf(label, sizeof label, "%s %+g dB file %d (%.1f WPM, %.0f Hz)",
                    job.condition.name, job.snr, f, o.wpm, o.toneHz);
                // Each file is scored in 4096-sample blocks and its counts added to the job's
                // totals.
                const Result r = Score(audio, rate, sent, spans, 4096,
                    tellMisses ? label : nullptr);
                job.result.sent += r.sent;
                job.result.exact += r.exact;
                job.result.nearly += r.nearly;
                job.result.charErrors += r.charErrors;
                job.result.falseRecords += r.falseRecords;
                job.result.heldBack += r.heldBack;
                job.result.audioSeconds += r.audioSeconds;
                job.result.cpuSeconds += r.cpuSeconds;
            }
            std::lock_guard lock(printMutex);
            std::fprintf(stderr, "  done %s %+g dB\n", job.condition.name, job.snr);
        }
    };
    std::vector<std::thread> pool;
    // At least one thread, even when --threads is 0 or negative.
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back(worker);
    for (auto &t : pool)
        t.join();

    if (!jobs.empty()) {
        std::printf("\n| condition | SNR dB | exact records | within 2 characters | character errors | false records | held back | speed (x real time, one core) |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (const Job &job : jobs) {
            const Result &r = job.result;
            // Shares are of records sent, and character errors are per 92 characters of each
            // record. The max terms keep an empty job from dividing by zero, and speed is audio
            // seconds per CPU second.
            std::printf("| %s | %+g | %d/%d = %.0f %% | %.0f %% | %.2f %% | %d | %d | %.0f |\n", job.condition.name, job.snr,
                r.exact, r.sent, 100.0 * r.exact / std::max(1, r.sent), 100.0 * r.nearly / std::max(1, r.sent),
                100.0 * r.charErrors / std::max(1, 92 * r.sent), r.falseRecords, r.heldBack,
                r.audioSeconds / std::max(1e-9, r.cpuSeconds));
        }
    }

    if (falseHours > 0) {
        // Nothing there, a steady carrier, and other stations' Morse at the beacon's speed and tone.
        struct FalseCase
        {
            const char *name;
            int kind;
        };
        const FalseCase cases[] { { "noise only", 0 }, { "carrier at 700 Hz, +10 dB over 2,500 Hz of noise", 1 },
            { "random-text Morse, 18-26 WPM, -6 to +6 dB", 2 }, { "QSO Morse, 18-26 WPM, -6 to +6 dB", 3 } };
        std::printf("\nFalse records (each case %g h of audio at %g Hz, in 10-minute files):\n", falseHours, rate);
        // Six 10-minute files per hour, rounded, and at least one: 0.25 h makes 2 files.
        const int files = std::max(1, static_cast<int>(falseHours * 6 + 0.5));
        std::vector<std::pair<int, int>> work;
        for (int c = 0; c < 4; ++c)
            for (int f = 0; f < files; ++f)
                work.push_back({ c, f });
        std::vector<int> falseCount(4, 0);
        std::vector<double> seconds(4, 0);
        std::atomic<std::size_t> nextFile = 0;
        std::mutex m;
        auto falseWorker = [&] {
            // Each (case, file) pair is one work item pulled from the shared counter. The mutex
            // guards the per-case totals.
            for (std::size_t w; (w = nextFile++) < work.size();) {
                const auto [c, f] = work[w];
                std::mt19937 random(static_cast<unsigned>(77 + c * 1000 + f));
                bench::BeaconOptions o;
                o.sampleRate = rate;
                o.seed = static_cast<unsigned>(5 + c * 1000 + f);
                o.wpm = std::uniform_real_distribution(18.0, 26.0)(random);
                o.toneHz = std::uniform_real_distribution(400.0, 1500.0)(random);
                o.snrDb = std::uniform_real_distribution(-6.0, 6.0)(random);
                std::vector<std::string> text;
                // Cases 0 and 1 key no text: a 300 s lead at 0 dB SNR, plus a 700 Hz carrier for
                // case 1. The drawn SNR is overwritten here.
                if (cases[c].kind == 0 || cases[c].kind == 1) {
                    o.leadSeconds = 300;
                    o.snrDb = 0;
                    if (cases[c].kind == 1) {
                        o.interfererHz = 700;
                        o.interfererDb = 10;
                    }
                } else {
                    o.pauseSeconds = 2;
                    // Cases 2 and 3 key twelve foreign lines with 2 s pauses at the drawn speed,
                    // tone and SNR.
                    text = ForeignText(random, 12, cases[c].kind == 3);
                }
                std::vector<float> audio = bench::SynthesizeBeacon(text, o);
                // Padded with silence or cut, so every file is exactly 600 s and the hours add up
                // as labelled.
                audio.resize(static_cast<std::size_t>(600 * rate), 0.0f);
                if (audio.size() > static_cast<std::size_t>(600 * rate))
                    audio.resize(static_cast<std::size_t>(600 * rate));
                // Scored with no sent records, so every reading counts as false.
                const Result r = Score(audio, rate, {}, {}, 4096);
                std::lock_guard lock(m);
                falseCount[static_cast<std::size_t>(c)] += r.falseRecords;
                seconds[static_cast<std::size_t>(c)] += r.audioSeconds;
            }
        };
        pool.clear();
        for (int t = 0; t < std::max(1, threads); ++t)
            pool.emplace_back(falseWorker);
        for (auto &t : pool)
            t.join();
        for (int c = 0; c < 4; ++c)
            std::printf("  %-50s %.2f h: %d false records\n", cases[c].name, seconds[static_cast<std::size_t>(c)] / 3600,
                falseCount[static_cast<std::size_t>(c)]);
        if (!realPath.empty()) {
            // A real station's recording, looped into 10-minute files at its own rate: its noise,
            // its coding and another satellite's beacon, and no XW-2.
            const auto source = listening::OpenAudioFile(realPath);
            // Reads the whole recording in 32768-sample blocks until Read returns 0.
            std::vector<float> recording, block(1 << 15);
            while (const std::size_t n = source->Read(block))
                recording.insert(recording.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
            const double realRate = source->SampleRate();
            std::vector<float> looped(static_cast<std::size_t>(600 * realRate));
            // Loops the recording out to 600 s at its own rate; an empty recording leaves silence.
            for (std::size_t i = 0; i < looped.size() && !recording.empty(); ++i)
                looped[i] = recording[i % recording.size()];
            int falseReal = 0;
            double realSeconds = 0;
            // The same looped file is decoded "files" times, as many files as each synthetic case
            // has.
            for (int f = 0; f < files; ++f) {
                const Result r = Score(looped, realRate, {}, {}, 4096);
                falseReal += r.falseRecords;
                realSeconds += r.audioSeconds;
            }
            std::printf("  %-50s %.2f h: %d false records\n", "the real recording, looped", realSeconds / 3600, falseReal);
        }
    }

    if (speedMinutes > 0) {
        // One core, a long 48 kHz recording fed in 4,096-sample blocks; memory as the listener
        // grows the process.
        bench::TelemetryWriter writer(99);
        bench::BeaconOptions o;
        o.sampleRate = 48000;
        o.snrDb = -6;
        o.driftHz = 300;
        o.driftPeriodSeconds = 120;
        std::vector<std::string> keyed;
        const std::vector<bench::KeyedSpan> none;
        // Adds records until the newest one ends later than 10 s before the end, then drops that
        // one. For 10 minutes, the kept records end by 590 s.
        while (true) {
            keyed.push_back(bench::KeyedGroups(WithoutSpaces(writer.Record(2))));
            if (bench::KeyedSpans(keyed, o).back().endSeconds > speedMinutes * 60 - 10)
                break;
        }
        keyed.pop_back();
        std::vector<float> audio = bench::SynthesizeBeacon(keyed, o);
        // Padded with silence to the full timed length.
        audio.resize(static_cast<std::size_t>(speedMinutes * 60 * o.sampleRate), 0.0f);
        // The other tones: stations keying random text across the band, as loud as the beacon.
        for (int k = 1; k < speedTones; ++k) {
            bench::BeaconOptions s;
            s.sampleRate = o.sampleRate;
            // Tone k sits at 700 + 550k Hz and 16 + 3k WPM. With the default 4 tones that gives
            // 1250, 1800 and 2350 Hz at 19, 22 and 25 WPM, since the beacon counts as the first
            // tone.
            s.toneHz = 700 + 550.0 * k;
            s.wpm = 16 + 3 * k;
            s.pauseSeconds = 1;
            s.seed = static_cast<unsigned>(300 + k);
            std::vector<std::string> text = bench::RandomCwText(s.seed, 1);
            while (bench::KeyedSpans(text, s).back().endSeconds < speedMinutes * 60)
                text.push_back(bench::RandomCwText(s.seed + static_cast<unsigned>(text.size()), 1)[0]);
            std::vector<float> station = bench::SynthesizeBeacon(text, s);
            // Each station is cut or padded to the beacon audio's length and added with 0 dB.
            station.resize(audio.size());
            bench::AddStation(audio, o, station, s, 0);
        }
        // Memory is the growth in resident size from before the listener is built. It is sampled
        // every 256 blocks and once at the end, and the highest sample is reported.
        const long before = RssKb();
        long peak = before;
        const double begin = ThreadSeconds();
        listening::Listener listener(o.sampleRate);
        int heard = 0;
        constexpr std::size_t kBlock = 4096;
        for (std::size_t at = 0; at < audio.size(); at += kBlock) {
            listener.Feed(std::span(audio).subspan(at, std::min(kBlock, audio.size() - at)));
            for (const listening::HeardRecord &r : listener.TakeRecords())
                heard += r.correction ? 0 : 1;
            if (at % (kBlock * 256) == 0)
                peak = std::max(peak, RssKb());
        }
        listener.Finish();
        for (const listening::HeardRecord &r : listener.TakeRecords())
            heard += r.correction ? 0 : 1;
        const double cpu = ThreadSeconds() - begin;
        peak = std::max(peak, RssKb());
        // Speed is audio seconds over CPU seconds, and the kB difference in resident size is shown
        // in MB.
        std::printf("\n%g min of 48 kHz audio (%zu records, -6 dB, drift 300 Hz, %d keyed tones in all): %.2f s "
                    "on one core (%.0f x real time), %d records heard, listener memory %.1f MB\n",
            speedMinutes, keyed.size(), speedTones, cpu, speedMinutes * 60 / cpu, heard, static_cast<double>(peak - before) / 1024);
    }
    return 0;
}
