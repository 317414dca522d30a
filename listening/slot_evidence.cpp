/*
 * Turns baseband energy into per-slot evidence of key-down. For each slot window it takes the
 * signal channel's energy and a noise estimate from the noise channels. Levels then derives slowly
 * varying noise and key-down levels from sliding quantiles, and scores each slot by a
 * log-likelihood ratio. That ratio mixes a steady Rician signal case with a faded one. Both
 * SlotEvidence overloads fill energy and raw noise and then call Levels, which overwrites noise
 * and fills signal and llr. FollowKeyDownLevel re-estimates the key-down level from a reading's
 * keyed slots and rescores the llr.
 */
#include "listening/slot_evidence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>

namespace listening {

// Log of the modified Bessel function I0, by two polynomial fits split at 3.75. Above the split,
// the exp(x) growth is taken out as x - 0.5 log x, so large arguments do not overflow.
double LogI0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1
            + t
                * (3.5156229
                    + t
                        * (3.0899424
                            + t
                                * (1.2067492
                                    + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    return x - 0.5 * std::log(x)
        + std::log(0.39894228
            + t
                * (0.01328592
                    + t
                        * (0.00225319
                            + t
                                * (-0.00157565
                                    + t
                                        * (0.00916281
                                            + t
                                                * (-0.02057706
                                                    + t
                                                        * (0.02635537
                                                            + t
                                                                * (-0.01647633
                                                                    + t * 0.00392377))))))));
}

// Mixes the steady-signal log ratio "known" with a faded one, in which key-down energy is
// exponential with mean s + n against mean n for key-up. The faded case gets weight kFadedShare,
// and the mixture is summed around its larger term so neither exponential overflows.
double WithFades(double known, double e, double s, double n)
{
    const double faded = -std::log1p(s / n) + e * s / (n * (s + n));
    const double top = std::max(known, faded);
    return top + std::log((1 - kFadedShare) * std::exp(known - top) + kFadedShare * std::exp(faded - top));
}

float SlotLlr(double e, double s, double n)
{
    // Part of the signal counts as noise, so a stronger signal widens its own spread.
    n += kSelfNoise * s;
    // Written with negations so that NaN noise or NaN energy also yields 0, no evidence either
    // way.
    if (!(n > 0) || !(e >= 0))
        return 0;
    // Key-down energy is Rician with signal s over noise n, and key-up energy is exponential with
    // mean n; their log ratio is -s/n + log I0(2 sqrt(e s)/n).
    const double l = WithFades(-s / n + LogI0(2 * std::sqrt(e * s) / n), e, s, n);
    return static_cast<float>(std::clamp(l, -kClipLlr, kClipLlr));
}

// Gives log(2 p), where p is the key-down probability implied by llr l: 0 at l = 0 and never above
// ln 2. FitOff is the same for key-up.
double FitOn(double l)
{
    return std::numbers::ln2 - std::log1p(std::exp(-l));
}
double FitOff(double l)
{
    return std::numbers::ln2 - std::log1p(std::exp(l));
}

double Quantile(std::vector<float> &values, double q)
{
    if (values.empty())
        return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

namespace {

// The noise channels' energy over a window, by the mean of the middle two of four.
double NoiseEnergy(const Baseband &baseband, double u0, double u1)
{
    // Noise channels are numbered from 1 in the baseband's prefix sums; channel 0 is the one the
    // slot energy reads. Each energy is the squared magnitude of the prefix difference, times that
    // channel's gain.
    std::array<double, Baseband::kNoiseOffsetsHz.size()> e {};
    for (std::size_t k = 0; k < e.size(); ++k)
        e[k] = baseband.NoiseGain(k)
            * std::norm(baseband.PrefixAt(static_cast<int>(k) + 1, u1)
                - baseband.PrefixAt(static_cast<int>(k) + 1, u0));
    std::sort(e.begin(), e.end());
    return (e[1] + e[2]) / 2;
}

// Noise and key-down levels around each slot of "ev" (energies and raw noise filled in), slots
// "step" seconds apart with windows "dot" long, and the slots' llr from them.
void Levels(
    Evidence &ev, const std::vector<char> &valid, double step, double dot, double levelDots);

} // namespace

// Slots begin "step" apart and each spans "dot", so they overlap when step is shorter. A slot not
// wholly inside the baseband is still measured but marked invalid: Levels leaves it out of its
// quantiles and gives it llr 0.
Evidence SlotEvidence(
    const Baseband &baseband, double start, double step, int count, double dot, double levelDots)
{
    Evidence ev;
    const auto n = static_cast<std::size_t>(count);
    ev.energy.resize(n);
    ev.noise.resize(n);
    ev.signal.resize(n);
    ev.llr.resize(n);
    const double lo = baseband.Start(), hi = baseband.End();
    std::vector<char> valid(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = start + static_cast<double>(i) * step;
        valid[i] = t >= lo && t + dot <= hi;
        const double u0 = baseband.Index(t), u1 = baseband.Index(t + dot);
        ev.energy[i]
            = static_cast<float>(std::norm(baseband.PrefixAt(0, u1) - baseband.PrefixAt(0, u0)));
        ev.noise[i] = static_cast<float>(NoiseEnergy(baseband, u0, u1));
    }
    Levels(ev, valid, step, dot, levelDots);
    return ev;
}

Evidence SlotEvidence(
    const Baseband &baseband, std::span<const SlotWindow> windows, double dot, double levelDots)
{
    Evidence ev;
    const std::size_t n = windows.size();
    ev.energy.resize(n);
    ev.noise.resize(n);
    ev.signal.resize(n);
    ev.llr.resize(n);
    const double lo = baseband.Start(), hi = baseband.End();
    std::vector<char> valid(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SlotWindow &w = windows[i];
        // A zero or negative length is invalid and gets scale 0.
        valid[i] = w.start >= lo && w.start + w.length <= hi && w.length > 0;
        const double u0 = baseband.Index(w.start), u1 = baseband.Index(w.start + w.length);
        // A window other than a dot long is scaled to the noise energy of one: the signal's
        // energy grows with the square of the length, the noise's only with the length.
        const double scale = w.length > 0 ? dot / w.length : 0;
        ev.energy[i] = static_cast<float>(
            scale * std::norm(baseband.PrefixAt(0, u1) - baseband.PrefixAt(0, u0)));
        ev.noise[i] = static_cast<float>(scale * NoiseEnergy(baseband, u0, u1));
    }
    // Each window counts as one dot from the next, so Levels sizes its spans in windows.
    Levels(ev, valid, dot, dot, levelDots);
    return ev;
}

namespace {

// The values at the valid indices of [a, b) that are "phase" modulo "stride", kept sorted while
// the range moves forward, so a quantile is a look-up instead of a selection over a fresh copy.
// Gives the same element nth_element would. The values must hold no NaN.
class SlidingOrder
{
public:
    SlidingOrder(const std::vector<float> &values, const std::vector<char> &valid,
        std::size_t stride, std::size_t phase)
        : values_(values)
        , valid_(valid)
        , stride_(stride)
        , lo_(phase)
        , hi_(phase)
    {
    }

    // Moves to [a, b); both ends only ever move forward.
    void MoveTo(std::size_t a, std::size_t b)
    {
        // Rounds "a" up to the next index in this instance's residue class; for stride 2, phase 1
        // and a = 4 that is 5.
        a += (stride_ - (a + stride_ - lo_ % stride_) % stride_) % stride_;
        // A jump past everything held starts over, empty, at "a".
        if (a >= hi_) {
            sorted_.clear();
            lo_ = hi_ = a;
        }
        leaving_.clear();
        for (; lo_ < a; lo_ += stride_)
            if (valid_[lo_])
                leaving_.push_back(values_[lo_]);
        entering_.clear();
        for (; hi_ < b; hi_ += stride_)
            if (valid_[hi_])
                entering_.push_back(values_[hi_]);
        // A few at a time are put in place; many at once are merged in one pass.
        constexpr std::size_t kFew = 4;
        if (leaving_.size() <= kFew) {
            for (float v : leaving_)
                sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), v));
        } else {
            std::sort(leaving_.begin(), leaving_.end());
            merged_.clear();
            std::set_difference(sorted_.begin(), sorted_.end(), leaving_.begin(), leaving_.end(),
                std::back_inserter(merged_));
            sorted_.swap(merged_);
        }
        if (entering_.size() <= kFew) {
            for (float v : entering_)
                sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), v), v);
        } else {
            std::sort(entering_.begin(), entering_.end());
            merged_.clear();
            std::merge(sorted_.begin(), sorted_.end(), entering_.begin(), entering_.end(),
                std::back_inserter(merged_));
            sorted_.swap(merged_);
        }
    }

    double Quantile(double q) const
    {
        if (sorted_.empty())
            return 0;
        return sorted_[static_cast<std::size_t>(q * static_cast<double>(sorted_.size() - 1))];
    }

