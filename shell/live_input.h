#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class QIODevice;

namespace shell {

// Turns the bytes a sound input delivers into mono samples in [-1, 1]: every channel of a frame
// mixed into one, a frame cut between two reads kept for the next.
class SampleReader
{
public:
    explicit SampleReader(const QAudioFormat &format);

    // What "device" has ready now, up to "maxFrames" frames; the rest stays in the device.
    std::vector<float> Read(QIODevice &device, std::size_t maxFrames = SIZE_MAX);

private:
    QAudioFormat m_format;
    QByteArray m_pending;
};

// Samples on their way from the sound input (the window's thread) to the listener (a worker):
// bounded, so a listener that falls behind costs the oldest audio, never memory, and a wait
// for samples ends within the time given, so the worker can always be told to stop.
class SampleRing
{
public:
    explicit SampleRing(std::size_t capacity);

    // Adds "samples"; when full, the oldest waiting samples make room. Ignored once closed.
    void Push(std::span<const float> samples);
    // Samples that fit before the oldest would be dropped.
    std::size_t Room() const;
    // Takes every waiting sample, waiting up to "wait" for one; empty at the timeout and once
    // closed and drained.
    std::vector<float> Take(std::chrono::milliseconds wait);
    // No more samples will come after "last", which is kept whole: a waiting Take returns at once.
    void Close(std::span<const float> last = {});
    bool Drained() const;
    // Samples dropped to make room.
    std::size_t Dropped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<float> m_buffer;
    std::size_t m_head = 0, m_size = 0;
    std::size_t m_dropped = 0;
    bool m_closed = false;
};

} // namespace shell
