/*
 * Shared look helpers: a fixed colour per satellite number, font family substitutes, layout fonts,
 * setting one palette colour and centring a window on its screen.
 */
#include "presentation/look.h"

#include <QFont>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <array>

namespace presentation {

QColor SatelliteColor(int satellite)
{
    static const std::array<QColor, 6> kColours { {
        { 0, 114, 178 }, // XW-2A blue
        { 230, 159, 0 }, // XW-2B orange
        { 0, 158, 115 }, // XW-2C bluish green
        { 204, 121, 167 }, // XW-2D reddish purple
        { 86, 180, 233 }, // XW-2E sky blue
        { 0, 0, 0 }, // XW-2F black
    } };
    // Numbers outside 1 to 6, such as 0 or 7, get grey.
    if (satellite < 1 || satellite > static_cast<int>(kColours.size()))
        return QColor(128, 128, 128);
    return kColours[static_cast<std::size_t>(satellite - 1)];
}

void InstallFontSubstitutes()
{
    // These map the layout's font families to substitutes that font matching uses when a family is
    // not installed.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

QFont LayoutFont(const QString &family, double points, bool bold)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont DialogFont(bool bold)
{
    return LayoutFont(QStringLiteral("MS Sans Serif"), 8.25, bold);
}

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    // Copying the palette and setting one role keeps every other role as it was.
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void CentreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    // Without a screen the window stays where it is.
    if (!screen)
        return;
    // The frame geometry includes the title bar, so the whole window is centred on the screen's
    // available area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace presentation
