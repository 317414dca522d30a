#include "listening/listener.h"

#include "listening/front_end.h"
#include "listening/record_reader.h"
#include "listening/tone_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <utility>

namespace listening {
namespace {

using Complex = std::complex<double>;

// Whether the reading keys slot k down; a reading near the end of the input holds fewer slots
// than the record's longest span, and the slots beyond it are not keyed.
bool KeyedAt(const RecordReading &reading, int k)
{
    const auto u = static_cast<std::size_t>(k);
    return k >= 0 && u < reading.keyed.size() && reading.keyed[u] != 0;
}

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNominalWpm = 22;
// Noise is measured in channels beside the tone, the same dot-long filter at these offsets; the
// mean of the middle two ignores one channel taken by a carrier or another signal.
constexpr std::array<double, 4> kNoiseOffsetsHz { -130, -80, 80, 130 };
constexpr int kChannels = 1 + static_cast<int>(kNoiseOffsetsHz.size());
constexpr double kSectionSeconds = 8; // header search advances by this much
constexpr int kSmoothSteps = 4; // the mixer's tone is the track smoothed over this many steps each side
constexpr double kContextSeconds = 3; // level estimates look this far beyond what they judge
constexpr double kClipLlr = 16; // no single slot may outweigh 16 nats: noise bursts
constexpr int kHeaderQuietDots = 10; // the record pause before a header is key-up
// Detection thresholds, measured on hours of noise, carriers and other stations' Morse (see the
// listening sweep): the header must fit far better than random keying would, ...
constexpr double kHeaderThreshold = 50;
// ... the whole record must fit its keying, on average per dot slot ...
constexpr double kRecordFitThreshold = 0.3;
// ... and a header open to any character must not fit clearly better than the beacon's.
constexpr double kOpenHeaderMargin = 6;

double LogI0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1
            + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    return x - 0.5 * std::log(x)
        + std::log(0.39894228
            + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

// Key-down over key-up for a dot-long filter's energy "e": key-up energy is exponential with
// mean "n", key-down energy Rician with signal energy "s".
// A slot next to a key-down picks up some of it through keying edges and timing error: that
// share of the key-down energy counts as noise, or a strong signal would key every gap.
constexpr double kSelfNoise = 0.01;

float SlotLlr(double e, double s, double n)
{
    n += kSelfNoise * s;
    if (!(n > 0) || !(e >= 0))
        return 0;
    const double l = -s / n + LogI0(2 * std::sqrt(e * s) / n);
    return static_cast<float>(std::clamp(l, -kClipLlr, kClipLlr));
}

// Per slot, how much better "key down" explains it than an even guess, and the same for key up.
inline double FitOn(double l) { return std::numbers::ln2 - std::log1p(std::exp(-l)); }
inline double FitOff(double l) { return std::numbers::ln2 - std::log1p(std::exp(l)); }

double Quantile(std::vector<float> &values, double q)
{
    if (values.empty())
        return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Slot energies on a regular grid and what the levels around them make of them.
struct Evidence
{
    std::vector<float> energy, noise, signal, llr;
};

struct HeaderTemplate
{
    char letter;
    int length; // dots from first key-down to last key-up
    std::vector<std::int8_t> on; // from kHeaderQuietDots before the first key-down
};

std::vector<HeaderTemplate> MakeHeaderTemplates()
{
    std::vector<HeaderTemplate> templates;
    const auto &layout = RecordLayout();
    for (const char letter : kSatelliteLetters) {
        HeaderTemplate h { letter, 0, std::vector<std::int8_t>(kHeaderQuietDots, 0) };
        for (int i = 0; i < kHeaderLength; ++i) {
            const RecordPosition &p = layout[static_cast<std::size_t>(i)];
            const MorseChar m = MorseOf(i == 4 ? letter : p.alphabet[0]);
            h.on.insert(h.on.end(), static_cast<std::size_t>(p.gapBefore), 0);
            const std::size_t start = h.on.size();
            h.on.insert(h.on.end(), static_cast<std::size_t>(m.length), 0);
            for (const MorseRun &run : m.runs)
                std::fill_n(h.on.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(run.start)), run.length, 1);
        }
        h.length = static_cast<int>(h.on.size()) - kHeaderQuietDots;
        templates.push_back(std::move(h));
    }
    return templates;
}

struct HeaderHit
{
    double score = -1e300;
    double start = 0; // working time of the first key-down
    double dot = 0;
    char letter = 0;
};

} // namespace

struct Listener::State
{
    State(double rate, ListenerOptions o);

    void Feed(std::span<const float> mono, bool finishing);
    void Mix(double until);
    void Search(bool finishing);
    std::optional<double> EstimateDot(double from, double to, double lo, double hi, double step,
        double nominal, double &coherence) const;
    Evidence Grid(double start, double step, int count, double dot, double levelDots) const;
    HeaderHit FindHeader(double from, double to, double dot) const;
    bool ReadAt(const HeaderHit &hit, bool finishing, double &resume);
    std::vector<float> CoherentLlr(double start, double dot, const RecordReading &reading,
        const std::vector<float> &energy, const std::vector<float> &noise,
        const std::vector<double> &level) const;
    double TrackHzAt(double seconds) const;
    double SmoothHz(std::size_t index) const;
    void Trim();

