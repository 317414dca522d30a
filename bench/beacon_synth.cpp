#include "bench/beacon_synth.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <random>
#include <string_view>

namespace bench {
namespace {

// The synthesizer's own Morse table and keyer, written apart from the listener's on purpose: a
// test oracle that shared the decoder's table or timing would only prove them equal.
std::string_view MorseCode(char c)
{
    static constexpr std::array<std::string_view, 26> kLetters { ".-", "-...", "-.-.", "-..", ".",
        "..-.", "--.", "....", "..", ".---", "-.-", ".-..", "--", "-.", "---", ".--.", "--.-", ".-.",
        "...", "-", "..-", "...-", ".--", "-..-", "-.--", "--.." };
    static constexpr std::array<std::string_view, 10> kDigits { "-----", ".----", "..---", "...--",
        "....-", ".....", "-....", "--...", "---..", "----." };
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return kLetters[static_cast<std::size_t>(c - 'A')];
    if (c >= '0' && c <= '9')
        return kDigits[static_cast<std::size_t>(c - '0')];
    switch (c) {
    case '/': return "-..-.";
    case '?': return "..--..";
    case '=': return "-...-";
    case ',': return "--..--";
    case '.': return ".-.-.-";
    case '+': return ".-.-.";
    default: return {};
    }
}

struct KeyDown
{
    double start, end; // seconds
};

// Key-down intervals of all records, and where each record lies.
struct Keying
{
    std::vector<KeyDown> marks;
    std::vector<KeyedSpan> spans;
    double totalSeconds = 0;
};

Keying Key(const std::vector<std::string> &records, const BeaconOptions &o)
{
    // Jitter and the clock's wander come from their own generator, so a file keyed without them
    // keys exactly as before and its noise is drawn the same.
    std::mt19937 random(o.seed * 2654435761u + 17);
    std::normal_distribution<double> gauss(0, 1);
    const double clockPhase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
    const double nominal = 1.2 / o.wpm;
    double t = o.leadSeconds;
    // Seconds of "dots" dots keyed from now, jittered, at the clock's present speed.
    auto span = [&](double dots) {
        double dot = nominal;
        if (o.speedDriftPercent != 0 && o.speedDriftPeriodSeconds > 0)
            dot /= 1 + o.speedDriftPercent / 100 * std::sin(2 * std::numbers::pi * t / o.speedDriftPeriodSeconds + clockPhase);
        if (o.jitterDots > 0)
            dots += o.jitterDots * std::clamp(gauss(random), -3.0, 3.0);
        return std::max(0.2, dots) * dot;
    };
    const bool grouped = o.groupGapDots > o.charGapDots;
    Keying keying;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r > 0)
            t += o.pauseSeconds;
        const std::size_t first = keying.marks.size();
        bool gapPending = false, groupPending = false;
        for (const char c : records[r]) {
            if (c == ' ') {
                groupPending = grouped;
                continue;
            }
            const std::string_view code = MorseCode(c);
            if (code.empty())
                continue;
            if (gapPending)
                t += span((groupPending ? o.groupGapDots : o.charGapDots) - o.weightDots);
            for (std::size_t e = 0; e < code.size(); ++e) {
                if (e > 0)
                    t += span(1 - o.weightDots);
                const double length = span((code[e] == '-' ? o.dashDots : 1) + o.weightDots);
                keying.marks.push_back({ t, t + length });
                t += length;
            }
            gapPending = true;
            groupPending = false;
        }
        if (keying.marks.size() > first)
            keying.spans.push_back({ keying.marks[first].start, keying.marks.back().end });
        else
            keying.spans.push_back({ t, t });
    }
    keying.totalSeconds = t + o.leadSeconds;
    return keying;
}

