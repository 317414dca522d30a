#include "listening/listener.h"

#include "listening/baseband.h"
#include "listening/coherent_reading.h"
#include "listening/dot_estimate.h"
#include "listening/front_end.h"
#include "listening/header_search.h"
#include "listening/keying.h"
#include "listening/pass_history.h"
#include "listening/record_gate.h"
#include "listening/record_reader.h"
#include "listening/record_timing.h"
#include "listening/slot_evidence.h"
#include "listening/tone_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

namespace listening {
namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNominalWpm = 22;
constexpr double kSectionSeconds = 8; // header search advances by this much
constexpr int kDotEverySections = 4; // the speed found is checked this often
constexpr double kHeaderScreen = 25; // a header scores at least this at the speed found
constexpr int kSmoothSteps = 4; // the mixer's tone is the track smoothed over this many steps each side
constexpr double kJumpHz = 15; // Doppler never moves a tone this far within a second
constexpr long long kRotorSamples = 16; // the mixer's oscillator is set from its phase this often

// A record is reported once this much key-up follows the end of its reading: longer than any
// gap inside a record, shorter than the pause between records.
constexpr double kConfirmSeconds = 1.2;
// The early reading is tried at most this often, in seconds of audio.
constexpr double kEarlyTrySeconds = 0.4;
// ... and after a reading that did not end in the pause, this often.
constexpr double kEarlyRetrySeconds = 1.5;

// The noise channels sit on the baseband filter's slope: their gains back to its passband.
std::array<double, Baseband::kNoiseOffsetsHz.size()> NoiseGains(double workRate, int taps)
{
    std::array<double, Baseband::kNoiseOffsetsHz.size()> gain {};
    const std::vector<float> lowpass = LowpassTaps(250 / workRate, taps);
    for (std::size_t k = 0; k < gain.size(); ++k) {
        Complex h = 0;
        for (std::size_t i = 0; i < lowpass.size(); ++i)
            h += static_cast<double>(lowpass[i]) * std::polar(1.0, -kTwoPi * Baseband::kNoiseOffsetsHz[k] / workRate * static_cast<double>(i));
        gain[k] = 1 / std::norm(h);
    }
    return gain;
}

// The record's SNR: dot energy over noise density, less the bandwidth of 2,500 Hz over one dot.
// Noise comes from the record's own key-up slots clear of any key-down: the channels beside the
// tone catch a strong signal's keying edges, and the estimate would stop rising near +7 dB.
double MeasureSnrDb(const std::vector<float> &energy, const RecordReading &heard, double dot)
{
    std::vector<float> clear;
    double keyedSum = 0;
    int keyedCount = 0;
    for (int k = 0; k < heard.endSlot; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        if (KeyedAt(heard, k)) {
            keyedSum += energy[uk];
            ++keyedCount;
        } else if (!KeyedAt(heard, k - 1) && !KeyedAt(heard, k + 1)) {
            clear.push_back(energy[uk]);
        }
    }
    // Key-up energy is exponential: its mean is its median over ln 2, and a burst moves the
    // median little.
    const double noiseMean = Quantile(clear, 0.5) / std::numbers::ln2;
    const double signalMean = keyedSum / std::max(1, keyedCount) - noiseMean;
    return signalMean > 0 && noiseMean > 0
        ? std::clamp(10 * std::log10(signalMean / noiseMean) - 10 * std::log10(2500 * dot), -99.0, 99.0)
        : (signalMean > 0 ? 99 : -99);
}

// Whether a reading that fits a record is still too uncertain to write as one: too many of its
// characters are in doubt. Set from the listening sweep's certainty lines (--misses) on faded
// passes at -6 and -3 dB: of 63 readings, the 4 with more than 4 doubtful characters had 5 to 10
// wrong, and every reading with no wrong character had at most 4.
constexpr float kDoubtful = 0.5f;
constexpr int kMostDoubtful = 4;

bool TooUncertain(const std::vector<float> &certainty)
{
    return std::count_if(certainty.begin(), certainty.end(), [](float c) { return c < kDoubtful; }) > kMostDoubtful;
}

// One record as read so far: its slots, the evidence on them, and the reading of that evidence.
struct RecordRead
{
    RecordGrid grid; // the even grid the slots were laid on, or where the keyed slots begin
    std::vector<SlotWindow> windows;
    bool grouped = true; // read on RecordLayout(), else on UngroupedLayout()
    bool keyed = false; // on slots that follow the keyer's own timing
    Evidence ev;
    std::vector<float> llr;
    RecordReading reading;
    std::vector<double> level;

    const std::array<RecordPosition, kRecordLength> &Layout() const { return grouped ? RecordLayout() : UngroupedLayout(); }
    // Working time where slot "k" begins; past the slots, at the dot length.
    double TimeAt(int k) const
    {
        if (k < static_cast<int>(windows.size()))
            return windows[static_cast<std::size_t>(std::max(0, k))].start;
        return windows.back().start + (k - static_cast<int>(windows.size()) + 1) * grid.dot;
    }
};

// Of the key-down runs in "runs", the one starting nearest "t" within "reach" seconds.
std::optional<std::size_t> MarkNear(const std::vector<KeyingRun> &runs, double t, double reach)
{
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].on && std::abs(runs[i].start - t) < reach
            && (!nearest || std::abs(runs[i].start - t) < std::abs(runs[*nearest].start - t)))
            nearest = i;
    return nearest;
}

