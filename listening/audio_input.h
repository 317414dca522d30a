#pragma once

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
};

// Opens a sound file through libsndfile: WAV, FLAC, Ogg/Vorbis and the other formats it reads,
// at any sample rate and with any number of channels. A named pipe is read as it arrives (WAV
// and the other formats libsndfile streams). Throws AudioError with the reason ("No such file or
// directory", "Format not recognised", ...).
std::unique_ptr<AudioSource> OpenAudioFile(const std::string &path);

// Reads signed 16-bit little-endian mono samples from "fd" (standard input, a pipe, a file) at
// "sampleRate", as they arrive. The descriptor stays open. A read error throws AudioError; a
// final odd byte is dropped. Throws AudioError at once for a rate that is not positive.
std::unique_ptr<AudioSource> OpenRawPcm(int fd, double sampleRate);

} // namespace listening