// Pass-like Doppler: steepest in the middle of the file, levelling off at +-peak at its ends.
double DriftAt(double seconds, double totalSeconds, double peakHz, double periodSeconds)
{
    if (peakHz == 0 || totalSeconds <= 0)
        return 0;
    if (periodSeconds > 0)
        return peakHz * std::sin(2 * std::numbers::pi * seconds / periodSeconds);
    constexpr double kSteepness = 3;
    const double x = 2 * seconds / totalSeconds - 1;
    return -peakHz * std::tanh(kSteepness * x) / std::tanh(kSteepness);
}

// The band's and the receiver's troubles, each its own step so that the keyer above stays as it
// is: a noise floor that ramps, receiver AGC, impulse noise and lost blocks of samples.

// Noise amplitude scale at "seconds": the floor rises linearly in dB, 0 dB at the file's middle.
double NoiseRampAt(double seconds, double totalSeconds, double rampDb)
{
    if (rampDb == 0 || totalSeconds <= 0)
        return 1;
    return std::pow(10.0, rampDb * (seconds / totalSeconds - 0.5) / 20);
}

// A receiver's AGC: it holds the power of everything it hears (tone and noise) level, pulling
// its gain down within a few ms when the key goes down and letting it recover over a few tenths
// of a second, by at most "agcDb"; gain 1 at key-down. Between key-downs of a strong signal it
// pumps the noise up; a weak one hardly moves it.
void ApplyAgc(std::vector<float> &out, double rate, double agcDb, double keyDownPower)
{
    if (agcDb <= 0 || keyDownPower <= 0)
        return;
    const double attack = 1 - std::exp(-1 / (0.002 * rate)), release = 1 - std::exp(-1 / (0.3 * rate));
    const double most = std::pow(10.0, agcDb / 20);
    // Power over 2 ms, so that the tone's own cycle does not reach the gain.
    const double smooth = 1 - std::exp(-1 / (0.002 * rate));
    double power = 0, envelope = 0;
    for (float &x : out) {
        power += smooth * (static_cast<double>(x) * x - power);
        envelope += (power > envelope ? attack : release) * (power - envelope);
        const double gain = envelope > 0 ? std::min(most, std::sqrt(keyDownPower / envelope)) : most;
        x = static_cast<float>(std::clamp(x * gain, -1.0, 1.0));
    }
}

// Clicks: a short ringing impulse of random sign, "overDb" over the tone's peak amplitude.
void AddClicks(std::vector<float> &out, double rate, double perSecond, double overDb, double toneAmplitude,
    std::mt19937 &random)
{
    if (perSecond <= 0)
        return;
    std::exponential_distribution<double> wait(perSecond);
    std::uniform_real_distribution<double> uniform(0, 1);
    const double peak = toneAmplitude * std::pow(10.0, overDb / 20);
    const auto ring = static_cast<std::size_t>(0.001 * rate) + 1;
    for (double t = wait(random);; t += wait(random)) {
        const auto at = static_cast<std::size_t>(t * rate);
        if (at >= out.size())
            break;
        const double sign = uniform(random) < 0.5 ? -1 : 1, hz = 1000 + 2000 * uniform(random);
        for (std::size_t k = 0; k < ring && at + k < out.size(); ++k) {
            const double x = sign * peak * std::exp(-5.0 * static_cast<double>(k) / static_cast<double>(ring))
                * std::cos(2 * std::numbers::pi * hz * static_cast<double>(k) / rate);
            out[at + k] = static_cast<float>(std::clamp(out[at + k] + x, -1.0, 1.0));
        }
    }
}

// A sound card under load loses whole blocks: what follows comes that much earlier.
void DropBlocks(std::vector<float> &out, double rate, double dropMs, double everySeconds)
{
    if (dropMs <= 0 || everySeconds <= 0)
        return;
    const auto length = static_cast<std::size_t>(dropMs / 1000 * rate);
    const auto every = static_cast<std::size_t>(everySeconds * rate);
    std::vector<float> kept;
    kept.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t phase = (i + every / 2) % every;
        if (phase >= length)
            kept.push_back(out[i]);
    }
    out = std::move(kept);
}

