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

const volatile std::sig_atomic_t *g_interrupt = nullptr;

bool Interrupted()
{
    return g_interrupt != nullptr && *g_interrupt != 0;
}

std::string RateOutOfRange(double rate)
{
    char text[160];
    std::snprintf(text, sizeof text,
        "its header gives a sample rate of %g Hz; only %.0f to %.0f Hz can be heard", rate,
        kLowestRate, kHighestRate);
    return text;
}

// Whether an Ogg stream's last bytes stop inside a page: a cut. A stream that ends on a whole
// page is not called cut even without the last page's flag, as SatNOGS stations write them so.
bool OggEndsInsidePage(std::string_view tail)
{
    const std::size_t page = tail.rfind("OggS");
    if (page == std::string_view::npos)
        return false;
    const std::string_view rest = tail.substr(page);
    constexpr std::size_t kHeader = 27;
    if (rest.size() < kHeader)
        return true;
    const auto segments = static_cast<unsigned char>(rest[kHeader - 1]);
    if (rest.size() < kHeader + segments)
        return true;
    std::size_t size = kHeader + segments;
    for (std::size_t i = 0; i < segments; ++i)
        size += static_cast<unsigned char>(rest[kHeader + i]);
    return rest.size() < size;
}

bool OggEndsInsidePage(int fd, const SF_INFO &info)
{
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        return false;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 27)
        return false;
    const off_t size = status.st_size;
    const off_t from = std::max<off_t>(0, size - 65536);
    std::vector<char> tail(static_cast<std::size_t>(size - from));
    if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size()))
        return false;
    return OggEndsInsidePage(std::string_view(tail.data(), tail.size()));
}

// A FLAC stream through a pipe or FIFO, for libsndfile's virtual I/O: its decoder seeks back
// over what it has just read, which a pipe cannot do. The last kKeepBytes read are kept, so such
// seeks land in memory; memory stays bounded however long the stream.
class PipeReader
{
public:
    explicit PipeReader(int fd)
        : m_fd(fd)
    {
    }

    // At the end of an Ogg stream: whether it stops inside a page.
    bool OggEndsInsidePage() const
    {
        return m_ended && listening::OggEndsInsidePage(std::string_view(m_kept.data(), m_kept.size()));
    }

    static SF_VIRTUAL_IO Io()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [](void *) -> sf_count_t { return SF_COUNT_MAX; };
        io.seek = [](sf_count_t offset, int whence, void *self) {
            return static_cast<PipeReader *>(self)->Seek(offset, whence);
        };
        io.read = [](void *to, sf_count_t count, void *self) {
            return static_cast<PipeReader *>(self)->Read(static_cast<char *>(to), count);
        };
        io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.tell = [](void *self) { return static_cast<PipeReader *>(self)->m_position; };
        return io;
    }

private:
    static constexpr std::size_t kKeepBytes = std::size_t { 1 } << 20;

    sf_count_t End() const { return m_base + static_cast<sf_count_t>(m_kept.size()); }

    // Reads from the pipe until "position" is kept or the stream ends.
    void Fill(sf_count_t position)
    {
        char chunk[65536];
        while (!m_ended && End() < position) {
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR && !Interrupted())
                continue;
            if (got <= 0) {
                m_ended = true;
                break;
            }
            m_kept.insert(m_kept.end(), chunk, chunk + got);
            if (m_kept.size() > 2 * kKeepBytes) {
                const std::size_t drop = m_kept.size() - kKeepBytes;
                m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(drop));
                m_base += static_cast<sf_count_t>(drop);
            }
        }
    }

    sf_count_t Seek(sf_count_t offset, int whence)
    {
        const sf_count_t target = whence == SEEK_SET ? offset
            : whence == SEEK_CUR                     ? m_position + offset
                                                     : -1; // the end of a pipe is not known
        if (target < m_base)
            return -1;
        Fill(target);
        if (target > End())
            return -1;
        m_position = target;
        return m_position;
    }

    sf_count_t Read(char *to, sf_count_t count)
    {
        if (count <= 0 || m_position < m_base)
            return 0;
        Fill(m_position + std::min<sf_count_t>(count, 65536));
        const sf_count_t have = std::min(count, End() - m_position);
        if (have <= 0)
            return 0;
        std::memcpy(to, m_kept.data() + (m_position - m_base), static_cast<std::size_t>(have));
        m_position += have;
        return have;
    }

    int m_fd;
    std::vector<char> m_kept; // the stream from m_base on
    sf_count_t m_base = 0;
    sf_count_t m_position = 0;
    bool m_ended = false;
};

