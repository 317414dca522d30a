#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

class QIODevice;

namespace shell {

// Turns the bytes a sound input delivers into mono samples in [-1, 1]: every channel of a frame
// mixed into one, a frame cut between two reads kept for the next.
class SampleReader
{
public:
    explicit SampleReader(const QAudioFormat &format);

    // Everything "device" has ready now.
    std::vector<float> Read(QIODevice &device);

private:
    QAudioFormat m_format;
    QByteArray m_pending;
};

} // namespace shell
