#pragma once

#include <QColor>
#include <QPalette>

class QFont;
class QString;
class QWidget;

// The program's look in one place: layout units, colours, fonts, and the few ways its windows
// are styled and placed.
namespace presentation {

// The window layout is drawn up in twips; 15 twips are one device-independent pixel, which Qt
// scales on high-DPI screens.
constexpr int Px(int twips)
{
    return twips / 15;
}

inline const QColor kFormGrey(240, 240, 240);
inline const QColor kCaptionGrey(128, 128, 128);
inline const QColor kWhite(255, 255, 255);

// The colour of satellite 1 to 6 (XW-2A to XW-2F, as channel 37 or the call sign's letter
// names it), the same in every chart, legend and waterfall, so a satellite is known by its
// colour across data sets. Taken from the Okabe-Ito palette, which people with any common
// colour-vision deficiency can still tell apart; red, the current-frame ring's colour, is left
// out. Any other number gets a neutral grey.
QColor SatelliteColor(int satellite);

// Maps the Windows fonts the layout names to metric-compatible free ones, so texts fit their
// boxes as designed. Call once before the first window is built.
void InstallFontSubstitutes();

// A font of "family" at "points" (8.25, 9, 12, 13.5 ...), bold if asked.
QFont LayoutFont(const QString &family, double points, bool bold = false);

// The font of labels, buttons and boxes: MS Sans Serif 8.25, bold if asked.
QFont DialogFont(bool bold = false);

// Sets one colour "role" of "widget"'s palette, keeping the others.
void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour);

// Places "window" in the centre of the screen it is on; nothing when it has no screen.
void CentreOnScreen(QWidget *window);

} // namespace presentation
