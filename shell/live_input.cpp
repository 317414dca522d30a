#include "shell/live_input.h"

#include <QIODevice>

namespace shell {

SampleReader::SampleReader(const QAudioFormat &format)
    : m_format(format)
{
}

std::vector<float> SampleReader::Read(QIODevice &device)
{
    m_pending += device.readAll();
    const int frameBytes = m_format.bytesPerFrame();
    const int sampleBytes = m_format.bytesPerSample();
    const int channels = m_format.channelCount();
    if (frameBytes <= 0 || channels <= 0)
        return {};
    const qsizetype frames = m_pending.size() / frameBytes;
    std::vector<float> mono(static_cast<std::size_t>(frames));
    const char *data = m_pending.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += m_format.normalizedSampleValue(data + f * frameBytes + c * sampleBytes);
        mono[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels);
    }
    m_pending.remove(0, frames * frameBytes);
    return mono;
}

} // namespace shell