// How much longer than on the reading grid a record keyed with "k" lasts, roughly.
double Stretch(const LearnedKeying &k, double dot)
{
    // Dots, dashes and the three gaps in a typical record.
    constexpr double kDots = 150, kDashes = 150, kElementGaps = 210, kCharGaps = 62, kGroupGaps = 29;
    const double grid = kDots + 3 * kDashes + kElementGaps + 3 * kCharGaps + 7 * kGroupGaps;
    const double keyed = kDots * k.dotMark + kDashes * k.dashMark + kElementGaps * k.elementGap
        + kCharGaps * k.charGap + kGroupGaps * (k.groups ? k.groupGap : k.charGap);
    return std::clamp(keyed / grid * k.dot / dot, 1.01, 1.6);
}

} // namespace

// One tone of the band: its track's tone mixed to baseband, and the records read there.
struct Listener::State
{
    // How ReadAt reads a record. Whole: all the record's worst-case span is here (or the input
    // ended). Early: the record is read as soon as a pause follows it, on a baseband that also
    // holds the samples the tone track has not settled on. Confirm: a record reported early is
    // read again once its whole span has settled, and reported again only when that changes it.
    enum class ReadMode { Whole, Early, Confirm };
    // A record reported early, awaiting its settled reading.
    struct Reported
    {
        HeaderHit hit;
        std::uint64_t number;
        std::string text;
        std::vector<std::vector<float>> prior; // the pass history's lean, as when it was heard
        bool leaned;
        double stretch; // how much longer than on the grid its record lasts
    };

    State(double workRate, double workToInput, ListenerOptions o, ToneTracker &tracker, int track);

    // Working-rate samples, the tone track settled up to "settled".
    void Step(std::span<const float> samples, double settled, bool finishing);
    void Mix(double until);
    void Search(bool finishing);
    bool ReadAt(const HeaderHit &hit, bool finishing, double &resume);
    bool TryEarly(const HeaderHit &hit, double &resume);
    bool QuietTail(const HeaderHit &hit, double quietSeconds) const;
    void ConfirmReported(bool finishing);
    double HeardUntil() const { return static_cast<double>(workBase + static_cast<long long>(work.size())) / workRate; }
    RecordRead ReadOnGrid(RecordGrid grid, int horizon) const;
    RecordRead FitTiming(const HeaderHit &hit, int horizon, double needed) const;
    std::optional<RecordRead> ReadKeyed(const HeaderHit &hit, int horizon, double needed, LearnedKeying &keying) const;
    void FollowLevel(RecordRead &read) const;
    std::optional<HeaderHit> FindKeyedHeader(double dot);
    HeardRecord Record(const RecordReading &heard, const RecordRead &read) const;
    LearnedKeying KeyingGuess(double dot) const;
    // How much longer than on the even grid the record at "hit" lasts, from its header's keying.
    double HeaderStretch(const HeaderHit &hit) const;
    double TrackHzAt(double seconds) const;
    double SmoothHz(std::size_t index) const;
    // Whether the track followed a keyed tone anywhere from "from" to "to" (working time).
    bool FollowedBetween(double from, double to) const;
    void Trim();

    ListenerOptions options;
    double workRate;
    double workToInput; // add to working time for input time
    std::vector<float> work; // working samples not yet mixed
    long long workBase = 0; // index of work[0]

    ToneTracker &tracker;
    int track;
    // The first tone searches the whole file, as deep in the noise the tracker may never lock;
    // the others only where their track follows a keyed tone.
    bool always;
    // The tone mixed, step by step, for as long as the baseband is kept; and where the track
    // followed a keyed tone.
    std::deque<TonePoint> mixedTone;
    std::deque<std::pair<double, double>> followed;

    // Working rate to baseband.
    ComplexDecimator mixer;
    int mixFactor;
    double mixPhase = 0;
    Complex mixRotor = 1, mixTurn = 1;
    std::size_t trackIndex = 0;
    Baseband baseband;

    std::vector<HeaderTemplate> templates = MakeHeaderTemplates(RecordLayout());
    std::vector<HeaderTemplate> ungroupedTemplates = MakeHeaderTemplates(UngroupedLayout());
    // The keying learned from the records read on keyed slots so far, carried across the pass.
    std::optional<LearnedKeying> passKeying;
    double cursor = 0; // header search continues from here (working time)
    double dotGuess = 1.2 / kNominalWpm;
    int sectionsSinceDot = 0;
    std::optional<HeaderHit> pending; // a header whose record is still arriving
    double pendingStretch = 0; // how much longer than on the grid its record lasts; 0: not known yet
    bool finished = false;

    std::array<PassHistory, kSatelliteLetters.size()> history;
    ReadMode mode = ReadMode::Whole;
    std::deque<Reported> reported;
    const Reported *confirming = nullptr; // with ReadMode::Confirm: the record read again
    std::uint64_t recordNumber = 0;
    double nextEarlyTry = 0; // working time heard before the next early reading

    std::vector<HeardRecord> records;
    std::vector<TonePoint> toneOut;
    double toneOutUntil = -1;

    // What was found, for Diagnosis().
    int recordsHeard = 0;
    bool rhythmFound = false;
    int headersFound = 0, headersRejected = 0;
    double firstRejectedAt = -1;
    std::string rejectReason;
};

Listener::State::State(double rate, double toInput, ListenerOptions o, ToneTracker &toneTracker, int which)
    : options(o)
    , workRate(rate)
    , workToInput(toInput)
    , tracker(toneTracker)
    , track(which)
    , always(which == 0)
    , mixer(std::max(1, static_cast<int>(workRate / 800)), 250 / workRate,
          static_cast<int>(6 * workRate / 250) | 1)
    , mixFactor(std::max(1, static_cast<int>(workRate / 800)))
    , baseband(workRate / mixFactor, (mixFactor - 1 - (mixer.Taps() - 1) / 2.0) / workRate,
          NoiseGains(workRate, mixer.Taps()))
{
}

