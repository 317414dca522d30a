/*
 * Serializes float samples by hand into a RIFF/WAVE byte stream: a 44-byte header of little-endian
 * fields written through two small lambdas, then one clamped 16-bit sample per value.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Writes "samples" in [-1, 1] as a 16-bit mono PCM WAV file; false when it cannot be written.
inline bool WriteWav(const std::string &path, const std::vector<float> &samples, std::uint32_t rate)
{
    std::ofstream file(path, std::ios::binary);
    const auto u32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&file](std::uint16_t v) {
        file.put(static_cast<char>(v & 0xFF));
        file.put(static_cast<char>(v >> 8));
    };
    // Two bytes per mono 16-bit sample; the RIFF size of 36 + bytes counts everything after its
    // own first 8 bytes.
    const auto bytes = static_cast<std::uint32_t>(2 * samples.size());
    file << "RIFF";
    u32(36 + bytes);
    file << "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Byte rate and block align follow from mono 16-bit: 2 bytes per frame, so 8000 Hz gives 16000
    // bytes per second.
    u32(rate * 2);
    u16(2);
    u16(16);
    file << "data";
    u32(bytes);
    // Scaling by 32767 and rounding maps 0.5 to 16384 and -1 to -32767; anything beyond [-1, 1] is
    // clamped rather than wrapped.
    for (float sample : samples)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(
            std::clamp(std::lround(sample * 32767.0f), -32768L, 32767L))));
    // Checked only here: any earlier failure, including a failed open, leaves the stream bad and
    // yields false.
    return static_cast<bool>(file.flush());
}

} // namespace bench
