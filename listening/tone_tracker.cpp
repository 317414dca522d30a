#include "listening/tone_tracker.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace listening {
namespace {

// FFTW's planner is not thread-safe; its plans are.
std::mutex &PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr double kAcquireHalfSeconds = 3; // keying statistics over this much either side
constexpr double kFollowHalfSeconds = 1.5;
constexpr double kAcquireScore = 1.0; // frame-to-frame power covariance over the floor squared
constexpr double kHoldScore = 0.12;
// Keyed power two hops apart, about its straight line, correlates by about 0.3 even at -9 dB in
// 2,500 Hz; noise, or a carrier in it, to within about 0.05 over an acquisition window's frames.
// A tone followed already is held down to a lower correlation. (At 0.3 the tracker lost a tone
// drifting 300 Hz at -9 dB: 10 % of the records read instead of 65 %.)
constexpr double kAcquireCorrelation = 0.15;
constexpr double kHoldCorrelation = 0.08;
// A keyed tone's mean power over the median near it: at -12 dB in 2,500 Hz it is about 4.
constexpr double kPeakOverFloor = 1.5;
constexpr double kGiveUpSeconds = 12;
constexpr double kMaxSlopeHz = 80; // per second
// The slope followed so far counts as much as frames this far either side of a window's middle.
constexpr double kSlopePriorSeconds = 0.5;

float Quantile(std::vector<float> &values, double q)
{
    if (values.empty())
        return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Covariance of "power" two hops apart, and its variance, about its straight line.
void Detrended(const std::vector<float> &power, double &cov, double &var)
{
    // Less its straight line over the window: a noise floor that rises or falls over the window
    // correlates the power at every lag, keying only over a few dots.
    const std::size_t n = power.size();
    cov = var = 0;
    if (n < 4)
        return;
    const double middle = (static_cast<double>(n) - 1) / 2;
    double mean = 0, sxy = 0, sxx = 0;
    for (const float p : power)
        mean += p;
    mean /= static_cast<double>(n);
    for (std::size_t t = 0; t < n; ++t) {
        const double x = static_cast<double>(t) - middle;
        sxy += x * (power[t] - mean);
        sxx += x * x;
    }
    const double slope = sxy / sxx;
    auto residual = [&](std::size_t t) { return power[t] - mean - slope * (static_cast<double>(t) - middle); };
    for (std::size_t t = 0; t + 2 < n; ++t) {
        const double r = residual(t);
        cov += r * residual(t + 2);
        var += r * r;
    }
    cov /= static_cast<double>(n - 2);
    var /= static_cast<double>(n - 2);
}

} // namespace

struct ToneTracker::Fft
{
    float *in = nullptr;
    fftwf_complex *out = nullptr;
    fftwf_plan plan = nullptr;
    explicit Fft(int size)
    {
        in = fftwf_alloc_real(static_cast<std::size_t>(size));
        out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
        std::lock_guard lock(PlannerMutex());
        plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    }
    ~Fft()
    {
        {
            std::lock_guard lock(PlannerMutex());
            fftwf_destroy_plan(plan);
        }
        fftwf_free(in);
        fftwf_free(out);
    }
};

ToneTracker::ToneTracker(double sampleRate, double minHz, double maxHz, int tracks)
    : m_rate(sampleRate)
    , m_tracks(static_cast<std::size_t>(std::max(1, tracks)))
{
    // Frames about 32 ms long: shorter than a dot at 26 WPM, so keying shows frame to frame;
    // zero-padded twice for a finer peak.
    m_window = 1;
    while (m_window < sampleRate * 0.03)
        m_window *= 2;
    // A rate of a few hertz would make the hop zero and the band lie beyond the spectrum: the
    // callers refuse such rates, and the frame stays sane all the same.
    m_window = std::max(m_window, 8);
    m_hop = m_window / 2;
    m_size = 2 * m_window;
    m_fft = std::make_unique<Fft>(m_size);
    const double binHz = sampleRate / m_size;
    m_firstBin = std::clamp(static_cast<int>(std::floor(minHz / binHz)) - 2, 1, m_size / 2 - 1);
    const int lastBin = std::min(m_size / 2 - 1, static_cast<int>(std::ceil(maxHz / binHz)) + 2);
    m_bins = std::max(1, lastBin - m_firstBin + 1);
    m_hann.resize(static_cast<std::size_t>(m_window));
    for (int i = 0; i < m_window; ++i)
        m_hann[static_cast<std::size_t>(i)]
            = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / m_window));
    for (Track &t : m_tracks)
        t.hz = (minHz + maxHz) / 2;
}