double Listener::State::TrackHzAt(double seconds) const
{
    // The tone as mixed there, while it is kept; else as the track has it.
    if (!mixedTone.empty() && seconds >= mixedTone.front().seconds && seconds <= mixedTone.back().seconds) {
        const auto after = std::lower_bound(mixedTone.begin(), mixedTone.end(), seconds,
            [](const TonePoint &p, double t) { return p.seconds < t; });
        if (after == mixedTone.begin())
            return after->hz;
        const TonePoint &a = *(after - 1), &b = *after;
        return a.hz + (seconds - a.seconds) / std::max(1e-9, b.seconds - a.seconds) * (b.hz - a.hz);
    }
    const auto &steps = tracker.Steps(track);
    if (steps.empty())
        return (options.minToneHz + options.maxToneHz) / 2;
    if (seconds <= steps.front().seconds)
        return steps.front().hz;
    for (std::size_t i = 1; i < steps.size(); ++i)
        if (steps[i].seconds >= seconds) {
            const double f = (seconds - steps[i - 1].seconds) / (steps[i].seconds - steps[i - 1].seconds);
            return steps[i - 1].hz + f * (steps[i].hz - steps[i - 1].hz);
        }
    return steps.back().hz;
}

double Listener::State::SmoothHz(std::size_t index) const
{
    // The track's step-to-step jitter would turn into phase noise in the baseband; a triangle
    // over a couple of seconds removes it and keeps a steady drift as it is.
    // A track that moves to another tone jumps: the steps beyond the jump are not smoothed in.
    const auto &steps = tracker.Steps(track);
    double sw = 0, sh = 0;
    for (int d = -kSmoothSteps; d <= kSmoothSteps; ++d) {
        const long long j = static_cast<long long>(index) + d;
        if (j < 0 || j >= static_cast<long long>(steps.size())
            || std::abs(steps[static_cast<std::size_t>(j)].hz - steps[index].hz) > kJumpHz)
            continue;
        const double w = kSmoothSteps + 1 - std::abs(d);
        sw += w;
        sh += w * steps[static_cast<std::size_t>(j)].hz;
    }
    return sh / sw;
}

bool Listener::State::FollowedBetween(double from, double to) const
{
    for (const auto &[a, b] : followed)
        if (a <= to && b >= from)
            return true;
    return false;
}

void Listener::State::Mix(double until)
{
    const auto &steps = tracker.Steps(track);
    const long long end = std::min(workBase + static_cast<long long>(work.size()),
        static_cast<long long>(std::floor(until * workRate)));
    long long n = workBase;
    std::size_t i = 0;
    // The smoothed tone at the two steps around the sample, worked out once per step.
    std::size_t smoothedAt = steps.size();
    double smoothA = 0, smoothB = 0;
    for (; n < end; ++n, ++i) {
        const double t = static_cast<double>(n) / workRate;
        while (trackIndex + 1 < steps.size() && steps[trackIndex + 1].seconds <= t)
            ++trackIndex;
        if (!steps.empty() && smoothedAt != trackIndex) {
            smoothedAt = trackIndex;
            smoothA = SmoothHz(std::min(trackIndex, steps.size() - 1));
            smoothB = trackIndex + 1 < steps.size() ? SmoothHz(trackIndex + 1) : smoothA;
        }
        double hz = steps.empty() ? TrackHzAt(t) : smoothA;
        if (trackIndex + 1 < steps.size() && steps[trackIndex].seconds <= t) {
            const TrackStep &a = steps[trackIndex], &b = steps[trackIndex + 1];
            hz = smoothA + (t - a.seconds) / (b.seconds - a.seconds) * (smoothB - smoothA);
        }
        const float x = work[i];
        // The oscillator is set from the phase every few samples and turned in between: the tone
        // moves far too little in that time to matter, and four tones' sines would cost.
        if (n % kRotorSamples == 0) {
            mixRotor = std::polar(1.0, -mixPhase);
            mixTurn = std::polar(1.0, -kTwoPi * hz / workRate);
        } else {
            mixRotor *= mixTurn;
        }
        const std::complex<float> z(static_cast<float>(x * mixRotor.real()), static_cast<float>(x * mixRotor.imag()));
        mixPhase += kTwoPi * hz / workRate;
        if (mixPhase > kTwoPi)
            mixPhase -= kTwoPi;
        std::complex<float> y;
        if (!mixer.Push(z, y))
            continue;
        baseband.Push(Complex(y.real(), y.imag()));
    }
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(i));
    workBase = n;
}

RecordRead Listener::State::ReadOnGrid(RecordGrid grid, int horizon) const
{
    RecordRead read;
    read.grid = grid;
    read.ev = SlotEvidence(baseband, grid.start, grid.dot, horizon, grid.dot, 16);
    read.windows.resize(static_cast<std::size_t>(horizon));
    for (int k = 0; k < horizon; ++k)
        read.windows[static_cast<std::size_t>(k)] = { grid.start + k * grid.dot, grid.dot };
    read.llr = read.ev.llr;
    read.reading = ReadRecord(read.llr, RecordLayout(), false);
    return read;
}

RecordRead Listener::State::FitTiming(const HeaderHit &hit, int horizon, double needed) const
{
    // The dot length to a small fraction of a percent, from the keying edges of the record.
    double coherence = 0;
    double dot = hit.dot;
    if (const auto refined = EstimateDot(baseband, hit.start, std::min(needed, baseband.End()),
            hit.dot * 0.996, hit.dot * 1.004, 0.0008, hit.dot, coherence))
        dot = *refined;
    // Timing: the start that makes the header's keyed slots stand out most from its unkeyed
    // ones, then start and dot length fitted to the groups of the record once read. The first
    // time only the record's first part is trusted: a small error in the dot length ruins the
    // rest.
    const HeaderTemplate *header = &templates.front();
    for (const HeaderTemplate &h : templates)
        if (h.letter == hit.letter)
            header = &h;
    RecordRead read = ReadOnGrid({ AlignHeader(baseband, *header, hit.start, dot), dot }, horizon);
    for (const double trusted : { 0.45, 1.0 }) {
        const auto grid = FitGridToReading(baseband, read.reading, read.grid, horizon, trusted);
        if (!grid)
            break;
        read = ReadOnGrid(*grid, horizon);
    }
    return read;
}

