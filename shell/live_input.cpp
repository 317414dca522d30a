/*
 * Turns the bytes a sound input delivers into mono float samples and hands them, through a bounded
 * ring guarded by one mutex, from the window's thread to a worker. SampleReader keeps the bytes of
 * a frame cut between reads for the next read. SampleRing's Push drops and counts the oldest
 * samples when full. Take waits with a timeout and empties the ring, and Close marks the end and
 * wakes every waiter. The worker stops once Drained is true.
 */
#include "shell/live_input.h"

#include <QIODevice>

#include <algorithm>

namespace shell {

SampleReader::SampleReader(const QAudioFormat &format)
    : m_format(format)
{
}

std::vector<float> SampleReader::Read(QIODevice &device, std::size_t maxFrames)
{
    const int frameBytes = m_format.bytesPerFrame();
    const int sampleBytes = m_format.bytesPerSample();
    const int channels = m_format.channelCount();
    if (frameBytes <= 0 || channels <= 0)
        return {};
    // The cap keeps the frame count times the frame size in range even for the SIZE_MAX default.
    // Bytes already pending count towards the limit: with 4-byte frames, 100 frames wanted and 6
    // bytes pending, 394 bytes are read.
    const auto wanted = static_cast<qint64>(std::min<std::size_t>(maxFrames, INT32_MAX / 8)) * frameBytes
        - m_pending.size();
    if (wanted > 0)
        m_pending += device.read(wanted);
    const qsizetype frames = m_pending.size() / frameBytes;
    std::vector<float> mono(static_cast<std::size_t>(frames));
    const char *data = m_pending.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += m_format.normalizedSampleValue(data + f * frameBytes + c * sampleBytes);
        mono[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels);
    }
    // Only whole frames go, so the bytes of a cut frame stay at the front for the next Read.
    m_pending.remove(0, frames * frameBytes);
    return mono;
}

SampleRing::SampleRing(std::size_t capacity)
    : m_buffer(std::max<std::size_t>(1, capacity))
{
}

void SampleRing::Push(std::span<const float> samples)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        const std::size_t capacity = m_buffer.size();
        // A batch longer than the ring keeps only its newest samples, and the rest count as
        // dropped.
        if (samples.size() > capacity) {
            m_dropped += samples.size() - capacity;
            samples = samples.last(capacity);
        }
        // With capacity 8, 6 waiting and 5 arriving, overflow is 3: the head moves past the 3
        // oldest and they count as dropped.
        const std::size_t overflow = m_size + samples.size() > capacity ? m_size + samples.size() - capacity : 0;
        m_head = (m_head + overflow) % capacity;
        m_size -= overflow;
        m_dropped += overflow;
        std::size_t at = (m_head + m_size) % capacity;
        for (const float sample : samples) {
            m_buffer[at] = sample;
            at = at + 1 == capacity ? 0 : at + 1;
        }
        m_size += samples.size();
    }
    // Notified after the lock is released, so the woken worker does not block on it at once.
    m_ready.notify_one();
}

std::size_t SampleRing::Room() const
{
    const std::lock_guard lock(m_mutex);
    return m_buffer.size() - m_size;
}

std::vector<float> SampleRing::Take(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // At the timeout the size is still 0 and an empty vector comes back; once closed, whatever
    // remains is taken without waiting.
    m_ready.wait_for(lock, wait, [this] { return m_size > 0 || m_closed; });
    std::vector<float> samples(m_size);
    const std::size_t capacity = m_buffer.size();
    for (std::size_t i = 0; i < m_size; ++i)
        samples[i] = m_buffer[(m_head + i) % capacity];
    m_head = (m_head + m_size) % capacity;
    m_size = 0;
    return samples;
}

void SampleRing::Close(std::span<const float> last)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_closed && !last.empty()) {
            // The last samples are kept even beyond capacity: the buffer is rebuilt in order from
            // index 0 and grown if needed, and since Push is ignored once closed, the larger size
            // does no harm.
            std::vector<float> all(m_size + last.size());
            for (std::size_t i = 0; i < m_size; ++i)
                all[i] = m_buffer[(m_head + i) % m_buffer.size()];
            std::copy(last.begin(), last.end(), all.begin() + static_cast<std::ptrdiff_t>(m_size));
            m_size = all.size();
            m_head = 0;
            if (all.size() < m_buffer.size())
                all.resize(m_buffer.size());
            m_buffer = std::move(all);
        }
        m_closed = true;
    }
    m_ready.notify_all();
}

bool SampleRing::Drained() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed && m_size == 0;
}

std::size_t SampleRing::Dropped() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

} // namespace shell
