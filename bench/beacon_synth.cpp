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

std::vector<float> SynthesizeBeacon(const std::vector<std::string> &records, const BeaconOptions &o)
{
    const Keying keying = Key(records, o);
    const double rate = o.sampleRate;
    const auto count = static_cast<std::size_t>(std::ceil(keying.totalSeconds * rate));
    std::mt19937 random(o.seed);

    const std::vector<float> fade = o.fadeDb > 0 ? FadeGains(count, rate, o.fadeDb, random) : std::vector<float> {};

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
            x = amplitude * envelope * (fade.empty() ? 1.0 : fade[i]) * std::sin(phase);
        if (interfererGain > 0) {
            interfererPhase += 2 * std::numbers::pi * o.interfererHz / rate;
            if (interfererPhase > 2 * std::numbers::pi)
                interfererPhase -= 2 * std::numbers::pi;
            x += amplitude * interfererGain * std::sin(interfererPhase);
        }
        if (noisy)
            x += sigma * gauss(random);
        out[i] = static_cast<float>(std::clamp(x, -1.0, 1.0));
    }
    return out;
}

} // namespace bench
