// The audio path on any bytes. The first byte picks the way in: a sound file of any format
// libsndfile reads (the bytes after it), or raw samples whose encoding, channel count and rate
// (any float, in range or not) come from the next bytes. What is heard is capped at 2,048
// samples, so that thousands of inputs run a second. Properties: a rate outside the
// range heard is refused with AudioError, never heard; the listener takes any samples (also
// ones that are not numbers) and every record it gives has a certainty in [0, 1] per character
// and a span that ends after it starts.

#include "fuzz/fuzz_check.h"
#include "listening/audio_input.h"
#include "listening/listener.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Samples heard per input: enough for the filters and the tone tracker to start at the lower
// rates, few enough for thousands of inputs a second.
constexpr std::size_t kMaxSamples = 2048;

// The bytes as a file in memory, named as /dev/fd/N.
class MemoryFile
{
public:
    MemoryFile(const std::uint8_t *data, std::size_t size)
        : m_fd(::memfd_create("audio", MFD_CLOEXEC))
    {
        for (std::size_t done = 0; m_fd >= 0 && done < size;) {
            const ssize_t wrote = ::write(m_fd, data + done, size - done);
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
        if (m_fd >= 0)
            ::lseek(m_fd, 0, SEEK_SET);
    }
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Fd() const { return m_fd; }
    std::string Path() const { return "/dev/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

void Hear(listening::AudioSource &source)
{
    const double rate = source.SampleRate();
    Require(rate >= listening::kLowestRate && rate <= listening::kHighestRate,
        "a source only opens at a rate that can be heard");
    listening::Listener listener(rate);
    const std::size_t cap = kMaxSamples;
    std::vector<float> block(4096);
    std::size_t heard = 0;
    try {
        while (heard < cap) {
            const std::size_t got
                = source.Read({ block.data(), std::min(block.size(), cap - heard) });
            if (got == 0)
                break;
            listener.Feed({ block.data(), got });
            heard += got;
        }
    } catch (const listening::AudioError &) {
        // Damage after some samples: what came before is still heard.
    }
    listener.Finish();
    for (const listening::HeardRecord &record : listener.TakeRecords()) {
        Require(record.certainty.size() == record.text.size(), "a certainty per character");
        for (const float c : record.certainty)
            Require(c >= 0 && c <= 1, "certainties in [0, 1]");
        Require(record.endSeconds > record.startSeconds, "a record ends after it starts");
    }
    Require(std::isfinite(listener.SecondsFed()), "a finite length heard");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    if (!raw) {
        const MemoryFile file(data + 1, size - 1);
        std::unique_ptr<listening::AudioSource> source;
        try {
            source = listening::OpenAudioFile(file.Path());
        } catch (const listening::AudioError &) {
            return 0;
        }
        Hear(*source);
        return 0;
    }
    if (size < 6)
        return 0;
    const auto encoding = static_cast<listening::RawEncoding>((data[0] >> 1) & 3);
    const int channels = 1 + ((data[0] >> 3) & 3);
    float rate = 0;
    std::memcpy(&rate, data + 1, sizeof rate);
    const MemoryFile file(data + 5, size - 5);
    std::unique_ptr<listening::AudioSource> source;
    try {
        source = listening::OpenRawPcm(file.Fd(), rate, encoding, channels);
    } catch (const listening::AudioError &) {
        Require(!(rate >= listening::kLowestRate && rate <= listening::kHighestRate),
            "a rate in range is taken");
        return 0;
    }
    Require(rate >= listening::kLowestRate && rate <= listening::kHighestRate,
        "a rate out of range is refused");
    Hear(*source);
    return 0;
}
