#pragma once

#include <QColor>

// The window layout is drawn up in twips; 15 twips are one device-independent pixel, which Qt
// scales on high-DPI screens.
namespace presentation {

constexpr int Px(int twips)
{
    return twips / 15;
}

inline const QColor kFormGrey(240, 240, 240);
inline const QColor kCaptionGrey(128, 128, 128);

} // namespace presentation