double ToneAmplitude(const BeaconOptions &o)
{
    const double noiseOverTone = std::isfinite(o.snrDb)
        ? (0.5 / std::pow(10.0, o.snrDb / 10)) * (o.sampleRate / 2) / 2500
        : 0;
    const double interfererGain = o.interfererHz > 0 ? std::pow(10.0, o.interfererDb / 20) : 0;
    return 0.1 / std::sqrt(0.5 + noiseOverTone + interfererGain * interfererGain / 2);
}

} // namespace

std::vector<KeyedSpan> KeyedSpans(const std::vector<std::string> &records, const BeaconOptions &o)
{
    return Key(records, o).spans;
}

std::string KeyedGroups(const std::string &record)
{
    std::string grouped = record.substr(0, std::min<std::size_t>(5, record.size()));
    for (std::size_t i = 5; i < record.size(); i += 3)
        grouped.append(" ").append(record, i, 3);
    return grouped;
}

std::vector<float> FadeGains(std::size_t count, double rate, double depthDb, std::mt19937 &random)
{
    // The level in dB swings sinusoidally over the full depth, its period wandering between
    // about 3 and 10 s; scaled so the mean power is one.
    std::vector<float> fade(count);
    std::uniform_real_distribution<double> uniform(0, 1);
    double phase = 2 * std::numbers::pi * uniform(random);
    double period = 3 + 7 * uniform(random), target = period;
    double powerSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % static_cast<std::size_t>(rate) == 0)
            target = 3 + 7 * uniform(random);
        period += (target - period) / rate;
        phase += 2 * std::numbers::pi / (period * rate);
        const double amplitude = std::pow(10.0, depthDb / 2 * std::sin(phase) / 20);
        fade[i] = static_cast<float>(amplitude);
        powerSum += amplitude * amplitude;
    }
    const double norm = 1 / std::sqrt(powerSum / static_cast<double>(count));
    for (float &f : fade)
        f = static_cast<float>(f * norm);
    return fade;
}

std::vector<std::complex<float>> FlutterGains(std::size_t count, double rate, double fadesPerSecond,
    std::mt19937 &random)
{
    // Complex Gaussian taps every 10 ms, smoothed by a Gaussian kernel: a Rayleigh-distributed
    // amplitude with a wandering phase. A fade is the power falling through 10 dB under its mean;
    // for a Gaussian Doppler spectrum of rms width f that happens sqrt(2 pi) f r exp(-r^2) times a
    // second (r = 10^-0.5, the level crossing rate), and a kernel of spread s seconds gives
    // f = 1 / (2 sqrt(2) pi s).
    std::vector<std::complex<float>> gains(count);
    if (count == 0 || fadesPerSecond <= 0)
        return gains;
    constexpr double kTapSeconds = 0.01;
    const double r = std::pow(10.0, -0.5);
    const double dopplerHz = fadesPerSecond / (std::sqrt(2 * std::numbers::pi) * r * std::exp(-r * r));
    const double sigma = 1 / (2 * std::numbers::sqrt2 * std::numbers::pi * dopplerHz) / kTapSeconds; // in taps
    const auto reach = static_cast<int>(3 * sigma) + 1;
    const auto taps = static_cast<std::size_t>(static_cast<double>(count) / rate / kTapSeconds) + 2;
    std::normal_distribution<double> gauss(0, 1);
    std::vector<std::complex<double>> white(taps + 2 * static_cast<std::size_t>(reach));
    for (auto &w : white)
        w = { gauss(random), gauss(random) };
    std::vector<std::complex<double>> smooth(taps);
    for (std::size_t j = 0; j < taps; ++j)
        for (int d = -reach; d <= reach; ++d)
            smooth[j] += std::exp(-0.5 * d * d / (sigma * sigma)) * white[j + static_cast<std::size_t>(reach + d)];
    double power = 0;
    for (const auto &g : smooth)
        power += std::norm(g);
    const double norm = 1 / std::sqrt(power / static_cast<double>(taps));
    for (std::size_t i = 0; i < count; ++i) {
        const double u = static_cast<double>(i) / rate / kTapSeconds;
        const auto j = std::min(static_cast<std::size_t>(u), taps - 2);
        const double f = u - static_cast<double>(j);
        const std::complex<double> g = norm * (smooth[j] + f * (smooth[j + 1] - smooth[j]));
        gains[i] = { static_cast<float>(g.real()), static_cast<float>(g.imag()) };
    }
    return gains;
}

