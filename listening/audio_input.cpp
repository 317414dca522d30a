#include "listening/audio_input.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace listening {

AudioSource::~AudioSource() = default;

namespace {

// Frames read from libsndfile at a time when the file has more than one channel.
constexpr std::size_t kBlockFrames = 4096;

// libsndfile's messages end in a full stop; ours follow a file name and a colon.
std::string Reason(const char *message)
{
    std::string reason = message != nullptr ? message : "unknown error";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::uint64_t ParseCount(std::string_view text)
{
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// How many bytes of audio data the header of a WAV, AIFF, W64 or similar file announces beyond
// those the file holds. libsndfile reads what there is of such a file without an error; only
// its header log tells, in lines such as "data : 32000 (should be 19956)".
std::uint64_t MissingBytes(SNDFILE *file)
{
    std::vector<char> log(1 << 14);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string_view text(log.data());
    constexpr std::string_view kShouldBe = " (should be ";
    std::uint64_t missing = 0;
    for (std::size_t at = text.find(kShouldBe); at != std::string_view::npos;
         at = text.find(kShouldBe, at + 1)) {
        const std::size_t lineStart = text.rfind('\n', at) + 1; // npos + 1 is 0
        const std::string_view line = text.substr(lineStart, at - lineStart);
        const std::size_t colon = line.rfind(": ");
        if (colon == std::string_view::npos)
            continue;
        const std::uint64_t announced = ParseCount(line.substr(colon + 2));
        const std::uint64_t present = ParseCount(text.substr(at + kShouldBe.size()));
        // A writer that streams cannot go back to fill in the length: it leaves a large
        // placeholder in the 32-bit field (0x7FFFF000, 0xFFFFFFFF, ...). Such a file is whole.
        const bool placeholder = announced >= 0x7FFFF000u && announced <= 0xFFFFFFFFu;
        if (announced > present && !placeholder)
            missing = std::max(missing, announced - present);
    }
    return missing;
}

class SoundFile final : public AudioSource
{
public:
    // Takes "file" and the descriptor "fd" it reads.
    SoundFile(int fd, SNDFILE *file, const SF_INFO &info)
        : m_fd(fd)
        , m_file(file)
        , m_info(info)
        , m_known(info.seekable != 0 && info.frames > 0 && info.frames != SF_COUNT_MAX)
    {
        if (m_info.channels > 1)
            m_interleaved.resize(kBlockFrames * static_cast<std::size_t>(m_info.channels));
        // Tolerates a missing pad byte or a sloppy count of a few bytes in the header.
        constexpr std::uint64_t kSlackBytes = 8;
        m_cutShort = MissingBytes(m_file) > kSlackBytes;
    }

    ~SoundFile() override
    {
        sf_close(m_file);
        ::close(m_fd);
    }

    double SampleRate() const override { return m_info.samplerate; }

    std::optional<double> DurationSeconds() const override
    {
        if (!m_known)
            return std::nullopt;
        return static_cast<double>(m_info.frames) / m_info.samplerate;
    }

    std::size_t Read(std::span<float> mono) override
    {
        if (mono.empty() || m_ended)
            return 0;
        const std::size_t got = m_info.channels == 1 ? ReadMono(mono) : ReadMixed(mono);
        m_framesRead += static_cast<sf_count_t>(got);
        if (got == 0) {
            m_ended = true;
            CheckEnd();
        }
        return got;
    }

private:
    std::size_t ReadMono(std::span<float> mono)
    {
        return static_cast<std::size_t>(
            sf_readf_float(m_file, mono.data(), static_cast<sf_count_t>(mono.size())));
    }

    std::size_t ReadMixed(std::span<float> mono)
    {
        const auto channels = static_cast<std::size_t>(m_info.channels);
        const std::size_t frames = std::min(mono.size(), kBlockFrames);
        const auto got = static_cast<std::size_t>(
            sf_readf_float(m_file, m_interleaved.data(), static_cast<sf_count_t>(frames)));
        const float scale = 1.0f / static_cast<float>(channels);
        for (std::size_t i = 0; i < got; ++i) {
            const float *frame = m_interleaved.data() + i * channels;
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += frame[c];
            mono[i] = sum * scale;
        }
        return got;
    }

    // At the end of the data: was it the end the file announced?
    void CheckEnd() const
    {
        const double rate = m_info.samplerate;
        const double heard = static_cast<double>(m_framesRead) / rate;
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            std::string reason = Reason(sf_strerror(m_file));
            constexpr std::string_view kError = "Error : ";
            if (reason.starts_with(kError))
                reason.erase(0, kError.size());
            throw AudioError("damaged after " + Seconds(heard) + ": " + reason);
        }
        // A compressed stream (FLAC) announces its length; libsndfile stops early at damage.
        if (m_known && m_framesRead < m_info.frames)
            throw AudioError("damaged or cut short: it ends after " + Seconds(heard) + " of "
                + Seconds(static_cast<double>(m_info.frames) / rate));
        if (m_cutShort)
            throw AudioError(
                "cut short: it ends after " + Seconds(heard) + ", before the end its header announces");
    }

    int m_fd;
    SNDFILE *m_file;
    SF_INFO m_info;
    bool m_known; // m_info.frames is the length the file announces
    bool m_cutShort = false;
    bool m_ended = false;
    sf_count_t m_framesRead = 0;
    std::vector<float> m_interleaved;
};

class RawPcm final : public AudioSource
{
public:
    RawPcm(int fd, double sampleRate)
        : m_fd(fd)
        , m_sampleRate(sampleRate)
    {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            const off_t position = ::lseek(fd, 0, SEEK_CUR);
            if (position >= 0 && position <= status.st_size)
                m_duration = static_cast<double>((status.st_size - position) / 2) / sampleRate;
        }
    }

    double SampleRate() const override { return m_sampleRate; }
    std::optional<double> DurationSeconds() const override { return m_duration; }

    std::size_t Read(std::span<float> mono) override
    {
        if (mono.empty())
            return 0;
        m_bytes.resize(std::max(m_bytes.size(), mono.size() * 2));
        std::size_t have = m_heldByte ? 1 : 0;
        if (m_heldByte)
            m_bytes[0] = *m_heldByte;
        m_heldByte.reset();
        // Whatever has arrived, but at least one whole sample unless the input ends.
        while (have < 2) {
            const ssize_t got = ::read(m_fd, m_bytes.data() + have, mono.size() * 2 - have);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw AudioError(std::strerror(errno));
            }
            if (got == 0)
                return 0; // a lone final byte is not a sample
            have += static_cast<std::size_t>(got);
        }
        const std::size_t samples = have / 2;
        for (std::size_t i = 0; i < samples; ++i) {
            const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(m_bytes[2 * i]));
            const auto high
                = static_cast<std::uint16_t>(static_cast<unsigned char>(m_bytes[2 * i + 1]));
            const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
            mono[i] = static_cast<float>(value) / 32768.0f;
        }
        if (have % 2 != 0)
            m_heldByte = m_bytes[have - 1];
        return samples;
    }

private:
    int m_fd;
    double m_sampleRate;
    std::optional<double> m_duration;
    std::vector<char> m_bytes;
    std::optional<char> m_heldByte;
};

} // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string &path)
{
    // Opened here rather than by libsndfile, so that its errors are the system's own words.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AudioError(std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw AudioError(std::strerror(EISDIR));
    }
    SF_INFO info {};
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        ::close(fd);
        throw AudioError(Reason(sf_strerror(nullptr)));
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        ::close(fd);
        throw AudioError("no sample rate or no channels in its header");
    }
    return std::make_unique<SoundFile>(fd, file, info);
}

std::unique_ptr<AudioSource> OpenRawPcm(int fd, double sampleRate)
{
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        throw AudioError("sample rate must be a positive number of samples per second");
    return std::make_unique<RawPcm>(fd, sampleRate);
}

} // namespace listening