// The mark a pipe or FIFO starts with, looked at without taking it out of the pipe.
std::string PipeMark(int fd)
{
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC) != 0)
        return {};
    ssize_t got = -1;
    do
        got = ::tee(fd, copy[1], 4, 0);
    while (got < 0 && errno == EINTR && !Interrupted());
    char mark[4] {};
    const bool read = got == 4 && ::read(copy[0], mark, 4) == 4;
    ::close(copy[0]);
    ::close(copy[1]);
    return read ? std::string(mark, 4) : std::string();
}

// Frames read from libsndfile at a time when the file has more than one channel.
constexpr std::size_t kBlockFrames = 4096;
// ... but no more samples than this at a time: a header may claim a thousand channels.
constexpr std::size_t kBlockSamples = 65536;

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
    SoundFile(int fd, SNDFILE *file, const SF_INFO &info, std::unique_ptr<PipeReader> pipe = {})
        : m_pipe(std::move(pipe))
        , m_fd(fd)
        , m_file(file)
        , m_info(info)
        , m_known(info.seekable != 0 && info.frames > 0 && info.frames != SF_COUNT_MAX)
        // An MP3 header's length is an estimate from its bit rate, not a promise.
        , m_estimated((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
    {
        if (m_info.channels > 1)
            m_interleaved.resize(std::max(static_cast<std::size_t>(m_info.channels),
                std::min(kBlockFrames * static_cast<std::size_t>(m_info.channels), kBlockSamples)));
        // Tolerates a missing pad byte or a sloppy count of a few bytes in the header.
        constexpr std::uint64_t kSlackBytes = 8;
        m_cutShort = MissingBytes(m_file) > kSlackBytes || OggEndsInsidePage(fd, info);
        // Through a pipe, a header's length is all there is to go by; a streaming writer's
        // placeholder (about 2^31 bytes or more) is no length.
        m_announced = info.seekable == 0 && info.frames > 0 && info.frames != SF_COUNT_MAX
            && static_cast<double>(info.frames) * info.channels * 2 < 0x7FFFF000;
    }

    ~SoundFile() override
    {
        sf_close(m_file);
        ::close(m_fd);
    }

    double SampleRate() const override { return m_info.samplerate; }

    std::string DateTag() const override
    {
        const char *date = sf_get_string(m_file, SF_STR_DATE);
        return date != nullptr ? date : "";
    }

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
        const std::size_t frames = std::min(mono.size(), m_interleaved.size() / channels);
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

    bool IsOgg() const { return (m_info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG; }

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
        if ((m_known || m_announced) && !m_estimated && m_framesRead < m_info.frames)
            throw AudioError("damaged or cut short: it ends after " + Seconds(heard) + " of "
                + Seconds(static_cast<double>(m_info.frames) / rate));
        if (IsOgg() && (m_cutShort || (m_pipe && m_pipe->OggEndsInsidePage())))
            throw AudioError("cut short: it ends after " + Seconds(heard) + ", inside its stream");
        if (m_cutShort)
            throw AudioError("cut short: it ends after " + Seconds(heard)
                + ", before the end its header announces");
    }

    std::unique_ptr<PipeReader> m_pipe; // what libsndfile reads, for FLAC through a pipe
    int m_fd;
    SNDFILE *m_file;
    SF_INFO m_info;
    bool m_known; // m_info.frames is the length the file announces
    bool m_estimated; // ... but only as an estimate
    bool m_announced = false; // read through a pipe, with a length in its header
    bool m_cutShort = false;
    bool m_ended = false;
    sf_count_t m_framesRead = 0;
    std::vector<float> m_interleaved;
};

std::size_t BytesPerSample(RawEncoding encoding)
{
    switch (encoding) {
    case RawEncoding::S16:
        return 2;
    case RawEncoding::S32:
    case RawEncoding::F32:
        return 4;
    case RawEncoding::U8:
        break;
    }
    return 1;
}

float SampleAt(const unsigned char *bytes, RawEncoding encoding)
{
    switch (encoding) {
    case RawEncoding::S16:
        return static_cast<float>(
                   static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8)))
            / 32768.0f;
    case RawEncoding::S32:
        return static_cast<float>(
            static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0])
                | static_cast<std::uint32_t>(bytes[1]) << 8
                | static_cast<std::uint32_t>(bytes[2]) << 16
                | static_cast<std::uint32_t>(bytes[3]) << 24))
            / 2147483648.0);
    case RawEncoding::F32: {
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0])
            | static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[2]) << 16
            | static_cast<std::uint32_t>(bytes[3]) << 24;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value; // not finite or beyond [-1, 1]: the listener deals with it
    }
    case RawEncoding::U8:
        break;
    }
    return (static_cast<float>(bytes[0]) - 128.0f) / 128.0f;
}

