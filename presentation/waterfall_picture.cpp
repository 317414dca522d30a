/*
 * Turns spectrogram levels into an indexed-colour image, with the time and frequency placement
 * needed to draw it. Each column's dB values are copied into one flat buffer, column after column,
 * and SetBand records the band edges. Paint then picks a level range from a sample of the cells
 * and maps each cell to one of 256 palette entries. The several-part overload first lays its parts
 * side by side at one shared column width.
 */
#include "presentation/waterfall_picture.h"

#include "listening/spectrogram.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace presentation {
namespace {

// Each of the 256 entries is interpolated between the two stops around its position: entry 128, at
// about 0.502, ends the loop at s = 2 and mixes stops 0.3 and 0.55 with f of about 0.81.
QList<QRgb> Palette()
{
    // Dark navy through blue, cyan and yellow to white.
    struct Stop
    {
        double at;
        QColor colour;
    };
    const std::array<Stop, 5> stops { { { 0.0, QColor(8, 10, 40) }, { 0.3, QColor(20, 60, 170) },
        { 0.55, QColor(30, 190, 210) }, { 0.8, QColor(250, 220, 60) },
        { 1.0, QColor(255, 255, 255) } } };
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i) {
        const double at = i / 255.0;
        std::size_t s = 1;
        while (s + 1 < stops.size() && stops[s].at < at)
            ++s;
        const Stop &a = stops[s - 1];
        const Stop &b = stops[s];
        const double f = std::clamp((at - a.at) / (b.at - a.at), 0.0, 1.0);
        const auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
        palette << qRgb(mix(a.colour.red(), b.colour.red()), mix(a.colour.green(), b.colour.green()),
            mix(a.colour.blue(), b.colour.blue()));
    }
    return palette;
}

} // namespace

namespace {

// Colours "db" (columns x rows levels, column by column) into "picture".
void Paint(std::vector<float> db, std::size_t columns, std::size_t rows, WaterfallPicture &picture)
{
    if (columns == 0 || rows == 0)
        return;
    // Levels from a sample of the cells: the median is the noise, the top is near the loudest.
    std::vector<float> sample;
    // The stride keeps the sample near 20000 cells: a 1000000-cell picture reads every 50th cell,
    // and a smaller one reads every cell.
    const std::size_t stride = std::max<std::size_t>(1, db.size() / 20000);
    for (std::size_t i = 0; i < db.size(); i += stride)
        sample.push_back(db[i]);
    const auto at = [&sample](double fraction) {
        auto nth = sample.begin()
            + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(sample.size() - 1));
        std::nth_element(sample.begin(), nth, sample.end());
        return *nth;
    };
    const float floor = at(0.5);
    // A silent or toneless recording still gets a usable scale: at least 25 dB of range.
    const float top = std::max(at(0.999), floor + 25.0f);
    // With a floor of -90 dB and a top of -40 dB the scale is 5.1, so a -65 dB cell gets index
    // 127.
    const float scale = 255.0f / (top - floor);

    picture.image = QImage(static_cast<int>(columns), static_cast<int>(rows), QImage::Format_Indexed8);
    picture.image.setColorTable(Palette());
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 0 holds the lowest frequency, so rows are written from the bottom scan line upwards.
        uchar *line = picture.image.scanLine(static_cast<int>(rows - 1 - r));
        for (std::size_t c = 0; c < columns; ++c) {
            const float level = (db[c * rows + r] - floor) * scale;
            line[c] = static_cast<uchar>(std::clamp(level, 0.0f, 255.0f));
        }
    }
}

void SetBand(const listening::Spectrogram &spectrogram, WaterfallPicture &picture)
{
    const std::size_t rows = spectrogram.Rows();
    if (rows > 0) {
        // The band reaches half a row spacing past the outer row centres: centres of 300 and 3000
        // Hz with 10 Hz spacing give 295 to 3005 Hz.
        picture.lowHz = spectrogram.RowHz(0) - spectrogram.RowSpacingHz() / 2;
        picture.highHz = spectrogram.RowHz(rows - 1) + spectrogram.RowSpacingHz() / 2;
    }
}

} // namespace

WaterfallPicture PaintWaterfall(const listening::Spectrogram &spectrogram)
{
    WaterfallPicture picture;
    const std::size_t columns = spectrogram.Columns();
    const std::size_t rows = spectrogram.Rows();
    picture.startSeconds = spectrogram.StartSeconds();
    picture.columnSeconds = spectrogram.ColumnSeconds();
    SetBand(spectrogram, picture);
    std::vector<float> db(columns * rows);
    for (std::size_t c = 0; c < columns; ++c)
        spectrogram.ColumnDb(c, std::span<float>(db).subspan(c * rows, rows));
    Paint(std::move(db), columns, rows, picture);
    return picture;
}

WaterfallPicture PaintWaterfall(
    std::span<const listening::Spectrogram *const> parts, std::span<const double> starts)
{
    // A single part is painted as a whole spectrogram, at its own start time; starts is not read.
    if (parts.size() == 1)
        return PaintWaterfall(*parts.front());
    WaterfallPicture picture;
    if (parts.empty())
        return picture;
    // One scale of time for all: the coarsest part's; finer parts give every n-th column.
    double columnSeconds = 0;
    for (const listening::Spectrogram *part : parts)
        columnSeconds = std::max(columnSeconds, part->ColumnSeconds());
    const std::size_t rows = parts.front()->Rows();
    picture.startSeconds = starts.front();
    picture.columnSeconds = columnSeconds;
    SetBand(*parts.front(), picture);
    std::vector<float> db;
    std::size_t columns = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const listening::Spectrogram &part = *parts[p];
        // A part with another row count cannot share the buffer's layout and is left out.
        if (part.Rows() != rows)
            continue;
        // Each part begins where its own time begins, whatever the one before covered.
        const double from = starts[p] - picture.startSeconds;
        // The column where the part begins: with 0.2 s columns and a part starting 10 s after the
        // first, this is 50.
        const auto first = static_cast<std::size_t>(std::max(0.0, std::round(from / columnSeconds)));
        const double partSeconds = static_cast<double>(part.Columns()) * part.ColumnSeconds();
        const auto count = static_cast<std::size_t>(partSeconds / columnSeconds);
        if (first + count > columns) {
            // Columns that no part writes keep -200 dB.
            db.resize((first + count) * rows, -200.0f);
            columns = first + count;
        }
        for (std::size_t c = 0; c < count; ++c) {
            // A finer part is sampled: at 0.2 s per picture column and 0.1 s per part column,
            // column c reads source 2c, and min keeps the read inside the part.
            const auto source = std::min(part.Columns() - 1,
                static_cast<std::size_t>(static_cast<double>(c) * columnSeconds / part.ColumnSeconds()));
            part.ColumnDb(source, std::span<float>(db).subspan((first + c) * rows, rows));
        }
    }
    Paint(std::move(db), columns, rows, picture);
    return picture;
}

} // namespace presentation