void AddStation(std::vector<float> &main, const BeaconOptions &o, const std::vector<float> &station,
    const BeaconOptions &stationOptions, double levelDb)
{
    const double gain = ToneAmplitude(o) / ToneAmplitude(stationOptions) * std::pow(10.0, levelDb / 20);
    if (station.size() > main.size())
        main.resize(station.size(), 0.0f);
    for (std::size_t i = 0; i < station.size(); ++i)
        main[i] = static_cast<float>(std::clamp(main[i] + gain * station[i], -1.0, 1.0));
}

std::vector<std::string> RandomCwText(unsigned seed, int lines)
{
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(seed);
    std::vector<std::string> text;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        for (int w = 0; w < 25; ++w) {
            const int n = std::uniform_int_distribution(1, 6)(random);
            for (int c = 0; c < n; ++c)
                line += kChars[std::uniform_int_distribution<std::size_t>(0, kChars.size() - 1)(random)];
            line += ' ';
        }
        text.push_back(line);
    }
    return text;
}

double NoiseDensityNear(const std::vector<float> &background, double rate, double hz, double from, double to)
{
    // Mixed to 0 Hz and summed over blocks 1/300 s long: for white noise of one-sided density
    // N0 the mean power of a block's mean is N0 rate / (2 n).
    const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 300));
    const auto first = static_cast<std::size_t>(std::max(0.0, from * rate));
    const auto last = std::min(background.size(), static_cast<std::size_t>(std::max(0.0, to * rate)));
    std::vector<double> powers;
    for (std::size_t a = first; a + n <= last; a += n) {
        std::complex<double> sum = 0;
        for (std::size_t i = a; i < a + n; ++i)
            sum += static_cast<double>(background[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        powers.push_back(std::norm(sum / static_cast<double>(n)));
    }
    if (powers.empty())
        return 0;
    std::nth_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2), powers.end());
    // The power of a complex Gaussian is exponential: its mean is its median over ln 2.
    const double mean = powers[powers.size() / 2] / std::numbers::ln2;
    return mean * 2 * static_cast<double>(n) / rate;
}

std::vector<float> KeyIntoBackground(const std::vector<float> &background, const std::vector<std::string> &records,
    const BeaconOptions &o)
{
    BeaconOptions clean = o;
    clean.snrDb = INFINITY;
    clean.interfererHz = 0;
    std::vector<float> tone = SynthesizeBeacon(records, clean);
    const double unit = ToneAmplitude(clean);
    std::vector<float> out = background;
    const double edge = o.edgeMs / 1000 + 0.01;
    for (const KeyedSpan &span : KeyedSpans(records, clean)) {
        // Tone power A^2 / 2 over the noise in 2,500 Hz.
        const double n0 = NoiseDensityNear(background, o.sampleRate, o.toneHz, span.startSeconds, span.endSeconds);
        const double amplitude = std::sqrt(2 * std::pow(10.0, o.snrDb / 10) * n0 * 2500);
        const auto a = static_cast<std::size_t>(std::max(0.0, (span.startSeconds - edge) * o.sampleRate));
        const auto b = std::min({ out.size(), tone.size(), static_cast<std::size_t>((span.endSeconds + edge) * o.sampleRate) });
        for (std::size_t i = a; i < b; ++i)
            out[i] = static_cast<float>(std::clamp(out[i] + amplitude / unit * tone[i], -1.0, 1.0));
    }
    return out;
}

