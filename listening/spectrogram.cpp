#include "listening/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace listening {
namespace {

// Planning is not thread-safe in FFTW by default, and a live stream and a recording may be heard
// on two threads at once, each planning its own transforms.
void MakePlanningThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

} // namespace

struct Spectrogram::State
{
    double sampleRate;
    SpectrogramOptions options;

    std::size_t fftSize; // samples per transform, a power of two
    std::size_t firstBin; // bin of row 0
    std::size_t rows;

    std::vector<float> window; // Hann, scaled so that a full-scale sine reads 0 dB
    float *input = nullptr; // fftwf_malloc'd, fftSize
    fftwf_complex *output = nullptr; // fftSize / 2 + 1
    fftwf_plan plan = nullptr;

    std::vector<float> history; // the last fftSize samples, a ring
    std::size_t historyAt = 0;

    // A transform every "hop" samples; "framesPerColumn" of them are averaged into a column.
    std::size_t hop;
    std::size_t framesPerColumn;
    std::size_t sinceFrame = 0;
    std::vector<float> sum; // power of the column being filled, per row
    std::size_t framesInColumn = 0;

    // Finished columns of power, "rows" values each, in a ring of maxColumns.
    std::vector<float> power;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t dropped = 0;

    std::uint64_t samplesFed = 0;
    std::uint64_t revision = 0;

    double ColumnSeconds() const
    {
        return static_cast<double>(hop * framesPerColumn) / sampleRate;
    }

    float *Column(std::size_t column)
    {
        return power.data() + ((first + column) % options.maxColumns) * rows;
    }

    void Transform();
    void FinishColumn();
    void HalveResolution();
};

void Spectrogram::State::Transform()
{
    // Oldest sample first: the ring starts at historyAt.
    for (std::size_t i = 0; i < fftSize; ++i)
        input[i] = history[(historyAt + i) % fftSize] * window[i];
    fftwf_execute(plan);
    for (std::size_t row = 0; row < rows; ++row) {
        const fftwf_complex &bin = output[firstBin + row];
        sum[row] += bin[0] * bin[0] + bin[1] * bin[1];
    }
    if (++framesInColumn == framesPerColumn)
        FinishColumn();
}

void Spectrogram::State::FinishColumn()
{
    if (count == options.maxColumns) {
        if (options.whenFull == SpectrogramOptions::WhenFull::DropOldest) {
            first = (first + 1) % options.maxColumns;
            --count;
            ++dropped;
        } else {
            HalveResolution();
        }
    }
    float *column = Column(count);
    for (std::size_t row = 0; row < rows; ++row)
        column[row] = sum[row] / static_cast<float>(framesInColumn);
    ++count;
    std::fill(sum.begin(), sum.end(), 0.0f);
    framesInColumn = 0;
    ++revision;
}

void Spectrogram::State::HalveResolution()
{
    // Only a recording halves, and it never drops, so its columns start at the ring's start.
    for (std::size_t pair = 0; pair < count / 2; ++pair) {
        const float *a = Column(2 * pair);
        const float *b = Column(2 * pair + 1);
        float *merged = Column(pair);
        for (std::size_t row = 0; row < rows; ++row)
            merged[row] = 0.5f * (a[row] + b[row]);
    }
    // An odd last column would stand for half a new one; it is given up.
    count /= 2;
    // Longer columns: transforms further apart until they just touch, then more of them per
    // column. Averaged over a long column, the samples a Hann window weighs lightly at its edges
    // cost nothing visible, and half the transforms of overlapping ones are saved.
    // The column being filled simply grows.
    if (2 * hop <= fftSize)
        hop *= 2;
    else
        framesPerColumn *= 2;
}