LearnedKeying Listener::State::KeyingGuess(double dot) const
{
    LearnedKeying guess = passKeying.value_or(LearnedKeying {});
    guess.dot = passKeying ? passKeying->dot : dot;
    return guess;
}

std::optional<RecordRead> Listener::State::ReadKeyed(const HeaderHit &hit, int horizon, double needed, LearnedKeying &keying) const
{
    // The keyer's own timing, learned from the whole record, and the record read on slots that
    // follow it key-down by key-up.
    const std::vector<KeyingRun> runs = SegmentKeying(baseband, hit.start - 2 * kHeaderQuietDots * hit.dot,
        std::min(needed, baseband.End()), hit.dot);
    keying = LearnKeying(runs, KeyingGuess(hit.dot));
    const auto first = MarkNear(runs, hit.start, 2 * hit.dot);
    if (!first || keying.marks < 100)
        return std::nullopt;
    RecordRead read;
    read.windows = KeyedSlots(runs, *first, keying, horizon);
    read.grid = { read.windows.front().start, keying.dot };
    read.grouped = keying.groups;
    read.keyed = true;
    read.ev = SlotEvidence(baseband, read.windows, keying.dot, 16);
    read.llr = read.ev.llr;
    read.reading = ReadRecord(read.llr, read.Layout(), false);
    return read;
}

void Listener::State::FollowLevel(RecordRead &read) const
{
    // Key-down level from the slots the record keys, smoothed over a few dots: follows fading.
    for (int pass = 0; pass < 2; ++pass) {
        read.level = FollowKeyDownLevel(read.ev, read.reading, read.llr);
        read.reading = ReadRecord(read.llr, read.Layout(), false);
    }
}

HeardRecord Listener::State::Record(const RecordReading &heard, const RecordRead &read) const
{
    HeardRecord record;
    record.text = heard.text;
    record.certainty = heard.certainty;
    record.startSeconds = read.TimeAt(0) + workToInput;
    record.endSeconds = read.TimeAt(heard.endSlot) + workToInput;
    record.wpm = 1.2 / read.grid.dot;
    record.toneHz = TrackHzAt((record.startSeconds + record.endSeconds) / 2 - workToInput);
    record.snrDb = MeasureSnrDb(read.ev.energy, heard, read.grid.dot);
    return record;
}

double Listener::State::HeaderStretch(const HeaderHit &hit) const
{
    const auto header = SegmentKeying(baseband, hit.start - 2 * kHeaderQuietDots * hit.dot,
        std::min(baseband.End(), hit.start + 250 * hit.dot), hit.dot);
    return header.empty() ? 1.01 : Stretch(LearnKeying(header, KeyingGuess(hit.dot)), hit.dot);
}

bool Listener::State::ReadAt(const HeaderHit &hit, bool finishing, double &resume)
{
    const int horizon = LongestRecordDots() + 16;
    double stretch = 1.01;
    // A keyer slower than the grid on dashes or gaps keys a longer record: wait for it. How
    // much longer, its header tells; a record read again keeps what it was heard with.
    if (mode == ReadMode::Confirm) {
        stretch = confirming->stretch;
    } else {
        if (pendingStretch == 0)
            pendingStretch = HeaderStretch(hit);
        stretch = pendingStretch;
    }
    const double needed = hit.start + horizon * hit.dot * stretch + kContextSeconds;
    if (!finishing && mode != ReadMode::Early && baseband.End() < needed)
        return false; // wait for the rest of the record

    // Read twice: on an even grid of whole dots, as machine keying keys, and on slots that
    // follow the keyer's own timing. The reading that fits its evidence better is heard.
    RecordRead read = FitTiming(hit, horizon, needed);
    FollowLevel(read);
    const char *why = RejectRecord(read.llr, read.reading);
    LearnedKeying keying;
    if (std::optional<RecordRead> keyed = ReadKeyed(hit, horizon, needed, keying)) {
        FollowLevel(*keyed);
        const char *keyedWhy = RejectRecord(keyed->llr, keyed->reading, keyed->grouped);
        // Machine keying reads alike both ways; the even grid keeps it unless clearly beaten.
        constexpr double kKeyedMargin = 0.02;
        if (!keyedWhy && (why || RecordFit(keyed->llr, keyed->reading) > RecordFit(read.llr, read.reading) + kKeyedMargin)) {
            read = std::move(*keyed);
            why = nullptr;
        }
    }
    // Detection judges this reading, as its thresholds were measured on it; the text comes from
    // a reading that also uses the tone's phase.
    const double dot = read.grid.dot;
    const std::vector<float> coherent = CoherentLlr(baseband, read.windows, dot, read.reading, read.ev.energy, read.ev.noise, read.level);
    RecordReading heard = ReadBeaconRecord(coherent, nullptr, read.Layout());

    if (mode == ReadMode::Early) {
        // Not yet: the reading runs to the end of what is heard, or the gate wants more.
        if (read.TimeAt(std::max(read.reading.endSlot, heard.endSlot)) + kConfirmSeconds > baseband.End()
            || why != nullptr)
            return false;
    }
    if (mode == ReadMode::Confirm) {
        // Heard before: the pass history leans as it did then and learns nothing twice. A
        // settled reading that the gate now turns down leaves the record as reported.
        if (read.TimeAt(std::max(read.reading.endSlot, heard.endSlot)) <= baseband.End()
            && why == nullptr) {
            if (confirming->leaned)
                heard = ReadBeaconRecord(coherent, &confirming->prior, read.Layout());
            if (heard.text != confirming->text) {
                HeardRecord record = Record(heard, read);
                record.heldBack = TooUncertain(record.certainty);
                record.number = confirming->number;
                record.correction = true;
                records.push_back(std::move(record));
            }
        }
        return true;
    }

    ++headersFound;
    auto reject = [&](const char *reason) {
        ++headersRejected;
        if (firstRejectedAt < 0) {
            firstRejectedAt = read.TimeAt(0) + workToInput;
            rejectReason = reason;
        }
        resume = hit.start + 40 * dot;
        return true;
    };
    // A recording that stops inside a record leaves its end unheard: the search would fill
    // it with guesses, so the record is not one at all.
    if (read.TimeAt(std::max(read.reading.endSlot, heard.endSlot)) > baseband.End())
        return reject("the recording ends inside the record");
    if (why)
        return reject(why);
    if (read.keyed)
        passKeying = keying;
    // Positions that have kept their value through the satellite's earlier records lean
    // towards it; the history itself learns only from what the record says on its own.
    const std::size_t satellite = kSatelliteLetters.find(heard.text[4]);
    std::vector<std::vector<float>> prior;
    bool lean = false;
    if (satellite < history.size()) {
        lean = history[satellite].Prior(prior);
        history[satellite].Remember(heard);
        if (lean)
            heard = ReadBeaconRecord(coherent, &prior, read.Layout());
    }
    HeardRecord record = Record(heard, read);
    record.heldBack = TooUncertain(record.certainty);
    record.number = ++recordNumber;
    records.push_back(std::move(record));
    if (mode == ReadMode::Early)
        reported.push_back({ hit, recordNumber, heard.text, std::move(prior), lean, stretch });
    ++recordsHeard;
    resume = read.TimeAt(std::min(read.reading.endSlot, heard.endSlot)) + 1;
    return true;
}