    // Baseband access: prefix sums of channel "c" at fractional sample "u".
    Complex PrefixAt(int c, double u) const;
    double BasebandIndex(double seconds) const { return (seconds - m_bbOffset) * m_bbRate; }
    double BasebandEnd() const { return static_cast<double>(m_bbBase + static_cast<long long>(m_prefix[0].size()) - 1) / m_bbRate + m_bbOffset; }
    double BasebandStart() const { return static_cast<double>(m_bbBase) / m_bbRate + m_bbOffset; }

    double rate;
    ListenerOptions options;
    double samplesFed = 0;

    // Input to working rate.
    RealDecimator decimator;
    double workRate;
    double workToInput; // add to working time for input time
    std::vector<float> work; // working samples not yet mixed
    long long workBase = 0; // index of work[0]
    std::vector<float> scratch;

    ToneTracker tracker;

    // Working rate to baseband.
    ComplexDecimator mixer;
    int mixFactor;
    double m_bbRate;
    double m_bbOffset; // working time of baseband sample 0
    double mixPhase = 0;
    std::size_t trackIndex = 0;
    std::array<Complex, kNoiseOffsetsHz.size()> noiseRotor {}, noiseStep {};
    std::array<double, kNoiseOffsetsHz.size()> noiseGain {};
    long long m_bbBase = 0; // baseband index of m_prefix[c][0]
    std::array<std::vector<Complex>, kChannels> m_prefix;
    long long bbProduced = 0;

    std::vector<HeaderTemplate> templates = MakeHeaderTemplates();
    double cursor = 0; // header search continues from here (working time)
    double dotGuess = 1.2 / kNominalWpm;
    std::optional<HeaderHit> pending; // a header whose record is still arriving
    bool finished = false;

