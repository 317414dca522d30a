#pragma once

#include <deque>
#include <memory>
#include <span>
#include <vector>

// Finds keyed tones in a spectrogram and follows each as Doppler moves it. A keyed tone is told
// from a steady carrier and from noise by its on/off modulation: its power in successive,
// non-overlapping frames is correlated, theirs is not. Several tracks follow several tones at
// once, each kept clear of the others; a track that loses its tone is free for another.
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

    // Tracks closer than this follow the same tone: a 32 ms frame smears a tone over about
    // +-60 Hz, and a keyed tone's skirt is keyed too.
    static constexpr double kApartHz = 60;

    ToneTracker(double sampleRate, double minHz, double maxHz, int tracks = 1);
    ~ToneTracker();
    ToneTracker(const ToneTracker &) = delete;
    ToneTracker &operator=(const ToneTracker &) = delete;

    // Working-rate samples, in order.
    void Push(std::span<const float> samples);
    // Computes the steps the frames allow; "finishing" also those near the end of input.
    void Advance(bool finishing);
    int Tracks() const { return static_cast<int>(m_tracks.size()); }
    // Computed steps of a track not yet dropped, oldest first; all tracks step together.
    const std::deque<TrackStep> &Steps(int track = 0) const { return m_tracks[static_cast<std::size_t>(track)].steps; }
    // Steps up to this working time will not change any more.
    double SettledUntil(bool finishing) const;
    // Forgets a track's steps before "seconds".
    void DropBefore(double seconds, int track = 0);
    // Strongest frequency a keyed tone was ever found on, 0 when none.
    double EverFoundHz() const { return m_everFoundHz; }

private:
    struct Frame
    {
        double seconds;
        std::vector<float> power; // bins m_firstBin ...
    };
    struct Track
    {
        std::deque<TrackStep> steps;
        bool locked = false;
        double hz = 0, slope = 0, lostSeconds = 0, lastAcquire = -1e9;
    };
    void ComputeFrame(const float *samples);
    double BinHz(double bin) const;
    // Per bin, how keyed the band is around "seconds" (empty: too few frames) and its mean power.
    bool KeyingScores(double seconds, std::vector<float> &score, std::vector<float> &mean) const;
    // The strongest keyed tone clear of the other tracks.
    bool Acquire(const std::vector<float> &score, const std::vector<float> &mean, int track, double &hz);
    // One step of following: updates "hz" and "slope" from frames around "seconds"; false when
    // no keyed tone is there. Bins near the other tracks are not looked at.
    bool Follow(double seconds, double &hz, double &slope, double searchHz, int track) const;
    void CarryBack(double seconds, int track);
    // Whether "hz" is clear of every locked track but "track".
    bool Clear(double hz, int track) const;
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
    std::vector<Track> m_tracks;
    long long m_stepsDone = 0;
    double m_everFoundHz = 0, m_everFoundScore = 0;
};

} // namespace listening
