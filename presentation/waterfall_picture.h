#pragma once

#include <QImage>

#include <span>

namespace listening {
class Spectrogram;
}

namespace presentation {

// A spectrogram turned into colours, with what it takes to place it on a time and frequency
// axis. Made on any thread: it holds a QImage, which is shared cheaply and safely.
struct WaterfallPicture
{
    QImage image; // one pixel per column and row; the highest frequency is the top row
    double startSeconds = 0; // left edge of the image
    double columnSeconds = 0; // time one pixel column covers
    double lowHz = 0, highHz = 0; // bottom edge of the lowest row, top edge of the highest

    bool IsEmpty() const { return image.isNull(); }
    double EndSeconds() const { return startSeconds + columnSeconds * image.width(); }
};

// Colours "spectrogram": the median level (the noise of most cells) and below is darkest; levels
// from there to the loudest cells run through blue and yellow to white, so a weak tone stands out.
WaterfallPicture PaintWaterfall(const listening::Spectrogram &spectrogram);
// One picture of a recording heard in parts: "parts[i]" begins "starts[i]" seconds into it.
WaterfallPicture PaintWaterfall(
    std::span<const listening::Spectrogram *const> parts, std::span<const double> starts);

} // namespace presentation
