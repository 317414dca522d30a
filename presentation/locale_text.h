#pragma once

#include <QLocale>
#include <QString>

class QFont;

namespace presentation {

// decoding::NumberText with the decimal separator of "locale".
QString NumberText(double number, const QLocale &locale = QLocale());

// Maps the Windows fonts the layout names to metric-compatible free ones, so texts fit their
// boxes as designed. Call once before the first window is built.
void InstallFontSubstitutes();

// A font of "family" at "points" (8.25, 9, 12, 13.5 ...), bold if asked.
QFont LayoutFont(const QString &family, double points, bool bold = false);

} // namespace presentation