    // What the satellites' earlier records in this recording said, position by position, and
    // how often a position said the same as the time before: values change slowly over a pass.
    struct PassHistory
    {
        std::string last = std::string(kRecordLength, '?');
        std::array<int, kRecordLength> same {}, seen {};
    };
    std::array<PassHistory, kSatelliteLetters.size()> history;
    bool LeanOnHistory(const PassHistory &h, std::vector<std::vector<float>> &prior) const;
    static void Remember(PassHistory &h, const RecordReading &heard);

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

Listener::State::State(double sampleRate, ListenerOptions o)
    : rate(sampleRate)
    , options(o)
    , decimator(RealDecimator::ForBand(sampleRate, o.maxToneHz))
    , workRate(sampleRate / decimator.Factor())
    , workToInput(((decimator.Factor() - 1) - (decimator.Taps() - 1) / 2.0) / sampleRate)
    , tracker(workRate, o.minToneHz, std::min(o.maxToneHz, workRate / 2 - 50))
    , mixer(std::max(1, static_cast<int>(workRate / 800)), 250 / workRate,
          static_cast<int>(6 * workRate / 250) | 1)
    , mixFactor(std::max(1, static_cast<int>(workRate / 800)))
    , m_bbRate(workRate / mixFactor)
    , m_bbOffset((mixFactor - 1 - (mixer.Taps() - 1) / 2.0) / workRate)
{
    // The noise channels sit on the baseband filter's slope: scale them back to its passband.
    const std::vector<float> taps = LowpassTaps(250 / workRate, mixer.Taps());
    for (std::size_t k = 0; k < kNoiseOffsetsHz.size(); ++k) {
        Complex h = 0;
        for (std::size_t i = 0; i < taps.size(); ++i)
            h += static_cast<double>(taps[i]) * std::polar(1.0, -kTwoPi * kNoiseOffsetsHz[k] / workRate * static_cast<double>(i));
        noiseGain[k] = 1 / std::norm(h);
    }
    for (std::size_t k = 0; k < kNoiseOffsetsHz.size(); ++k) {
        noiseRotor[k] = 1;
        noiseStep[k] = std::polar(1.0, -kTwoPi * kNoiseOffsetsHz[k] / m_bbRate);
    }
    for (auto &p : m_prefix)
        p.push_back(0);
}

double Listener::State::TrackHzAt(double seconds) const
{
    const auto &steps = tracker.Steps();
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
    const auto &steps = tracker.Steps();
    double sw = 0, sh = 0;
    for (int d = -kSmoothSteps; d <= kSmoothSteps; ++d) {
        const long long j = static_cast<long long>(index) + d;
        if (j < 0 || j >= static_cast<long long>(steps.size()))
            continue;
        const double w = kSmoothSteps + 1 - std::abs(d);
        sw += w;
        sh += w * steps[static_cast<std::size_t>(j)].hz;
    }
    return sh / sw;
}

void Listener::State::Mix(double until)
{
    const auto &steps = tracker.Steps();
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
        const std::complex<float> z(static_cast<float>(x * std::cos(mixPhase)), static_cast<float>(-x * std::sin(mixPhase)));
        mixPhase += kTwoPi * hz / workRate;
        if (mixPhase > kTwoPi)
            mixPhase -= kTwoPi;
        std::complex<float> y;
        if (!mixer.Push(z, y))
            continue;
        const Complex yd(y.real(), y.imag());
        m_prefix[0].push_back(m_prefix[0].back() + yd);
        for (std::size_t k = 0; k < kNoiseOffsetsHz.size(); ++k) {
            m_prefix[k + 1].push_back(m_prefix[k + 1].back() + yd * noiseRotor[k]);
            noiseRotor[k] *= noiseStep[k];
        }
        if (++bbProduced % 4096 == 0)
            for (Complex &r : noiseRotor)
                r /= std::abs(r);
    }
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(i));
    workBase = n;
}

Complex Listener::State::PrefixAt(int c, double u) const
{
    const std::vector<Complex> &p = m_prefix[static_cast<std::size_t>(c)];
    const double local = u - static_cast<double>(m_bbBase);
    if (local <= 0)
        return p.front();
    const auto i = static_cast<std::size_t>(local);
    if (i + 1 >= p.size())
        return p.back();
    const double f = local - static_cast<double>(i);
    return p[i] + f * (p[i + 1] - p[i]);
}

Evidence Listener::State::Grid(double start, double step, int count, double dot, double levelDots) const
{
    Evidence ev;
    const auto n = static_cast<std::size_t>(count);
    ev.energy.resize(n);
    ev.noise.resize(n);
    ev.signal.resize(n);
    ev.llr.resize(n);
    const double lo = BasebandStart(), hi = BasebandEnd();
    std::vector<char> valid(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = start + static_cast<double>(i) * step;
        valid[i] = t >= lo && t + dot <= hi;
        const double u0 = BasebandIndex(t), u1 = BasebandIndex(t + dot);
        ev.energy[i] = static_cast<float>(std::norm(PrefixAt(0, u1) - PrefixAt(0, u0)));
        std::array<double, kNoiseOffsetsHz.size()> e {};
        for (std::size_t k = 0; k < e.size(); ++k)
            e[k] = noiseGain[k] * std::norm(PrefixAt(static_cast<int>(k) + 1, u1) - PrefixAt(static_cast<int>(k) + 1, u0));
        std::sort(e.begin(), e.end());
        ev.noise[i] = static_cast<float>((e[1] + e[2]) / 2);
    }
    // Noise: the median over seconds, unless the last dot or two were louder (a burst).
    const double perDot = dot / step;
    const int longHalf = std::max(1, static_cast<int>(2.0 / step));
    const int shortHalf = std::max(1, static_cast<int>(perDot));
    const int every = std::max(1, static_cast<int>(perDot));
    std::vector<float> window;
    std::vector<float> noiseSmooth(n), signalPct(n);
    const int levelHalf = std::max(2, static_cast<int>(levelDots * perDot));
    for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(every)) {
        const std::size_t a = i > static_cast<std::size_t>(longHalf) ? i - static_cast<std::size_t>(longHalf) : 0;
        const std::size_t b = std::min(n, i + static_cast<std::size_t>(longHalf) + 1);
        window.clear();
        for (std::size_t j = a; j < b; j += 2)
            if (valid[j])
                window.push_back(ev.noise[j]);
        // The mean of the middle two of four exponential values has median 0.744 and mean 0.837.
        noiseSmooth[i] = static_cast<float>(Quantile(window, 0.5) / 0.744);
        const std::size_t c = i > static_cast<std::size_t>(levelHalf) ? i - static_cast<std::size_t>(levelHalf) : 0;
        const std::size_t d = std::min(n, i + static_cast<std::size_t>(levelHalf) + 1);
        window.clear();
        for (std::size_t j = c; j < d; ++j)
            if (valid[j])
                window.push_back(ev.energy[j]);
        signalPct[i] = static_cast<float>(Quantile(window, 0.75));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = i / static_cast<std::size_t>(every) * static_cast<std::size_t>(every);
        const std::size_t b = std::min(a + static_cast<std::size_t>(every), (n - 1) / static_cast<std::size_t>(every) * static_cast<std::size_t>(every));
        const float f = b > a ? static_cast<float>(i - a) / static_cast<float>(b - a) : 0.0f;
        noiseSmooth[i] = noiseSmooth[a] + f * (noiseSmooth[b] - noiseSmooth[a]);
        signalPct[i] = signalPct[a] + f * (signalPct[b] - signalPct[a]);
    }
    double shortSum = 0;
    std::size_t shortCount = 0;
    for (std::size_t i = 0; i < n && i < static_cast<std::size_t>(shortHalf); ++i) {
        shortSum += ev.noise[i];
        ++shortCount;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t add = i + static_cast<std::size_t>(shortHalf);
        if (add < n) {
            shortSum += ev.noise[add];
            ++shortCount;
        }
        if (i > static_cast<std::size_t>(shortHalf)) {
            shortSum -= ev.noise[i - static_cast<std::size_t>(shortHalf) - 1];
            --shortCount;
        }
        const double shortNoise = shortCount ? shortSum / static_cast<double>(shortCount) / 0.837 : 0;
        const double noise = std::max<double>(noiseSmooth[i], shortNoise / 1.6);
        ev.noise[i] = static_cast<float>(noise);
        ev.signal[i] = static_cast<float>(std::max(signalPct[i] - noise, 0.1 * noise));
        ev.llr[i] = valid[i] ? SlotLlr(ev.energy[i], ev.signal[i], noise) : 0.0f;
    }
    return ev;
}