std::optional<HeaderHit> Listener::State::FindKeyedHeader(double dot)
{
    // The section's keying learned as it comes, and the header looked for on slots that follow
    // it, starting at each key-down.
    const double from = cursor - 2 * kHeaderQuietDots * dot, to = cursor + kSectionSeconds + 250 * dot;
    const std::vector<KeyingRun> runs = SegmentKeying(baseband, from, std::min(to, baseband.End()), dot);
    const LearnedKeying keying = LearnKeying(runs, KeyingGuess(dot));
    if (keying.marks < 20 || runs.empty())
        return std::nullopt;
    const int count = static_cast<int>((to - from) / keying.dot);
    const std::vector<SlotWindow> windows = KeyedSlots(runs, 0, keying, count);
    const Evidence ev = SlotEvidence(baseband, windows, keying.dot, 16);
    const std::vector<HeaderTemplate> &headers = keying.groups ? templates : ungroupedTemplates;
    HeaderHit best;
    for (std::size_t s = kHeaderQuietDots; s < windows.size(); ++s) {
        const double t = windows[s].start;
        if (t < cursor || t >= cursor + kSectionSeconds)
            continue;
        if (ev.llr[s] <= 0 || (s > 0 && ev.llr[s - 1] > 0))
            continue; // headers begin with a key-down after the pause
        for (const HeaderTemplate &h : headers) {
            if (s - kHeaderQuietDots + h.on.size() > windows.size())
                continue;
            double score = 0;
            for (std::size_t k = 0; k < h.on.size(); ++k) {
                const double l = ev.llr[s - kHeaderQuietDots + k];
                score += h.on[k] ? FitOn(l) : FitOff(l);
            }
            if (score > best.score)
                best = { score, t, keying.dot, h.letter };
        }
    }
    if (best.score < kHeaderThreshold)
        return std::nullopt;
    return best;
}

void Listener::State::Search(bool finishing)
{
    const double dotLo = 1.2 / options.maxWpm, dotHi = 1.2 / options.minWpm;
    const double headerSeconds = 220 * dotHi;
    ConfirmReported(finishing);
    for (;;) {
        const double end = baseband.End();
        if (cursor < baseband.Start())
            cursor = baseband.Start();
        if (pending) {
            double resume = 0;
            if (!ReadAt(*pending, finishing, resume) && !TryEarly(*pending, resume))
                return; // the record is not all here yet
            pending.reset();
            pendingStretch = 0;
            cursor = resume;
            continue;
        }
        if (!finishing && end < cursor + kSectionSeconds + headerSeconds + kContextSeconds + 20)
            return;
        if (cursor + 200 * dotLo > end)
            return;
        if (!always && !FollowedBetween(cursor - 5, cursor + kSectionSeconds + 5)) {
            cursor += kSectionSeconds;
            continue;
        }
        // Speed from the keying edges around the section, then the header on that grid. Once
        // found it is only checked every few sections: machine keying keeps it, each record's own
        // is fitted when it is read, and the edges of a minute of baseband are costly to find.
        double coherence = 0;
        std::optional<double> dot;
        if (!rhythmFound || ++sectionsSinceDot >= kDotEverySections) {
            dot = EstimateDot(baseband, cursor - 20, cursor + kSectionSeconds + 30, dotLo, dotHi, 0.002,
                dotGuess, coherence);
            sectionsSinceDot = 0;
        }
        // Deep in the noise the edges can fail to show the rhythm for a while: keep the last
        // speed found, machine keying does not change it.
        if (!dot && !rhythmFound) {
            // A keyer off the grid (its own dash length, jitter) blurs the edges' rhythm: its
            // header may still show on slots that follow its keying.
            if (const auto keyed = FindKeyedHeader(dotGuess)) {
                pending = keyed;
                continue;
            }
            cursor += kSectionSeconds;
            continue;
        }
        if (dot) {
            rhythmFound = true;
            dotGuess = *dot;
        }
        const auto guess = dot ? dot : std::optional<double>(dotGuess);
        // The speed found first; the speeds beside it only where a header may be, as a speed
        // a fraction of a percent off still fits most of a header.
        HeaderHit best = FindHeader(baseband, templates, cursor, cursor + kSectionSeconds, *guess);
        for (int k = -2; k <= 2 && best.score >= kHeaderScreen; ++k) {
            const HeaderHit hit = k == 0 ? best
                                         : FindHeader(baseband, templates, cursor, cursor + kSectionSeconds, *guess * (1 + 0.0015 * k));
            if (hit.score > best.score)
                best = hit;
        }
        if (best.score < kHeaderThreshold) {
            if (const auto keyed = FindKeyedHeader(*guess)) {
                pending = keyed;
                continue;
            }
            cursor += kSectionSeconds;
            continue;
        }
        pending = best;
    }
}

