#pragma once

#include "listening/heard_record.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Hears XW-2 telemetry records in audio: finds every keyed tone in the band, follows each, and
// reads each record with everything known about its layout. Streaming: feed blocks of any size, memory stays bounded.
namespace listening {

struct TonePoint
{
    double seconds;
    double hz;
};

struct ListenerOptions
{
    double minToneHz = 200, maxToneHz = 3000;
    double minWpm = 18, maxWpm = 26;
    int tones = 4; // keyed tones followed and read at once
};

class Listener
{
public:
    explicit Listener(double sampleRate, ListenerOptions options = {});
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Samples in [-1, 1], any block size.
    void Feed(std::span<const float> mono);
    // End of input: decode what is pending.
    void Finish();
    // Records completed since the last call, in order.
    std::vector<HeardRecord> TakeRecords();
    // Readings since the last call that passed as records but whose characters were too
    // uncertain to write as one (heldBack set), in order; and how many there were in all.
    std::vector<HeardRecord> TakeHeldBack();
    int HeldBack() const;
    // Tone points followed since the last call.
    std::vector<TonePoint> TakeToneTrack();
    // Why nothing was heard: "no tone found", "tone found near 712 Hz, but no record header", ...
    std::string Diagnosis() const;
    double SecondsFed() const;
    // Samples fed that were not finite numbers: each was heard as silence.
    std::uint64_t NonFiniteSamples() const;

private:
    struct State;
    struct Band;
    std::unique_ptr<Band> m_band;
};

} // namespace listening