std::optional<double> Listener::State::EstimateDot(double from, double to, double lo, double hi,
    double step, double nominal, double &coherence) const
{
    coherence = 0;
    from = std::max(from, BasebandStart());
    to = std::min(to, BasebandEnd() - nominal);
    if (to - from < 2)
        return std::nullopt;
    // Key-down edges of a dot-long filter at the sample rate; they fall on the keying grid,
    // rises and falls each at their own constant lag.
    const double gridStep = 1 / m_bbRate;
    const int count = static_cast<int>((to - from) / gridStep);
    const Evidence ev = Grid(from, gridStep, count, nominal, 16);
    std::vector<double> rises, falls;
    bool down = false;
    for (int i = 1; i < count; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (ev.signal[ui] < ev.noise[ui])
            continue;
        const double threshold = ev.noise[ui] + ev.signal[ui] / 4;
        const bool now = ev.energy[ui] > threshold;
        if (now == down)
            continue;
        const double e0 = ev.energy[ui - 1], e1 = ev.energy[ui];
        const double f = e1 != e0 ? std::clamp((threshold - e0) / (e1 - e0), 0.0, 1.0) : 0.5;
        (now ? rises : falls).push_back(from + (i - 1 + f) * gridStep);
        down = now;
    }
    const std::size_t total = rises.size() + falls.size();
    if (total < 20)
        return std::nullopt;
    auto fit = [&](double dot) {
        Complex r = 0, f = 0;
        for (const double t : rises)
            r += std::polar(1.0, kTwoPi * t / dot);
        for (const double t : falls)
            f += std::polar(1.0, kTwoPi * t / dot);
        return (std::abs(r) + std::abs(f)) / static_cast<double>(total);
    };
    double best = 0, bestDot = 0;
    for (double dot = lo; dot <= hi; dot *= 1 + step) {
        const double c = fit(dot);
        if (c > best) {
            best = c;
            bestDot = dot;
        }
    }
    // A finer look around the best.
    const double fine = step / 8;
    for (double dot = bestDot * (1 - step); dot <= bestDot * (1 + step); dot *= 1 + fine) {
        const double c = fit(dot);
        if (c > best) {
            best = c;
            bestDot = dot;
        }
    }
    coherence = best;
    if (best < std::max(0.12, 3 / std::sqrt(static_cast<double>(total))))
        return std::nullopt;
    return bestDot;
}

HeaderHit Listener::State::FindHeader(double from, double to, double dot) const
{
    HeaderHit hit;
    constexpr int kPerDot = 4;
    const double step = dot / kPerDot;
    std::size_t longest = 0;
    for (const HeaderTemplate &h : templates)
        longest = std::max(longest, h.on.size());
    const double gridStart = from - kHeaderQuietDots * dot - kContextSeconds;
    const int starts = static_cast<int>((to - from) / step) + 1;
    const int lead = static_cast<int>((kHeaderQuietDots * dot + kContextSeconds) / step);
    const int count = lead + starts + static_cast<int>(longest) * kPerDot + static_cast<int>(kContextSeconds / step);
    const Evidence ev = Grid(gridStart, step, count, dot, 12);
    std::vector<float> on(ev.llr.size()), off(ev.llr.size());
    for (std::size_t i = 0; i < ev.llr.size(); ++i) {
        on[i] = static_cast<float>(FitOn(ev.llr[i]));
        off[i] = static_cast<float>(FitOff(ev.llr[i]));
    }
    for (int s = 0; s < starts; ++s) {
        const auto j0 = static_cast<std::size_t>(lead + s - kHeaderQuietDots * kPerDot);
        for (const HeaderTemplate &h : templates) {
            double score = 0;
            for (std::size_t k = 0; k < h.on.size(); ++k) {
                const std::size_t j = j0 + k * kPerDot;
                score += h.on[k] ? on[j] : off[j];
            }
            if (score > hit.score) {
                hit.score = score;
                hit.start = from + s * step;
                hit.dot = dot;
                hit.letter = h.letter;
            }
        }
    }
    return hit;
}