bool Listener::State::QuietTail(const HeaderHit &hit, double quietSeconds) const
{
    // On the samples not mixed yet, at the latest tone: dot-long slots, their key-down and
    // key-up levels from the slots before the tail; the tail is quiet when none of its slots
    // comes near the key-down level. Cheap, so the costly reading waits for a likely pause.
    const auto &steps = tracker.Steps(track);
    const double hz = steps.empty() ? TrackHzAt(0) : steps.back().hz;
    const auto slot = static_cast<std::size_t>(std::max(4.0, hit.dot * workRate));
    const auto tail = static_cast<std::size_t>(quietSeconds * workRate);
    if (work.size() < tail + 40 * slot)
        return true; // too little to judge: let the reading decide
    const Complex turn = std::polar(1.0, -kTwoPi * hz / workRate);
    std::vector<float> body;
    float tailMax = 0;
    for (std::size_t at = 0; at + slot <= work.size(); at += slot) {
        Complex rotor = 1, sum = 0;
        for (std::size_t i = 0; i < slot; ++i, rotor *= turn)
            sum += static_cast<double>(work[at + i]) * rotor;
        const auto e = static_cast<float>(std::norm(sum));
        if (at + slot > work.size() - tail)
            tailMax = std::max(tailMax, e);
        else
            body.push_back(e);
    }
    const double keyUp = Quantile(body, 0.2);
    const double keyDown = Quantile(body, 0.9);
    return tailMax < keyUp + 0.3 * (keyDown - keyUp);
}

bool Listener::State::TryEarly(const HeaderHit &hit, double &resume)
{
    // Tried only where a pause may have begun, at most every kEarlyTrySeconds: a reading costs.
    const double heardUntil = HeardUntil();
    if (heardUntil < nextEarlyTry || heardUntil < hit.start + 0.4 * LongestRecordDots() * hit.dot)
        return false;
    nextEarlyTry = heardUntil + kEarlyTrySeconds;
    if (!QuietTail(hit, kConfirmSeconds))
        return false;
    // Mixes what the tone track has not settled on at its latest tone, reads, and puts
    // everything back as it was: the settled baseband goes on as if nothing happened.
    ComplexDecimator savedMixer = mixer;
    const double savedPhase = mixPhase;
    const Complex savedRotor = mixRotor, savedTurn = mixTurn;
    const std::size_t savedIndex = trackIndex;
    std::vector<float> savedWork = work;
    const long long savedBase = workBase;
    Baseband savedBaseband = baseband;
    Mix(heardUntil + 1);
    mode = ReadMode::Early;
    const bool read = ReadAt(hit, false, resume);
    mode = ReadMode::Whole;
    // A pause that was not the record's end (a fade, a lost tone): the next reading waits
    // longer, as each costs as much as a whole record's.
    if (!read)
        nextEarlyTry = heardUntil + kEarlyRetrySeconds;
    mixer = std::move(savedMixer);
    mixPhase = savedPhase;
    mixRotor = savedRotor;
    mixTurn = savedTurn;
    trackIndex = savedIndex;
    work = std::move(savedWork);
    workBase = savedBase;
    baseband = std::move(savedBaseband);
    return read;
}

void Listener::State::ConfirmReported(bool finishing)
{
    const int horizon = LongestRecordDots() + 16;
    while (!reported.empty()) {
        const Reported &front = reported.front();
        const double needed = front.hit.start + horizon * front.hit.dot * front.stretch + kContextSeconds;
        if (!finishing && baseband.End() < needed)
            return;
        double resume = 0;
        mode = ReadMode::Confirm;
        confirming = &front;
        ReadAt(front.hit, true, resume);
        mode = ReadMode::Whole;
        confirming = nullptr;
        reported.pop_front();
    }
}

void Listener::State::Trim()
{
    // Keep the baseband the edge estimate looks back on, and the span of every record that is
    // to be read again.
    double keepFrom = cursor - 25;
    if (!reported.empty())
        keepFrom = std::min(keepFrom, reported.front().hit.start - 25);
    baseband.DropBefore(keepFrom, 30);
    const double mixedUntil = static_cast<double>(workBase) / workRate;
    const auto &steps = tracker.Steps(track);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TrackStep &s = steps[i];
        if (s.seconds > toneOutUntil && s.seconds < mixedUntil) {
            if (s.locked) {
                toneOut.push_back({ s.seconds + workToInput, s.hz });
                if (!followed.empty() && followed.back().second >= s.seconds - 2 * ToneTracker::kStepSeconds)
                    followed.back().second = s.seconds;
                else
                    followed.emplace_back(s.seconds, s.seconds);
            }
            mixedTone.push_back({ s.seconds, SmoothHz(i) });
            toneOutUntil = s.seconds;
        }
    }
    while (!mixedTone.empty() && mixedTone.front().seconds < keepFrom - 10)
        mixedTone.pop_front();
    while (!followed.empty() && followed.front().second < keepFrom - 10)
        followed.pop_front();
    tracker.DropBefore(mixedUntil - 1 - kSmoothSteps * ToneTracker::kStepSeconds, track);
    trackIndex = 0;
}

