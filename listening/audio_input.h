#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// Audio in: sound files of any common kind and rate, or raw samples arriving on a pipe, both
// handed out as mono samples in [-1, 1] block by block, so a file and a live receiver feed the
// listener the same way.
namespace listening {

// The sample rates heard: a header or an option outside them is refused, not guessed at.
inline constexpr double kLowestRate = 2000;
inline constexpr double kHighestRate = 384000;

// A file or stream that cannot be read; what() is the reason, without the file's name.
class AudioError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AudioSource
{
public:
    virtual ~AudioSource();
    virtual double SampleRate() const = 0;
    // Fills the start of "mono" with the next samples, every channel mixed down into one; returns
    // how many, 0 at the end. A live source returns what has arrived (waiting for at least one
    // sample) rather than waiting to fill "mono". Throws AudioError when the input turns out to be
    // damaged or cut short, after the samples before the damage were handed out.
    virtual std::size_t Read(std::span<float> mono) = 0;
    // The length, when known before reading to the end (not for a pipe).
    virtual std::optional<double> DurationSeconds() const = 0;
    // The recording's date and time as its tags give it (libsndfile's date string), if any.
    virtual std::string DateTag() const { return {}; }
};

// Raw sample encodings receivers emit, all little-endian.
enum class RawEncoding { S16, S32, F32, U8 };

// A read waiting on a pipe returns, handing out what it has, once "*flag" is set (by a signal
// handler); the reads return on EINTR to look at it. Nothing by default.
void SetInterruptFlag(const volatile std::sig_atomic_t *flag);

// Opens a sound file through libsndfile: WAV, FLAC, Ogg/Vorbis and the other formats it reads,
// at a rate from kLowestRate to kHighestRate and with any number of channels. A named pipe is
// read as it arrives (WAV and the other formats libsndfile streams). Throws AudioError with the
// reason ("No such file or directory", "Format not recognised", a rate out of range, ...).
std::unique_ptr<AudioSource> OpenAudioFile(const std::string &path);

// Reads raw samples of "encoding" with "channels" interleaved channels from "fd" (standard input,
// a pipe, a file) at "sampleRate", as they arrive, mixed down to mono. The descriptor stays open.
// A read error throws AudioError; a final partial frame is dropped. Throws AudioError at once for
// a rate outside kLowestRate to kHighestRate or a channel count outside 1 to 64.
std::unique_ptr<AudioSource> OpenRawPcm(
    int fd, double sampleRate, RawEncoding encoding = RawEncoding::S16, int channels = 1);

} // namespace listening