std::vector<float> Listener::State::CoherentLlr(double start, double dot,
    const RecordReading &reading, const std::vector<float> &energy, const std::vector<float> &noise,
    const std::vector<double> &level) const
{
    // The key-downs around a slot tell the phase its key-down would have, and a known phase is
    // worth over 1 dB deep in the noise. First the slow residual rotation left by the tone track
    // is taken out, measured on pairs of keyed slots in a row.
    const auto count = static_cast<int>(level.size());
    std::vector<Complex> z(level.size()), turn(level.size());
    for (int k = 0; k < count; ++k)
        z[static_cast<std::size_t>(k)] = PrefixAt(0, BasebandIndex(start + (k + 1) * dot)) - PrefixAt(0, BasebandIndex(start + k * dot));
    for (int k = 0; k + 1 < count; ++k)
        if (KeyedAt(reading, k) && KeyedAt(reading, k + 1))
            turn[static_cast<std::size_t>(k)] = z[static_cast<std::size_t>(k + 1)] * std::conj(z[static_cast<std::size_t>(k)]);
    constexpr int kTurnReach = 30; // slots either side
    Complex window = 0;
    for (int k = 0; k < std::min(count, kTurnReach); ++k)
        window += turn[static_cast<std::size_t>(k)];
    double phase = 0;
    for (int k = 0; k < count; ++k) {
        if (k + kTurnReach < count)
            window += turn[static_cast<std::size_t>(k + kTurnReach)];
        if (k - kTurnReach - 1 >= 0)
            window -= turn[static_cast<std::size_t>(k - kTurnReach - 1)];
        z[static_cast<std::size_t>(k)] *= std::polar(1.0, -phase);
        if (std::abs(window) > 0)
            phase += std::arg(window);
    }
    // Per slot, the phase reference from the keyed slots either side (not the slot itself):
    // those joined to it by key-down share its phase whenever it is keyed itself; those across a
    // key-up share it only if the transmitter keeps its phase through key-ups, which is measured
    // on the record itself, as is how far the phase holds at all.
    constexpr int kReach = 3;
    std::vector<Complex> joined(level.size()), across(level.size());
    for (int k = 0; k < count; ++k) {
        for (const int side : { -1, 1 }) {
            bool gap = false;
            for (int d = 1; d <= kReach; ++d) {
                const int m = k + side * d;
                if (m < 0 || m >= count)
                    break;
                if (!KeyedAt(reading, m)) {
                    gap = true;
                    continue;
                }
                const double w = 1 - d / (kReach + 1.0);
                (gap ? across : joined)[static_cast<std::size_t>(k)] += w * z[static_cast<std::size_t>(m)];
            }
        }
    }
    auto agreement = [&](const std::vector<Complex> &reference) {
        double agree = 0, total = 0;
        for (int k = 0; k < count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (!KeyedAt(reading, k))
                continue;
            agree += (z[uk] * std::conj(reference[uk])).real();
            total += std::abs(z[uk]) * std::abs(reference[uk]);
        }
        return total > 0 ? std::clamp(agree / total, 0.0, 1.0) : 0.0;
    };
    const double holdsJoined = agreement(joined), holdsAcross = agreement(across);
    // Each slot in a reference counts by its weight times how far its phase holds: with all
    // weights 1 and the phase held, 2 sqrt(s) / n times it is the exact von Mises concentration
    // of the phase given those slots; the taper and any doubt only make it more modest.
    std::vector<Complex> reference(level.size());
    for (std::size_t k = 0; k < reference.size(); ++k)
        reference[k] = holdsJoined * (joined[k] + holdsAcross * across[k]);
    // Key-down with a phase known to a von Mises spread over key-up, for the slot's complex sum.
    std::vector<float> llr(level.size());
    for (int k = 0; k < count; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const double s = level[uk];
        const double n = noise[uk] + kSelfNoise * s;
        if (!(n > 0) || !(energy[uk] >= 0))
            continue;
        const double a = std::sqrt(s);
        const Complex known = 2 * a / n * reference[uk];
        const double l = -s / n + LogI0(std::abs(2 * a / n * z[uk] + known)) - LogI0(std::abs(known));
        llr[uk] = static_cast<float>(std::clamp(l, -kClipLlr, kClipLlr));
    }
    return llr;
}