void Listener::State::Step(std::span<const float> samples, double settled, bool finishing)
{
    work.insert(work.end(), samples.begin(), samples.end());
    Mix(settled - (finishing ? 0 : kSmoothSteps * ToneTracker::kStepSeconds));
    Search(finishing);
    Trim();
}

// The whole band: the input brought to the working rate, the tracker following every keyed tone,
// and one reader per tone; records from all tones come out in time order, each once.
struct Listener::Band
{
    // A record read by one tone's reader, with the reader that read it.
    struct Read
    {
        HeardRecord record;
        std::size_t voice;
    };
    // What became of a record a reader numbered: released under a number of the band's, held
    // back, or dropped as another tone's reading of a record released already.
    struct Fate
    {
        std::uint64_t number = 0; // 0: not released
        bool heldBack = false;
    };
    // A released record, for telling another tone's late reading of it.
    struct Released
    {
        double startSeconds, toneHz, sureness;
        std::uint64_t number;
    };

    Band(double rate, ListenerOptions o);
    void Feed(std::span<const float> mono, bool finishing);
    // Moves records no tone can still read a second time to "records", in the order they
    // started, each once; all of them when finishing.
    void Release(bool finishing);
    void Correct(Read &&read);
    void Publish(Read &&read);

    double rate;
    ListenerOptions options;
    double samplesFed = 0;
    RealDecimator decimator;
    double workRate;
    double workToInput;
    std::vector<float> scratch;
    ToneTracker tracker;
    std::vector<std::unique_ptr<State>> voices;
    std::vector<Read> heard; // read, not yet released
    std::map<std::pair<std::size_t, std::uint64_t>, Fate> fates; // by reader and its number
    std::deque<Released> released;
    std::uint64_t numbered = 0;
    std::vector<HeardRecord> records, heldBack;
    int recordsHeard = 0, heldBackCount = 0;
    std::uint64_t nonFinite = 0; // samples fed that were not numbers, heard as silence
    bool finished = false;
};

Listener::Band::Band(double sampleRate, ListenerOptions o)
    : rate(sampleRate)
    , options(o)
    , decimator(RealDecimator::ForBand(sampleRate, o.maxToneHz))
    , workRate(sampleRate / decimator.Factor())
    , workToInput(((decimator.Factor() - 1) - (decimator.Taps() - 1) / 2.0) / sampleRate)
    , tracker(workRate, o.minToneHz, std::min(o.maxToneHz, workRate / 2 - 50), std::max(1, o.tones))
{
    for (int k = 0; k < tracker.Tracks(); ++k)
        voices.push_back(std::make_unique<State>(workRate, workToInput, o, tracker, k));
}

namespace {

// How sure a reading is of all its characters together.
double Sureness(const HeardRecord &record)
{
    double sum = 0;
    for (const float c : record.certainty)
        sum += std::log(std::max(1e-6f, c));
    return sum;
}

// The same record heard on two tones: a strong signal reaches a neighbouring tone's reader too.
bool SameRecord(double startA, double toneA, double startB, double toneB)
{
    return std::abs(startA - startB) < 1 && std::abs(toneA - toneB) < 100;
}

// Another tone's reader reads a record within this long of the first, in seconds of audio: both
// hear the same pause after it.
constexpr double kOtherToneSeconds = 2.5;
// Released records are remembered this long, for another tone's reading of them that waited for
// the record's whole span.
constexpr double kReleasedKeptSeconds = 300;

} // namespace

void Listener::Band::Publish(Read &&read)
{
    HeardRecord &record = read.record;
    Fate &fate = fates[{ read.voice, record.number }];
    if (record.heldBack) {
        fate.heldBack = true;
        record.number = 0;
        heldBack.push_back(std::move(record));
        ++heldBackCount;
        return;
    }
    for (const Released &earlier : released) {
        if (!SameRecord(earlier.startSeconds, earlier.toneHz, record.startSeconds, record.toneHz))
            continue;
        // Heard already on another tone: a surer reading says so as a correction.
        fate.number = earlier.number;
        if (Sureness(record) > earlier.sureness + 1e-9) {
            record.number = earlier.number;
            record.correction = true;
            records.push_back(std::move(record));
        }
        return;
    }
    fate.number = record.number = ++numbered;
    released.push_back({ record.startSeconds, record.toneHz, Sureness(record), record.number });
    records.push_back(std::move(record));
    ++recordsHeard;
}

void Listener::Band::Correct(Read &&read)
{
    HeardRecord &record = read.record;
    // Not released yet: the new reading takes the old one's place.
    for (Read &waiting : heard) {
        if (waiting.voice == read.voice && waiting.record.number == record.number
            && !waiting.record.correction) {
            record.correction = false;
            waiting.record = std::move(record);
            return;
        }
    }
    const auto fate = fates.find({ read.voice, record.number });
    if (fate == fates.end())
        return;
    if (fate->second.number == 0) {
        // Held back before, a record now.
        if (fate->second.heldBack && !record.heldBack) {
            record.correction = false;
            fates.erase(fate);
            Publish(std::move(read));
        }
        return;
    }
    // A reading too uncertain to be a record leaves the record as reported.
    if (record.heldBack)
        return;
    record.number = fate->second.number;
    records.push_back(std::move(record));
}