ToneTracker::~ToneTracker() = default;

double ToneTracker::BinHz(double bin) const { return (bin + m_firstBin) * m_rate / m_size; }

void ToneTracker::Push(std::span<const float> samples)
{
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    while (m_pending.size() - used >= static_cast<std::size_t>(m_window)) {
        ComputeFrame(m_pending.data() + used);
        used += static_cast<std::size_t>(m_hop);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
}

void ToneTracker::ComputeFrame(const float *samples)
{
    for (int i = 0; i < m_window; ++i)
        m_fft->in[i] = samples[i] * m_hann[static_cast<std::size_t>(i)];
    std::fill(m_fft->in + m_window, m_fft->in + m_size, 0.0f);
    fftwf_execute(m_fft->plan);
    Frame frame;
    frame.seconds = (static_cast<double>(m_framesDone) * m_hop + m_window / 2.0) / m_rate;
    frame.power.resize(static_cast<std::size_t>(m_bins));
    for (int b = 0; b < m_bins; ++b) {
        const fftwf_complex &c = m_fft->out[b + m_firstBin];
        frame.power[static_cast<std::size_t>(b)] = c[0] * c[0] + c[1] * c[1];
    }
    m_frames.push_back(std::move(frame));
    ++m_framesDone;
}

std::vector<const ToneTracker::Frame *> ToneTracker::FramesAround(double seconds, double halfWidth) const
{
    std::vector<const Frame *> frames;
    for (const Frame &f : m_frames)
        if (f.seconds >= seconds - halfWidth && f.seconds <= seconds + halfWidth)
            frames.push_back(&f);
    return frames;
}

bool ToneTracker::KeyingScores(double seconds, std::vector<float> &score, std::vector<float> &mean) const
{
    const std::vector<const Frame *> frames = FramesAround(seconds, kAcquireHalfSeconds);
    if (frames.size() < 40)
        return false;
    const std::size_t n = frames.size();
    mean.assign(static_cast<std::size_t>(m_bins), 0.0f);
    for (const Frame *f : frames)
        for (int b = 0; b < m_bins; ++b)
            mean[static_cast<std::size_t>(b)] += f->power[static_cast<std::size_t>(b)];
    for (float &m : mean)
        m /= static_cast<float>(n);
    std::vector<float> sorted = mean;
    const float floor = Quantile(sorted, 0.5);
    if (floor <= 0)
        return false;
    // Frames two hops apart do not overlap: noise in them is independent.
    score.assign(static_cast<std::size_t>(m_bins), 0.0f);
    std::vector<float> column(n);
    for (int b = 0; b < m_bins; ++b) {
        const auto ub = static_cast<std::size_t>(b);
        for (std::size_t t = 0; t < n; ++t)
            column[t] = frames[t]->power[ub];
        double cov = 0, var = 0;
        Detrended(column, cov, var);
        // A strong carrier's power wobbles with the noise on it, and that alone can make a
        // large covariance; keying makes the power correlated as well, the wobble does not.
        const double correlation = var > 0 ? cov / var : 0;
        score[ub] = correlation < kAcquireCorrelation ? 0.0f : static_cast<float>(cov / (floor * floor));
    }
    return true;
}

bool ToneTracker::Clear(double hz, int track) const
{
    for (std::size_t k = 0; k < m_tracks.size(); ++k)
        if (static_cast<int>(k) != track && m_tracks[k].locked && std::abs(m_tracks[k].hz - hz) < kApartHz)
            return false;
    return true;
}

bool ToneTracker::Acquire(const std::vector<float> &score, const std::vector<float> &mean, int track, double &hz)
{
    // The best peak of the keying score clear of the other tracks. A peak, not just the best
    // bin: next to a strong tone the score only falls away from it.
    auto summed = [&score](int b) {
        return score[static_cast<std::size_t>(b - 1)] + score[static_cast<std::size_t>(b)] + score[static_cast<std::size_t>(b + 1)];
    };
    int best = -1;
    float bestScore = 0;
    for (int b = 2; b + 2 < m_bins; ++b) {
        const float s = summed(b);
        if (s > bestScore && s >= summed(b - 1) && s >= summed(b + 1) && Clear(BinHz(b), track)) {
            bestScore = s;
            best = b;
        }
    }
    if (best < 0 || bestScore < kAcquireScore)
        return false;
    // The strongest bin of the keyed tone's mean power near the best score.
    int peak = best;
    for (int b = std::max(0, best - 2); b <= std::min(m_bins - 1, best + 2); ++b)
        if (mean[static_cast<std::size_t>(b)] > mean[static_cast<std::size_t>(peak)])
            peak = b;
    double offset = 0;
    if (peak > 0 && peak + 1 < m_bins) {
        const double l = mean[static_cast<std::size_t>(peak - 1)], c = mean[static_cast<std::size_t>(peak)],
                     r = mean[static_cast<std::size_t>(peak + 1)];
        const double d = l - 2 * c + r;
        if (d < 0)
            offset = std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
    }
    hz = BinHz(peak + offset);
    if (!Clear(hz, track))
        return false;
    // A tone stands out of the noise around it. A receiver's AGC pumped by a strong signal's
    // keying moves the whole band's noise with it: keyed, but flat.
    const int around = static_cast<int>(300 / (m_rate / m_size));
    std::vector<float> local;
    for (int b = std::max(0, peak - around); b <= std::min(m_bins - 1, peak + around); ++b)
        local.push_back(mean[static_cast<std::size_t>(b)]);
    if (mean[static_cast<std::size_t>(peak)] < kPeakOverFloor * Quantile(local, 0.5))
        return false;
    if (bestScore > m_everFoundScore) {
        m_everFoundScore = bestScore;
        m_everFoundHz = hz;
    }
    return true;
}

bool ToneTracker::Follow(double seconds, double &hz, double &slope, double searchHz, int track) const
{
    const std::vector<const Frame *> frames = FramesAround(seconds, kFollowHalfSeconds);
    if (frames.size() < 10)
        return false;
    const double binHz = m_rate / m_size;
    const int lo = std::max(1, static_cast<int>(std::floor((hz - searchHz) / binHz)) - m_firstBin);
    const int hi = std::min(m_bins - 2, static_cast<int>(std::ceil((hz + searchHz) / binHz)) - m_firstBin);
    if (hi < lo)
        return false;
    const std::size_t n = frames.size();
    // Noise floor of the band, and per bin its steady part (a carrier's power never drops).
    std::vector<float> column(n), bandMeans;
    for (int b = 0; b < m_bins; b += 4) {
        double sum = 0;
        for (const Frame *f : frames)
            sum += f->power[static_cast<std::size_t>(b)];
        bandMeans.push_back(static_cast<float>(sum / static_cast<double>(n)));
    }
    const float floor = std::max(Quantile(bandMeans, 0.5), 1e-30f);
    std::vector<float> steady(static_cast<std::size_t>(hi - lo + 1));
    for (int b = lo; b <= hi; ++b) {
        for (std::size_t t = 0; t < n; ++t)
            column[t] = frames[t]->power[static_cast<std::size_t>(b)];
        steady[static_cast<std::size_t>(b - lo)] = Quantile(column, 0.2);
    }
    std::vector<double> ts, fs, ws;
    std::vector<float> peakPower(n);
    std::vector<int> peakBin(n);
    // Bins near another track are not this track's.
    std::vector<char> mine(static_cast<std::size_t>(hi - lo + 1), 1);
    bool shared = false;
    for (int b = lo; b <= hi; ++b)
        if (!Clear(BinHz(b), track)) {
            mine[static_cast<std::size_t>(b - lo)] = 0;
            shared = true;
        }
    for (std::size_t t = 0; t < n; ++t) {
        int peak = lo;
        float top = -1;
        for (int b = lo; b <= hi; ++b) {
            if (!mine[static_cast<std::size_t>(b - lo)])
                continue;
            const float p = frames[t]->power[static_cast<std::size_t>(b)] - steady[static_cast<std::size_t>(b - lo)];
            if (p > top) {
                top = p;
                peak = b;
            }
        }
        // A peak on the edge of what is searched is only a slope, often another tone's skirt.
        if (peak == lo || peak == hi
            || (shared && (!mine[static_cast<std::size_t>(peak - 1 - lo)] || !mine[static_cast<std::size_t>(peak + 1 - lo)])))
            top = 0;
        peakBin[t] = peak;
        peakPower[t] = top;
        const double w = top / floor - 4;
        if (w <= 0)
            continue;
        const auto &p = frames[t]->power;
        const double l = p[static_cast<std::size_t>(peak - 1)], c = p[static_cast<std::size_t>(peak)],
                     r = p[static_cast<std::size_t>(peak + 1)];
        const double d = l - 2 * c + r;
        const double offset = d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
        ts.push_back(frames[t]->seconds - seconds);
        fs.push_back(BinHz(peak + offset));
        ws.push_back(std::min(w, 50.0));
    }
    // The keyed tone's power rises and falls: correlated over two hops, unlike noise or carrier.
    double mean = 0;
    for (const float p : peakPower)
        mean += p;
    mean /= static_cast<double>(n);
    double cov = 0, var = 0;
    Detrended(peakPower, cov, var);
    const double keyed = cov / (static_cast<double>(floor) * floor);
    if (keyed < kHoldScore || !(cov > kHoldCorrelation * var) || ts.size() < 6)
        return false;
    // Weighted straight line through the frame peaks, refitted twice without the outliers.
    // The slope leans on the one followed so far: a window half in a pause holds too short a
    // stretch of tone to judge it, and a wrong slope carried over the pause loses the tone.
    const double prior = slope;
    double a = hz, s = slope;
    for (int pass = 0; pass < 3; ++pass) {
        double sw = 0, st = 0, sf = 0, stt = 0, stf = 0;
        for (std::size_t i = 0; i < ts.size(); ++i) {
            if (pass > 0 && std::abs(fs[i] - (a + s * ts[i])) > (pass == 1 ? 25 : 12))
                continue;
            sw += ws[i];
            st += ws[i] * ts[i];
            sf += ws[i] * fs[i];
            stt += ws[i] * ts[i] * ts[i];
            stf += ws[i] * ts[i] * fs[i];
        }
        if (sw < 5)
            return false;
        const double lean = kSlopePriorSeconds * kSlopePriorSeconds * sw;
        stt += lean;
        stf += lean * prior;
        const double det = sw * stt - st * st;
        s = std::clamp((sw * stf - st * sf) / det, -kMaxSlopeHz, kMaxSlopeHz);
        a = (sf - s * st) / sw;
    }
    // A line through a few noise peaks at one end of the window can put its middle anywhere.
    if (std::abs(a - hz) > searchHz)
        return false;
    hz = a;
    slope = s;
    return true;
}

void ToneTracker::Advance(bool finishing)
{
    if (m_frames.empty())
        return;
    const double lastFrame = m_frames.back().seconds;
    std::vector<float> score, mean;
    for (;;) {
        const double t = static_cast<double>(m_stepsDone) * kStepSeconds;
        if (t > lastFrame + (finishing ? kStepSeconds : -kAcquireHalfSeconds))
            break;
        ++m_stepsDone;
        bool scored = false, scorable = true;
        for (int k = 0; k < Tracks(); ++k) {
            Track &track = m_tracks[static_cast<std::size_t>(k)];
            if (!track.locked && t - track.lastAcquire >= 1.0) {
                track.lastAcquire = t;
                if (!scored && scorable) {
                    scorable = KeyingScores(t, score, mean);
                    scored = scorable;
                }
                double hz = 0;
                if (scored && Acquire(score, mean, k, hz)) {
                    track.locked = true;
                    track.hz = hz;
                    track.slope = 0;
                    track.lostSeconds = 0;
                    CarryBack(t, k);
                }
            }
            if (track.locked) {
                double hz = track.hz + track.slope * kStepSeconds, slope = track.slope;
                const double search = std::min(150.0, 40 + std::abs(track.slope) * 1.5 + track.lostSeconds * 10);
                if (Follow(t, hz, slope, search, k) && Clear(hz, k)) {
                    const bool regained = track.lostSeconds >= 1;
                    track.hz = hz;
                    // Doppler changes its rate slowly; a window half in a pause misjudges it.
                    track.slope = 0.8 * track.slope + 0.2 * slope;
                    track.lostSeconds = 0;
                    // The keying resumed (a record after the pause) before the tone was found
                    // again: carry the track back to where it began, as when first found.
                    if (regained)
                        CarryBack(t, k);
                } else {
                    // Doppler keeps its rate through the pause between records.
                    track.hz += track.slope * kStepSeconds;
                    track.slope *= 0.97;
                    track.lostSeconds += kStepSeconds;
                    // A lost track drifting onto another one's tone gives way to it.
                    if (track.lostSeconds > kGiveUpSeconds || !Clear(track.hz, k))
                        track.locked = false;
                }
            }
            track.steps.push_back({ t, track.hz, track.locked && track.lostSeconds == 0 });
        }
    }
    // Frames older than any window still to be computed are of no more use.
    const double keepFrom = static_cast<double>(m_stepsDone) * kStepSeconds - kSettleSeconds
        - kAcquireHalfSeconds - 1;
    while (!m_frames.empty() && m_frames.front().seconds < keepFrom)
        m_frames.pop_front();
}

void ToneTracker::CarryBack(double seconds, int k)
{
    // Follow the track back over the steps that are not settled yet.
    Track &track = m_tracks[static_cast<std::size_t>(k)];
    double backHz = track.hz, backSlope = 0;
    for (auto it = track.steps.rbegin(); it != track.steps.rend(); ++it) {
        // Steps where the tone was followed keep their frequency: a regained track only fills
        // the gap since it was lost.
        if (it->seconds < seconds - kSettleSeconds || it->locked)
            break;
        double tryHz = backHz - backSlope * kStepSeconds, trySlope = backSlope;
        if (Follow(it->seconds, tryHz, trySlope, 60, k)) {
            backHz = tryHz;
            backSlope = trySlope;
            it->locked = true;
        }
        it->hz = backHz;
    }
}

double ToneTracker::SettledUntil(bool finishing) const
{
    const std::deque<TrackStep> &steps = m_tracks.front().steps;
    if (steps.empty())
        return -1;
    return steps.back().seconds - (finishing ? 0 : kSettleSeconds);
}

void ToneTracker::DropBefore(double seconds, int track)
{
    std::deque<TrackStep> &steps = m_tracks[static_cast<std::size_t>(track)].steps;
    while (steps.size() > 2 && steps[1].seconds < seconds)
        steps.pop_front();
}

} // namespace listening