bool Listener::State::LeanOnHistory(const PassHistory &h, std::vector<std::vector<float>> &prior) const
{
    // The chance that a position repeats its last value: its count so far, starting from an even
    // guess worth half a record, and never quite sure.
    constexpr double kStartWeight = 0.5, kMostLikely = 0.99;
    const auto &layout = RecordLayout();
    prior.assign(kRecordLength, {});
    bool any = false;
    for (int i = kHeaderLength; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const std::string &alphabet = layout[ui].alphabet;
        const std::size_t last = alphabet.find(h.last[ui]);
        if (last == std::string::npos || alphabet.size() < 2)
            continue;
        const double m = static_cast<double>(alphabet.size());
        const double p = std::min(kMostLikely, (h.same[ui] + kStartWeight / m) / (h.seen[ui] + kStartWeight));
        if (p <= 1 / m)
            continue;
        prior[ui].assign(alphabet.size(), static_cast<float>(std::log((1 - p) * m / (m - 1))));
        prior[ui][last] = static_cast<float>(std::log(p * m));
        any = true;
    }
    return any;
}

void Listener::State::Remember(PassHistory &h, const RecordReading &heard)
{
    constexpr float kSure = 0.9f;
    for (int i = kHeaderLength; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (ui >= heard.certainty.size() || heard.certainty[ui] < kSure)
            continue;
        if (h.last[ui] != '?') {
            ++h.seen[ui];
            h.same[ui] += heard.text[ui] == h.last[ui];
        }
        h.last[ui] = heard.text[ui];
    }
}