void Listener::Band::Release(bool finishing)
{
    for (std::size_t v = 0; v < voices.size(); ++v) {
        for (HeardRecord &r : voices[v]->records) {
            if (r.correction)
                Correct({ std::move(r), v });
            else
                heard.push_back({ std::move(r), v });
        }
        voices[v]->records.clear();
    }
    const double heardUntil = samplesFed / rate;
    std::stable_sort(heard.begin(), heard.end(), [](const Read &a, const Read &b) {
        return a.record.startSeconds < b.record.startSeconds;
    });
    // Two tones' readings of one record, both waiting: the surer stands.
    std::vector<char> dropped(heard.size(), 0);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        for (std::size_t j = i + 1;
             j < heard.size() && heard[j].record.startSeconds - heard[i].record.startSeconds < 1; ++j) {
            if (dropped[i] || dropped[j]
                || !SameRecord(heard[i].record.startSeconds, heard[i].record.toneHz,
                    heard[j].record.startSeconds, heard[j].record.toneHz))
                continue;
            dropped[Sureness(heard[i].record) >= Sureness(heard[j].record) ? j : i] = 1;
        }
    }
    std::vector<Read> waiting;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (dropped[i]) {
            fates[{ heard[i].voice, heard[i].record.number }];
            continue;
        }
        // Waits a moment, in case another tone's reader reads the same record.
        if (finishing || heard[i].record.endSeconds + kOtherToneSeconds <= heardUntil)
            Publish(std::move(heard[i]));
        else
            waiting.push_back(std::move(heard[i]));
    }
    heard = std::move(waiting);
    while (!released.empty() && released.front().startSeconds < heardUntil - kReleasedKeptSeconds)
        released.pop_front();
}

void Listener::Band::Feed(std::span<const float> mono, bool finishing)
{
    samplesFed += static_cast<double>(mono.size());
    constexpr std::size_t kBlock = 1 << 15;
    for (std::size_t at = 0; at < mono.size() || finishing; at += kBlock) {
        const std::span<const float> block = mono.subspan(at, std::min(kBlock, mono.size() - at));
        scratch.clear();
        decimator.Process(block, scratch);
        if (finishing && at + kBlock >= mono.size()) {
            // Flush the filters' delay lines with silence.
            std::vector<float> silence(static_cast<std::size_t>(decimator.Taps()), 0.0f);
            decimator.Process(silence, scratch);
        }
        tracker.Push(scratch);
        const bool last = finishing && at + kBlock >= mono.size();
        tracker.Advance(last);
        for (auto &voice : voices)
            voice->Step(scratch, tracker.SettledUntil(last), last);
        Release(last);
        if (last)
            break;
    }
}

Listener::Listener(double sampleRate, ListenerOptions options)
    : m_band(std::make_unique<Band>(sampleRate, options))
{
}

Listener::~Listener() = default;

void Listener::Feed(std::span<const float> mono)
{
    if (m_band->finished)
        return;
    // A sample that is not a number would poison every running sum after it: it is heard as
    // silence, and counted.
    const auto bad = std::find_if(mono.begin(), mono.end(), [](float x) { return !std::isfinite(x); });
    if (bad == mono.end()) {
        m_band->Feed(mono, false);
        return;
    }
    std::vector<float> clean(mono.begin(), mono.end());
    for (float &x : clean) {
        if (!std::isfinite(x)) {
            x = 0;
            ++m_band->nonFinite;
        }
    }
    m_band->Feed(clean, false);
}

std::uint64_t Listener::NonFiniteSamples() const { return m_band->nonFinite; }

void Listener::Finish()
{
    if (m_band->finished)
        return;
    m_band->Feed({}, true);
    m_band->finished = true;
}

std::vector<HeardRecord> Listener::TakeRecords() { return std::exchange(m_band->records, {}); }

std::vector<HeardRecord> Listener::TakeHeldBack() { return std::exchange(m_band->heldBack, {}); }

int Listener::HeldBack() const { return m_band->heldBackCount; }

// The first tone's track: the strongest keyed tone the band holds.
std::vector<TonePoint> Listener::TakeToneTrack() { return std::exchange(m_band->voices.front()->toneOut, {}); }

std::string Listener::Diagnosis() const
{
    const Band &band = *m_band;
    char text[200];
    if (band.recordsHeard > 0) {
        std::snprintf(text, sizeof text, "%d record%s heard", band.recordsHeard, band.recordsHeard == 1 ? "" : "s");
        return text;
    }
    const double hz = band.tracker.EverFoundHz();
    if (hz <= 0)
        return "no tone found";
    // The tone that came furthest towards a record tells.
    const State *furthest = band.voices.front().get();
    for (const auto &voice : band.voices)
        if (voice->headersFound > furthest->headersFound
            || (furthest->headersFound == 0 && voice->rhythmFound && !furthest->rhythmFound))
            furthest = voice.get();
    const State &s = *furthest;
    if (band.heldBackCount > 0) {
        std::snprintf(text, sizeof text, "tone found near %.0f Hz, but %d reading%s too uncertain to be a record", hz,
            band.heldBackCount, band.heldBackCount == 1 ? " was" : "s were");
        return text;
    }
    if (!s.rhythmFound) {
        std::snprintf(text, sizeof text, "tone found near %.0f Hz, but no steady keying", hz);
        return text;
    }
    if (s.headersFound == 0) {
        std::snprintf(text, sizeof text, "tone found near %.0f Hz, but no record header", hz);
        return text;
    }
    std::snprintf(text, sizeof text, "tone found near %.0f Hz and a record header at %.1f s, but %s",
        hz, s.firstRejectedAt, s.rejectReason.c_str());
    return text;
}

double Listener::SecondsFed() const { return m_band->samplesFed / m_band->rate; }

} // namespace listening