private:
    const std::vector<float> &values_;
    const std::vector<char> &valid_;
    std::size_t stride_;
    std::size_t lo_, hi_;
    std::vector<float> sorted_, leaving_, entering_, merged_;
};

void Levels(Evidence &ev, const std::vector<char> &valid, double step, double dot, double levelDots)
{
    const std::size_t n = ev.energy.size();
    // Noise: the median over seconds, unless the last dot or two were louder (a burst).
    const double perDot = dot / step;
    const int longHalf = std::max(1, static_cast<int>(2.0 / step));
    const int shortHalf = std::max(1, static_cast<int>(perDot));
    const int every = std::max(1, static_cast<int>(perDot));
    std::vector<float> noiseSmooth(n), signalPct(n);
    const int levelHalf = std::max(2, static_cast<int>(levelDots * perDot));
    const auto isNan = [](float v) { return std::isnan(v); };
    if (std::ranges::none_of(ev.noise, isNan) && std::ranges::none_of(ev.energy, isNan)) {
        // Every other slot for the noise, starting where the window starts.
        std::array<SlidingOrder, 2> noiseWindows { SlidingOrder(ev.noise, valid, 2, 0),
            SlidingOrder(ev.noise, valid, 2, 1) };
        SlidingOrder energyWindow(ev.energy, valid, 1, 0);
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(every)) {
            const std::size_t a = i > static_cast<std::size_t>(longHalf)
                ? i - static_cast<std::size_t>(longHalf)
                : 0;
            const std::size_t b = std::min(n, i + static_cast<std::size_t>(longHalf) + 1);
            for (SlidingOrder &w : noiseWindows)
                w.MoveTo(a, b);
            // The mean of the middle two of four exponential values has median 0.744 and mean
            // 0.837.
            noiseSmooth[i] = static_cast<float>(noiseWindows[a % 2].Quantile(0.5) / 0.744);
            const std::size_t c = i > static_cast<std::size_t>(levelHalf)
                ? i - static_cast<std::size_t>(levelHalf)
                : 0;
            const std::size_t d = std::min(n, i + static_cast<std::size_t>(levelHalf) + 1);
            energyWindow.MoveTo(c, d);
            // The upper quartile of energy near the slot stands for key-down energy, noise
            // included; the noise is subtracted below.
            signalPct[i] = static_cast<float>(energyWindow.Quantile(0.75));
        }
    } else {
        // NaNs have no order to keep: select over copies.
        std::vector<float> window;
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(every)) {
            const std::size_t a
                = i > static_cast<std::size_t>(longHalf) ? i - static_cast<std::size_t>(longHalf) : 0;
            const std::size_t b = std::min(n, i + static_cast<std::size_t>(longHalf) + 1);
            window.clear();
            for (std::size_t j = a; j < b; j += 2)
                if (valid[j])
                    window.push_back(ev.noise[j]);
            // The mean of the middle two of four exponential values has median 0.744 and mean 0.837.
            noiseSmooth[i] = static_cast<float>(Quantile(window, 0.5) / 0.744);
            const std::size_t c
                = i > static_cast<std::size_t>(levelHalf) ? i - static_cast<std::size_t>(levelHalf) : 0;
            const std::size_t d = std::min(n, i + static_cast<std::size_t>(levelHalf) + 1);
            window.clear();
            for (std::size_t j = c; j < d; ++j)
                if (valid[j])
                    window.push_back(ev.energy[j]);
            signalPct[i] = static_cast<float>(Quantile(window, 0.75));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Linear fill between computed slots a and b; b stops at the last computed slot, so the
        // tail holds that slot's value. With every = 4 and n = 10, slot 5 lies a quarter of the
        // way from slot 4 to slot 8, and slot 9 copies slot 8.
        const std::size_t a = i / static_cast<std::size_t>(every) * static_cast<std::size_t>(every);
        const std::size_t b = std::min(a + static_cast<std::size_t>(every),
            (n - 1) / static_cast<std::size_t>(every) * static_cast<std::size_t>(every));
        const float f = b > a ? static_cast<float>(i - a) / static_cast<float>(b - a) : 0.0f;
        noiseSmooth[i] = noiseSmooth[a] + f * (noiseSmooth[b] - noiseSmooth[a]);
        signalPct[i] = signalPct[a] + f * (signalPct[b] - signalPct[a]);
    }
    double shortSum = 0;
    std::size_t shortCount = 0;
    // Running mean of raw noise over i - shortHalf .. i + shortHalf, clipped at both ends. It is
    // seeded with the first shortHalf slots, and each step adds the slot entering on the right and
    // drops the one leaving on the left.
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
        const double shortNoise
            = shortCount ? shortSum / static_cast<double>(shortCount) / 0.837 : 0;
        // The burst estimate wins only when its mean exceeds 1.6 times the long median.
        const double noise = std::max<double>(noiseSmooth[i], shortNoise / 1.6);
        ev.noise[i] = static_cast<float>(noise);
        // The floor keeps the signal above zero; at zero, SlotLlr would give every slot 0.
        ev.signal[i] = static_cast<float>(std::max(signalPct[i] - noise, 0.1 * noise));
        ev.llr[i] = valid[i] ? SlotLlr(ev.energy[i], ev.signal[i], noise) : 0.0f;
    }
}

} // namespace

// Re-estimates the key-down level per slot from the slots "reading" keys down. A Gaussian weight
// of sigma 5 slots, reaching 15 either side, averages energy minus noise there, and Levels' own
// estimate is blended in as half a slot. With no keyed slot in reach the result is signal[k]; one
// keyed slot at k itself gives (v + 0.5 signal) / 1.5. "llr" must hold as many slots as the
// evidence and is rewritten in place.
std::vector<double> FollowKeyDownLevel(
    const Evidence &ev, const RecordReading &reading, std::vector<float> &llr)
{
    const auto horizon = static_cast<int>(ev.energy.size());
    const std::vector<float> &energy = ev.energy, &noise = ev.noise, &signal = ev.signal;
    std::vector<double> level(static_cast<std::size_t>(horizon));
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
        // Floored at a tenth of the noise, as Levels does.
        level[uk] = std::max(s, 0.1 * static_cast<double>(noise[uk]));
        llr[uk] = SlotLlr(energy[uk], level[uk], noise[uk]);
    }
    return level;
}

} // namespace listening