bool Listener::State::ReadAt(const HeaderHit &hit, bool finishing, double &resume)
{
    const int horizon = LongestRecordDots() + 16;
    const double needed = hit.start + horizon * hit.dot * 1.01 + kContextSeconds;
    if (!finishing && BasebandEnd() < needed)
        return false; // wait for the rest of the record

    // The dot length to a small fraction of a percent, from the keying edges of the record.
    double coherence = 0;
    double dot = hit.dot;
    if (const auto refined = EstimateDot(hit.start, std::min(needed, BasebandEnd()), hit.dot * 0.996,
            hit.dot * 1.004, 0.0008, hit.dot, coherence))
        dot = *refined;

    // Timing: the start and dot length that make keyed slots stand out most from unkeyed ones,
    // first on the header, then on the whole record once read.
    auto contrast = [this](double start, double d, const std::vector<std::int8_t> &keyed) {
        double c = 0;
        double u0 = BasebandIndex(start);
        Complex p0 = PrefixAt(0, u0);
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            const Complex p1 = PrefixAt(0, BasebandIndex(start + static_cast<double>(k + 1) * d));
            const double e = std::norm(p1 - p0);
            c += keyed[k] ? e : -e;
            p0 = p1;
        }
        return c;
    };
    const HeaderTemplate *header = &templates.front();
    for (const HeaderTemplate &h : templates)
        if (h.letter == hit.letter)
            header = &h;
    double start = hit.start, bestContrast = -1e300;
    for (int i = -8; i <= 8; ++i) {
        const double s = hit.start + i * dot / 16;
        const double c = contrast(s - kHeaderQuietDots * dot, dot, header->on);
        if (c > bestContrast) {
            bestContrast = c;
            start = s;
        }
    }
    Evidence ev = Grid(start, dot, horizon, dot, 16);
    std::vector<float> llr = ev.llr;
    RecordReading reading = ReadRecord(llr, RecordLayout(), false);
    // Each group of the reading, slid by up to half a dot, tells how far off the grid is there;
    // a straight line through those offsets corrects start and dot length. The first time only
    // the record's first part is trusted: a small error in the dot length ruins the rest.
    auto energyAt = [this](double t, double d) {
        return std::norm(PrefixAt(0, BasebandIndex(t + d)) - PrefixAt(0, BasebandIndex(t)));
    };
    const auto &layout = RecordLayout();
    for (const double trusted : { 0.45, 1.0 }) {
        std::vector<double> xs, ys, ws;
        for (int first = 0; first < kRecordLength;) {
            int last = first + 1;
            while (last < kRecordLength && layout[static_cast<std::size_t>(last)].gapBefore < 7)
                ++last;
            const int a = std::max(0, reading.charStart[static_cast<std::size_t>(first)] - 2);
            const int b = std::min(horizon, (last < kRecordLength ? reading.charStart[static_cast<std::size_t>(last)] : reading.endSlot) + 2);
            first = last;
            if (b > trusted * reading.endSlot + 2)
                break;
            constexpr int kShifts = 8;
            std::array<double, 2 * kShifts + 1> c {};
            for (int i = -kShifts; i <= kShifts; ++i)
                for (int k = a; k < b; ++k) {
                    const double e = energyAt(start + (k + i / 16.0) * dot, dot);
                    c[static_cast<std::size_t>(i + kShifts)] += KeyedAt(reading, k) ? e : -e;
                }
            const auto peak = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
            double offset = peak - kShifts;
            if (peak > 0 && peak < 2 * kShifts) {
                const double l = c[static_cast<std::size_t>(peak - 1)], m = c[static_cast<std::size_t>(peak)], r = c[static_cast<std::size_t>(peak + 1)];
                const double d2 = l - 2 * m + r;
                if (d2 < 0)
                    offset += std::clamp(0.5 * (l - r) / d2, -0.5, 0.5);
            }
            const double floor = *std::min_element(c.begin(), c.end());
            if (c[static_cast<std::size_t>(peak)] - floor <= 0)
                continue;
            xs.push_back((a + b) / 2.0);
            ys.push_back(offset / 16);
            ws.push_back(1);
        }
        if (xs.size() < 3)
            break;
        double lineA = 0, lineB = 0;
        for (int pass = 0; pass < 3; ++pass) {
            double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                if (pass > 0 && std::abs(ys[i] - (lineA + lineB * xs[i])) > (pass == 1 ? 0.25 : 0.12))
                    continue;
                sw += ws[i];
                sx += ws[i] * xs[i];
                sy += ws[i] * ys[i];
                sxx += ws[i] * xs[i] * xs[i];
                sxy += ws[i] * xs[i] * ys[i];
            }
            const double det = sw * sxx - sx * sx;
            if (sw < 3 || det <= 0)
                break;
            lineB = (sw * sxy - sx * sy) / det;
            lineA = (sy - lineB * sx) / sw;
        }
        start += lineA * dot;
        dot *= 1 + lineB;
        ev = Grid(start, dot, horizon, dot, 16);
        llr = ev.llr;
        reading = ReadRecord(llr, RecordLayout(), false);
    }

    // Key-down level from the slots the record keys, smoothed over a few dots: follows fading.
    const std::vector<float> &energy = ev.energy, &noise = ev.noise, &signal = ev.signal;
    std::vector<double> level(static_cast<std::size_t>(horizon));
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < horizon; ++k) {
            constexpr double kSigma = 5;
            constexpr int kReach = static_cast<int>(3 * kSigma);
            double sw = 0, sv = 0;
            for (int m = std::max(0, k - kReach); m <= std::min(horizon - 1, k + kReach); ++m) {
                const auto um = static_cast<std::size_t>(m);
                if (!KeyedAt(reading, m))
                    continue;
                const double w = std::exp(-0.5 * (m - k) * (m - k) / (kSigma * kSigma));
                sw += w;
                sv += w * (energy[um] - noise[um]);
            }
            const auto uk = static_cast<std::size_t>(k);
            // Few keyed slots nearby: lean on the quantile estimate.
            const double prior = 0.5;
            const double s = (sv + prior * signal[uk]) / (sw + prior);
            level[uk] = std::max(s, 0.1 * static_cast<double>(noise[uk]));
            llr[uk] = SlotLlr(energy[uk], level[uk], noise[uk]);
        }
        reading = ReadRecord(llr, RecordLayout(), false);
    }
    // Detection judges this reading, as its thresholds were measured on it; the text comes from
    // a reading that also uses the tone's phase.
    const std::vector<float> coherent = CoherentLlr(start, dot, reading, energy, noise, level);
    RecordReading heard = ReadBeaconRecord(coherent);

    // Detection: does the record fit its keying far better than random keying would?
    double fit = 0;
    const int span = std::min(horizon, reading.endSlot + 7);
    for (int k = 0; k < span; ++k)
        fit += KeyedAt(reading, k) ? FitOn(llr[static_cast<std::size_t>(k)])
                                                          : FitOff(llr[static_cast<std::size_t>(k)]);
    fit /= std::max(1, span);
    const RecordReading open = ReadRecord(llr, OpenHeaderLayout(), false);
    ++headersFound;
    const double startInput = start + workToInput;
    auto reject = [&](const char *why) {
        ++headersRejected;
        if (firstRejectedAt < 0) {
            firstRejectedAt = startInput;
            rejectReason = why;
        }
        resume = hit.start + 40 * dot;
        return true;
    };
    // A recording that stops inside a record leaves its end unheard: the search would fill
    // it with guesses, so the record is not one at all.
    if (start + std::max(reading.endSlot, heard.endSlot) * dot > BasebandEnd())
        return reject("the recording ends inside the record");
    if (open.score - reading.score > kOpenHeaderMargin)
        return reject("its header is not a beacon's");
    if (fit < kRecordFitThreshold)
        return reject("the record did not fit its keying");
    // Positions that have kept their value through the satellite's earlier records lean
    // towards it; the history itself learns only from what the record says on its own.
    const std::size_t satellite = kSatelliteLetters.find(heard.text[4]);
    if (satellite < history.size()) {
        std::vector<std::vector<float>> prior;
        const bool lean = LeanOnHistory(history[satellite], prior);
        Remember(history[satellite], heard);
        if (lean)
            heard = ReadBeaconRecord(coherent, &prior);
    }

    HeardRecord record;
    record.text = heard.text;
    record.certainty = heard.certainty;
    record.startSeconds = startInput;
    record.endSeconds = startInput + heard.endSlot * dot;
    record.wpm = 1.2 / dot;
    record.toneHz = TrackHzAt((record.startSeconds + record.endSeconds) / 2 - workToInput);
    // Noise from the record's own key-up slots clear of any key-down: the channels beside the
    // tone catch a strong signal's keying edges, and the estimate would stop rising near +7 dB.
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
    // Dot energy over noise density, less the bandwidth of 2,500 Hz over one dot.
    record.snrDb = signalMean > 0 && noiseMean > 0
        ? std::clamp(10 * std::log10(signalMean / noiseMean) - 10 * std::log10(2500 * dot), -99.0, 99.0)
        : (signalMean > 0 ? 99 : -99);
    records.push_back(std::move(record));
    ++recordsHeard;
    resume = start + std::min(reading.endSlot, heard.endSlot) * dot + 1;
    return true;
}

