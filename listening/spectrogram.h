#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A picture of a recording's spectrum over time, for the eye rather than the decoder: power per
// time column and frequency row, built block by block from mono samples. Its size stays bounded
// however long the input runs, so a whole pass and a live stream cost the same memory.
namespace listening {

struct SpectrogramOptions
{
    double minHz = 200, maxHz = 3000; // rows span this band (up to half the sample rate)
    double binHz = 12; // rows are at most this far apart
    double columnSeconds = 0.05; // time per column to begin with
    std::size_t maxColumns = 2048; // at least 2
    // What happens once "maxColumns" are filled: a recording keeps its whole length and halves
    // its time resolution; live audio keeps the latest stretch and drops the oldest column.
    enum class WhenFull { HalveResolution, DropOldest } whenFull = WhenFull::HalveResolution;
};

class Spectrogram
{
public:
    explicit Spectrogram(double sampleRate, SpectrogramOptions options = {});
    ~Spectrogram();
    Spectrogram(const Spectrogram &) = delete;
    Spectrogram &operator=(const Spectrogram &) = delete;

    // Samples in [-1, 1], any block size.
    void Feed(std::span<const float> mono);

    // Finished columns, oldest first; a column still filling is not counted.
    std::size_t Columns() const;
    // Frequency rows, lowest first.
    std::size_t Rows() const;
    // Level of one cell in dB, 0 dB being a full-scale sine.
    float Db(std::size_t column, std::size_t row) const;
    // Levels of one column, lowest row first, into "db" (Rows() long).
    void ColumnDb(std::size_t column, std::span<float> db) const;

    // Time one column covers now; it doubles each time a recording fills the columns.
    double ColumnSeconds() const;
    // Start of column 0 from the start of the input; above zero once live audio dropped columns.
    double StartSeconds() const;
    // Centre frequency of "row".
    double RowHz(std::size_t row) const;
    // Distance between rows.
    double RowSpacingHz() const;
    double SecondsFed() const;
    // Changes whenever a column is finished, merged or dropped, so a view can tell it is stale.
    std::uint64_t Revision() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace listening