Spectrogram::Spectrogram(double sampleRate, SpectrogramOptions options)
    : m_state(std::make_unique<State>())
{
    if (!(sampleRate > 0) || options.maxColumns < 2 || !(options.binHz > 0)
        || !(options.columnSeconds > 0) || !(options.minHz < options.maxHz))
        throw std::invalid_argument("Spectrogram: bad sample rate or options");
    MakePlanningThreadSafe();
    State &s = *m_state;
    s.sampleRate = sampleRate;
    s.options = options;
    s.fftSize = std::max<std::size_t>(
        64, std::bit_ceil(static_cast<std::size_t>(std::ceil(sampleRate / options.binHz))));
    const double spacing = sampleRate / static_cast<double>(s.fftSize);
    const double top = std::min(options.maxHz, sampleRate / 2);
    s.firstBin = static_cast<std::size_t>(std::max(0.0, std::ceil(options.minHz / spacing)));
    const auto lastBin = std::min<std::size_t>(
        s.fftSize / 2, static_cast<std::size_t>(std::max(0.0, std::floor(top / spacing))));
    s.rows = lastBin >= s.firstBin ? lastBin - s.firstBin + 1 : 0;

    // A sine of amplitude 1 puts |X| = sum(w) / 2 into its bin; scale for that to read 1.
    s.window.resize(s.fftSize);
    double windowSum = 0;
    for (std::size_t i = 0; i < s.fftSize; ++i) {
        s.window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i)
                    / static_cast<double>(s.fftSize)));
        windowSum += s.window[i];
    }
    for (float &w : s.window)
        w = static_cast<float>(w * 2 / windowSum);

    s.input = static_cast<float *>(fftwf_malloc(sizeof(float) * s.fftSize));
    s.output = static_cast<fftwf_complex *>(
        fftwf_malloc(sizeof(fftwf_complex) * (s.fftSize / 2 + 1)));
    s.plan = fftwf_plan_dft_r2c_1d(
        static_cast<int>(s.fftSize), s.input, s.output, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    s.history.assign(s.fftSize, 0.0f);
    const auto columnSamples = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(options.columnSeconds * sampleRate)));
    s.hop = std::min(columnSamples, std::max<std::size_t>(1, s.fftSize / 2));
    s.framesPerColumn = std::max<std::size_t>(1, (columnSamples + s.hop / 2) / s.hop);
    s.sum.assign(s.rows, 0.0f);
    s.power.assign(options.maxColumns * s.rows, 0.0f);
}

Spectrogram::~Spectrogram()
{
    fftwf_destroy_plan(m_state->plan);
    fftwf_free(m_state->input);
    fftwf_free(m_state->output);
}

void Spectrogram::Feed(std::span<const float> mono)
{
    State &s = *m_state;
    s.samplesFed += mono.size();
    while (!mono.empty()) {
        const std::size_t take = std::min(mono.size(), s.hop - s.sinceFrame);
        for (std::size_t i = 0; i < take; ++i) {
            s.history[s.historyAt] = mono[i];
            s.historyAt = (s.historyAt + 1) % s.fftSize;
        }
        mono = mono.subspan(take);
        s.sinceFrame += take;
        if (s.sinceFrame == s.hop) {
            s.sinceFrame = 0;
            if (s.rows > 0)
                s.Transform();
        }
    }
}

std::size_t Spectrogram::Columns() const
{
    return m_state->count;
}

std::size_t Spectrogram::Rows() const
{
    return m_state->rows;
}

float Spectrogram::Db(std::size_t column, std::size_t row) const
{
    // A floor keeps digital silence finite: far below any 16-bit recording's noise.
    return 10 * std::log10(std::max(m_state->Column(column)[row], 1e-14f));
}

void Spectrogram::ColumnDb(std::size_t column, std::span<float> db) const
{
    const float *power = m_state->Column(column);
    for (std::size_t row = 0; row < m_state->rows && row < db.size(); ++row)
        db[row] = 10 * std::log10(std::max(power[row], 1e-14f));
}

double Spectrogram::ColumnSeconds() const
{
    return m_state->ColumnSeconds();
}

double Spectrogram::StartSeconds() const
{
    return static_cast<double>(m_state->dropped) * m_state->ColumnSeconds();
}

double Spectrogram::RowHz(std::size_t row) const
{
    return static_cast<double>(m_state->firstBin + row) * RowSpacingHz();
}

double Spectrogram::RowSpacingHz() const
{
    return m_state->sampleRate / static_cast<double>(m_state->fftSize);
}

double Spectrogram::SecondsFed() const
{
    return static_cast<double>(m_state->samplesFed) / m_state->sampleRate;
}

std::uint64_t Spectrogram::Revision() const
{
    return m_state->revision;
}

} // namespace listening