class RawPcm final : public AudioSource
{
public:
    RawPcm(int fd, double sampleRate, RawEncoding encoding, int channels)
        : m_fd(fd)
        , m_sampleRate(sampleRate)
        , m_encoding(encoding)
        , m_frameBytes(BytesPerSample(encoding) * static_cast<std::size_t>(channels))
        , m_channels(static_cast<std::size_t>(channels))
    {
        struct stat status
        {
        };
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            const off_t position = ::lseek(fd, 0, SEEK_CUR);
            if (position >= 0 && position <= status.st_size)
                m_duration = static_cast<double>(
                                 static_cast<std::size_t>(status.st_size - position) / m_frameBytes)
                    / sampleRate;
        }
    }

    double SampleRate() const override { return m_sampleRate; }
    std::optional<double> DurationSeconds() const override { return m_duration; }

    std::size_t Read(std::span<float> mono) override
    {
        if (mono.empty())
            return 0;
        m_bytes.resize(std::max(m_bytes.size(), mono.size() * m_frameBytes));
        std::size_t have = m_held.size();
        std::copy(m_held.begin(), m_held.end(), m_bytes.begin());
        m_held.clear();
        // Whatever has arrived, but at least one whole frame unless the input ends.
        while (have < m_frameBytes) {
            const ssize_t got
                = ::read(m_fd, m_bytes.data() + have, mono.size() * m_frameBytes - have);
            if (got < 0) {
                if (errno == EINTR && !Interrupted())
                    continue;
                if (errno == EINTR)
                    return 0;
                throw AudioError(std::strerror(errno));
            }
            if (got == 0)
                return 0; // a final partial frame is no sample
            have += static_cast<std::size_t>(got);
        }
        const std::size_t frames = have / m_frameBytes;
        const std::size_t sampleBytes = m_frameBytes / m_channels;
        const float scale = 1.0f / static_cast<float>(m_channels);
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.data());
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < m_channels; ++c)
                sum += SampleAt(bytes + i * m_frameBytes + c * sampleBytes, m_encoding);
            mono[i] = m_channels == 1 ? sum : sum * scale;
        }
        m_held.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(frames * m_frameBytes),
            m_bytes.begin() + static_cast<std::ptrdiff_t>(have));
        return frames;
    }

private:
    int m_fd;
    double m_sampleRate;
    RawEncoding m_encoding;
    std::size_t m_frameBytes;
    std::size_t m_channels;
    std::optional<double> m_duration;
    std::vector<char> m_bytes;
    std::vector<char> m_held; // the start of a frame, for the next read
};

} // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string &path)
{
    // Opened here rather than by libsndfile, so that its errors are the system's own words.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AudioError(std::strerror(errno));
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw AudioError(std::strerror(EISDIR));
    }
    SF_INFO info {};
    std::unique_ptr<PipeReader> pipe;
    SNDFILE *file = nullptr;
    const std::string mark = S_ISFIFO(status.st_mode) ? PipeMark(fd) : std::string();
    if (mark == "fLaC" || mark == "OggS") {
        pipe = std::make_unique<PipeReader>(fd);
        SF_VIRTUAL_IO io = PipeReader::Io();
        file = sf_open_virtual(&io, SFM_READ, &info, pipe.get());
    } else {
        file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    }
    if (file == nullptr) {
        ::close(fd);
        throw AudioError(Reason(sf_strerror(nullptr)));
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        ::close(fd);
        throw AudioError("no sample rate or no channels in its header");
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        sf_close(file);
        ::close(fd);
        throw AudioError(RateOutOfRange(info.samplerate));
    }
    return std::make_unique<SoundFile>(fd, file, info, std::move(pipe));
}

std::unique_ptr<AudioSource> OpenRawPcm(
    int fd, double sampleRate, RawEncoding encoding, int channels)
{
    if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate))
        throw AudioError("sample rate must be from 2000 to 384000 samples per second");
    if (channels < 1 || channels > 64)
        throw AudioError("channels must be from 1 to 64");
    return std::make_unique<RawPcm>(fd, sampleRate, encoding, channels);
}

void SetInterruptFlag(const volatile std::sig_atomic_t *flag)
{
    g_interrupt = flag;
}

} // namespace listening
