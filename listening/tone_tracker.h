#pragma once

#include <deque>
#include <memory>
#include <span>
#include <vector>

// Finds a keyed tone in a spectrogram and follows it as Doppler moves it. A keyed tone is told
// from a steady carrier and from noise by its on/off modulation: its power in successive,
// non-overlapping frames is correlated, theirs is not.
namespace listening {

struct TrackStep
{
    double seconds; // working time
    double hz;
    bool locked; // a keyed tone was followed here
};

class ToneTracker
{
public:
    static constexpr double kStepSeconds = 0.25;
    // Steps this close to the newest one may still change when a tone is first found: the track
    // is then carried back to where the keying began.
    static constexpr double kSettleSeconds = 3.5;

    ToneTracker(double sampleRate, double minHz, double maxHz);
    ~ToneTracker();
    ToneTracker(const ToneTracker &) = delete;
    ToneTracker &operator=(const ToneTracker &) = delete;

    // Working-rate samples, in order.
    void Push(std::span<const float> samples);
    // Computes the steps the frames allow; "finishing" also those near the end of input.
    void Advance(bool finishing);
    // Computed steps not yet dropped, oldest first.
    const std::deque<TrackStep> &Steps() const { return m_steps; }
    // Steps up to this working time will not change any more.
    double SettledUntil(bool finishing) const;
    // Forgets steps before "seconds".
    void DropBefore(double seconds);
    // Strongest frequency a keyed tone was ever found on, 0 when none.
    double EverFoundHz() const { return m_everFoundHz; }

private:
    struct Frame
    {
        double seconds;
        std::vector<float> power; // bins m_firstBin ...
    };
    void ComputeFrame(const float *samples);
    double BinHz(double bin) const;
    bool Acquire(double seconds, double &hz);
    // One step of following: updates "hz" and "slope" from frames around "seconds"; false when
    // no keyed tone is there.
    bool Follow(double seconds, double &hz, double &slope, double searchHz);
    void CarryBack(double seconds);
    std::vector<const Frame *> FramesAround(double seconds, double halfWidth) const;

    struct Fft;
    std::unique_ptr<Fft> m_fft;
    double m_rate;
    int m_window, m_hop, m_size;
    int m_firstBin, m_bins;
    std::vector<float> m_hann;
    std::vector<float> m_pending; // samples not yet in a whole frame
    long long m_framesDone = 0;
    std::deque<Frame> m_frames;
    std::deque<TrackStep> m_steps;
    long long m_stepsDone = 0;
    bool m_locked = false;
    double m_hz = 0, m_slope = 0, m_lostSeconds = 0, m_lastAcquire = -1e9;
    double m_everFoundHz = 0, m_everFoundScore = 0;
};

} // namespace listening