void Listener::State::Search(bool finishing)
{
    const double dotLo = 1.2 / options.maxWpm, dotHi = 1.2 / options.minWpm;
    const double headerSeconds = 220 * dotHi;
    for (;;) {
        const double end = BasebandEnd();
        if (cursor < BasebandStart())
            cursor = BasebandStart();
        if (!finishing && end < cursor + kSectionSeconds + headerSeconds + kContextSeconds + 20)
            return;
        if (pending) {
            double resume = 0;
            if (!ReadAt(*pending, finishing, resume))
                return; // the record is not all here yet
            pending.reset();
            cursor = resume;
            continue;
        }
        if (cursor + 200 * dotLo > end)
            return;
        // Speed from the keying edges around the section, then the header on that grid.
        double coherence = 0;
        const auto dot = EstimateDot(cursor - 20, cursor + kSectionSeconds + 30, dotLo, dotHi,
            0.002, dotGuess, coherence);
        // Deep in the noise the edges can fail to show the rhythm for a while: keep the last
        // speed found, machine keying does not change it.
        if (!dot && !rhythmFound) {
            cursor += kSectionSeconds;
            continue;
        }
        if (dot) {
            rhythmFound = true;
            dotGuess = *dot;
        }
        const auto guess = dot ? dot : std::optional<double>(dotGuess);
        HeaderHit best;
        for (int k = -2; k <= 2; ++k) {
            const HeaderHit hit = FindHeader(cursor, cursor + kSectionSeconds, *guess * (1 + 0.0015 * k));
            if (hit.score > best.score)
                best = hit;
        }
        if (best.score < kHeaderThreshold) {
            cursor += kSectionSeconds;
            continue;
        }
        pending = best;
    }
}

void Listener::State::Trim()
{
    // Keep the baseband the edge estimate looks back on.
    const double keepFrom = cursor - 25;
    const long long drop = static_cast<long long>(std::floor(BasebandIndex(keepFrom))) - m_bbBase;
    if (drop > static_cast<long long>(m_bbRate * 30)) {
        for (auto &p : m_prefix)
            p.erase(p.begin(), p.begin() + drop);
        m_bbBase += drop;
    }
    const double mixedUntil = static_cast<double>(workBase) / workRate;
    tracker.DropBefore(mixedUntil - 1 - kSmoothSteps * ToneTracker::kStepSeconds);
    const auto &steps = tracker.Steps();
    trackIndex = 0;
    for (const TrackStep &s : steps) {
        if (s.seconds > toneOutUntil && s.seconds < mixedUntil) {
            if (s.locked)
                toneOut.push_back({ s.seconds + workToInput, s.hz });
            toneOutUntil = s.seconds;
        }
    }
}

void Listener::State::Feed(std::span<const float> mono, bool finishing)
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
        work.insert(work.end(), scratch.begin(), scratch.end());
        const bool last = finishing && at + kBlock >= mono.size();
        tracker.Advance(last);
        Mix(tracker.SettledUntil(last) - (last ? 0 : kSmoothSteps * ToneTracker::kStepSeconds));
        Search(last);
        Trim();
        if (last)
            break;
    }
}

Listener::Listener(double sampleRate, ListenerOptions options)
    : m_state(std::make_unique<State>(sampleRate, options))
{
}

Listener::~Listener() = default;

void Listener::Feed(std::span<const float> mono)
{
    if (!m_state->finished)
        m_state->Feed(mono, false);
}

void Listener::Finish()
{
    if (m_state->finished)
        return;
    m_state->Feed({}, true);
    m_state->finished = true;
}

std::vector<HeardRecord> Listener::TakeRecords() { return std::exchange(m_state->records, {}); }

std::vector<TonePoint> Listener::TakeToneTrack() { return std::exchange(m_state->toneOut, {}); }

std::string Listener::Diagnosis() const
{
    const State &s = *m_state;
    char text[200];
    if (s.recordsHeard > 0) {
        std::snprintf(text, sizeof text, "%d record%s heard", s.recordsHeard, s.recordsHeard == 1 ? "" : "s");
        return text;
    }
    const double hz = s.tracker.EverFoundHz();
    if (hz <= 0)
        return "no tone found";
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

double Listener::SecondsFed() const { return m_state->samplesFed / m_state->rate; }

} // namespace listening