std::vector<float> SynthesizeBeacon(const std::vector<std::string> &records, const BeaconOptions &o)
{
    const Keying keying = Key(records, o);
    const double rate = o.sampleRate;
    const auto count = static_cast<std::size_t>(std::ceil(keying.totalSeconds * rate));
    std::mt19937 random(o.seed);

    const std::vector<float> fade = o.fadeDb > 0 ? FadeGains(count, rate, o.fadeDb, random) : std::vector<float> {};
    const std::vector<std::complex<float>> flutter = o.flutterFadesPerSecond > 0
        ? FlutterGains(count, rate, o.flutterFadesPerSecond, random)
        : std::vector<std::complex<float>> {};

    // Tone amplitude A has power A^2/2; white noise of variance s^2 puts s^2 * 2500 / (rate/2)
    // into 2,500 Hz. Levels are set so that the mix stays well inside [-1, 1].
    const bool noisy = std::isfinite(o.snrDb);
    const double noiseOverTone = noisy
        ? (0.5 / std::pow(10.0, o.snrDb / 10)) * (rate / 2) / 2500 // s^2 / A^2
        : 0;
    const double interfererGain
        = o.interfererHz > 0 ? std::pow(10.0, o.interfererDb / 20) : 0; // amplitude over A
    const double totalOverTone = 0.5 + noiseOverTone + interfererGain * interfererGain / 2;
    const double amplitude = 0.1 / std::sqrt(totalOverTone);
    const double sigma = amplitude * std::sqrt(noiseOverTone);

    std::vector<float> out(count);
    std::normal_distribution<double> gauss(0, 1);
    const double edge = o.edgeMs / 1000;
    std::size_t mark = 0;
    double phase = 0, interfererPhase = 0;
    std::size_t phasedMark = keying.marks.size();
    std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        while (mark < keying.marks.size() && keying.marks[mark].end + edge / 2 < t)
            ++mark;
        double envelope = 0;
        if (mark < keying.marks.size()) {
            const KeyDown &k = keying.marks[mark];
            // Raised-cosine edges centred on the keying instants.
            auto ramp = [edge](double x) {
                if (edge <= 0)
                    return x >= 0 ? 1.0 : 0.0;
                if (x <= -edge / 2)
                    return 0.0;
                if (x >= edge / 2)
                    return 1.0;
                return 0.5 - 0.5 * std::cos(std::numbers::pi * (x / edge + 0.5));
            };
            envelope = std::min(ramp(t - k.start), ramp(k.end - t));
            if (o.phaseJumps && envelope > 0 && phasedMark != mark) {
                phasedMark = mark;
                phase = turn(random);
            }
        }
        const double hz = o.toneHz + DriftAt(t, keying.totalSeconds, o.driftHz, o.driftPeriodSeconds);
        phase += 2 * std::numbers::pi * hz / rate;
        if (phase > 2 * std::numbers::pi)
            phase -= 2 * std::numbers::pi;
        double x = 0;
        if (envelope > 0)
            x = amplitude * envelope * (fade.empty() ? 1.0 : fade[i])
                * (flutter.empty() ? std::sin(phase) : flutter[i].real() * std::sin(phase) + flutter[i].imag() * std::cos(phase));
        if (interfererGain > 0) {
            interfererPhase += 2 * std::numbers::pi * o.interfererHz / rate;
            if (interfererPhase > 2 * std::numbers::pi)
                interfererPhase -= 2 * std::numbers::pi;
            x += amplitude * interfererGain * std::sin(interfererPhase);
        }
        if (noisy)
            x += sigma * NoiseRampAt(t, keying.totalSeconds, o.noiseRampDb) * gauss(random);
        out[i] = static_cast<float>(std::clamp(x, -1.0, 1.0));
    }
    ApplyAgc(out, rate, o.agcDb, amplitude * amplitude / 2 + sigma * sigma);
    AddClicks(out, rate, o.clicksPerSecond, o.clickDb, amplitude, random);
    DropBlocks(out, rate, o.dropMs, o.dropEverySeconds);
    return out;
}

} // namespace bench
