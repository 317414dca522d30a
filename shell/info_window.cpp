/*
 * Builds a fixed-size white information window with labels at fixed positions, a wrapped
 * disclaimer and a grey satellite picture painted at run time. Label positions go through Twips,
 * which passes each value through Px. ShowInfo makes one window per QPointer. The window deletes
 * itself on close, the pointer then reads null, and the next call builds a new one.
 */
#include "shell/info_window.h"

#include "presentation/look.h"

#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>

namespace shell {
namespace {

using presentation::DialogFont;
using presentation::LayoutFont;
using presentation::Px;
using presentation::SetColour;

QRect Twips(int left, int top, int width, int height)
{
    // Each of left, top, width and height goes through Px on its own.
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

const QString kVersion = QStringLiteral(VANTREL_VERSION);
const QString kVersionDate = QStringLiteral("02 Oct 2015");

// The ISC licence's disclaimer, in the variant where the author disclaims.
const QString kDisclaimer = QStringLiteral(
    "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO "
    "THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT "
    "SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR "
    "ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF "
    "CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE "
    "OR PERFORMANCE OF THIS SOFTWARE.");

// Every label gets the dialog font; callers replace it through the returned pointer where needed.
QLabel *AddLabel(QWidget *container, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, container);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(DialogFont());
    return label;
}

// Draws one face of the cube as the parallelogram "origin" + s·"across" + t·"down" (s, t in 0..1)
// covered with a 2 × 3 grid of solar cells.
void DrawPanelFace(QPainter &painter, QPointF origin, QPointF across, QPointF down, int shade)
{
    // at maps face coordinates to points, so at(1, 1) is the corner opposite origin.
    const auto at = [&](double s, double t) { return origin + s * across + t * down; };
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(QColor(shade, shade, shade));
    painter.drawPolygon(QPolygonF({ at(0, 0), at(1, 0), at(1, 1), at(0, 1) }));

    // Cell edges are 40 lighter and cells 50 darker than the face, so shade must stay between 50
    // and 215 to give valid grey values; the faces use 150 to 215.
    painter.setPen(QPen(QColor(shade + 40, shade + 40, shade + 40), 1));
    painter.setBrush(QColor(shade - 50, shade - 50, shade - 50));
    constexpr int kColumns = 2;
    constexpr int kRows = 3;
    constexpr double kMargin = 0.06;
    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) {
            // Each cell is inset by kMargin of its own size on every side: column 0 spans s from
            // 0.03 to 0.47, and row 0 spans t from 0.02 to about 0.313.
            const double s0 = (column + kMargin) / kColumns;
            const double s1 = (column + 1 - kMargin) / kColumns;
            const double t0 = (row + kMargin) / kRows;
            const double t1 = (row + 1 - kMargin) / kRows;
            painter.drawPolygon(QPolygonF({ at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1) }));
        }
    }
}

// A small cube-shaped satellite with solar cells on its faces and three whip antennas, in grey.
QPixmap SatellitePicture()
{
    QImage image(300, 263, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPointF frontTopLeft(70, 105);
    const QPointF across(115, 0);
    const QPointF down(0, 115);
    const QPointF depth(60, -48);

    // The antennas are drawn first, so the cube's faces cover their inner ends.
    painter.setPen(QPen(QColor(70, 70, 70), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(150, 80), QPointF(112, 12));
    painter.drawLine(QPointF(230, 70), QPointF(290, 28));
    painter.drawLine(frontTopLeft + down + QPointF(20, 0), QPointF(40, 255));

    // The top and right faces are painted before the front, whose edges then lie over theirs. The
    // top face starts at the back top-left corner and uses -depth as its down edge, so it ends on
    // the front face's top edge.
    DrawPanelFace(painter, frontTopLeft + depth, across, -depth, 215); // top
    DrawPanelFace(painter, frontTopLeft + across, depth, down, 150); // right side
    DrawPanelFace(painter, frontTopLeft, across, down, 185); // front

    // The camera lens in the middle of the front face.
    painter.setPen(QPen(QColor(30, 30, 30), 2));
    painter.setBrush(QColor(90, 90, 90));
    // The front face's centre is (70, 105) plus half of each 115 edge, which gives (127.5, 162.5).
    painter.drawEllipse(frontTopLeft + across / 2 + down / 2, 11, 11);
    painter.end();

    // Painted in colour on RGB32, then returned as 8-bit grayscale.
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_Grayscale8));
}

} // namespace

Info::Info()
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    presentation::InstallFontSubstitutes();
    setWindowTitle(QStringLiteral("Info"));
    // A fixed size keeps the absolute label positions below valid.
    setFixedSize(Px(8985), Px(5250));
    SetColour(this, QPalette::Window, presentation::kWhite);
    // Without autofill, the palette's white Window colour would not paint the background.
    setAutoFillBackground(true);

    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(Twips(4440, 0, 4500, 3945));
    image1->setPixmap(SatellitePicture());

    AddLabel(this, "Label1", QStringLiteral("Vantrel"), Twips(120, 120, 4215, 375))
        ->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), 13.5));
    AddLabel(
        this, "Label3", QStringLiteral("Made by the Vantrel project"), Twips(120, 600, 3255, 255));
    AddLabel(
        this, "Label10", QStringLiteral("Telemetry decoder for XW-2"), Twips(120, 840, 3255, 255));
    AddLabel(this, "Label8", QStringLiteral("2015"), Twips(120, 1080, 735, 255))
        ->setFont(DialogFont(true));

    auto *frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(Twips(120, 1440, 3375, 615));
    QLabel *label2 = AddLabel(frame1, "Label2",
        QStringLiteral("Version ") + kVersion + QStringLiteral("    (") + kVersionDate + u')',
        Twips(120, 240, 3135, 255));
    // Centred within the group box, whose own geometry places it.
    label2->setAlignment(Qt::AlignCenter);

    // Link look-alikes: blue and underlined, but clicking them does nothing.
    QFont linkFont = DialogFont();
    linkFont.setUnderline(true);
    AddLabel(this, "Label6", QStringLiteral("Homepage:"), Twips(120, 2280, 855, 255));
    QLabel *label4 = AddLabel(
        this, "Label4", QStringLiteral("vantrel.example.org"), Twips(1080, 2280, 1815, 255));
    AddLabel(this, "Label7", QStringLiteral("e-mail:"), Twips(120, 2520, 615, 255));
    QLabel *label5 = AddLabel(
        this, "Label5", QStringLiteral("vantrel@example.org"), Twips(1080, 2520, 1815, 255));
    // Both link labels get the underlined font and a blue WindowText through the palette.
    for (QLabel *link : { label4, label5 }) {
        link->setFont(linkFont);
        SetColour(link, QPalette::WindowText, QColor(0, 0, 255));
    }

    AddLabel(this, "Label9", QStringLiteral("XW-2A ... XW-2D"), Twips(120, 3240, 2415, 375))
        ->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), 13.5));

    // Six wrapped lines need 78 pixels, five more than the 1095 twips the label was drawn with:
    // it reaches down to the window's lower edge so the last line is not cut.
    QLabel *label11 = AddLabel(this, "Label11", kDisclaimer, Twips(120, 4080, 8895, 1170));
    label11->setFont(LayoutFont(QStringLiteral("Arial"), 8.25));
    // Wrapping with top alignment starts the first line at the label's top edge.
    label11->setWordWrap(true);
    label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetColour(label11, QPalette::WindowText, presentation::kCaptionGrey);
}

void Info::showEvent(QShowEvent *event)
{
    // Restoring from the task bar is spontaneous and keeps the place the user gave it.
    if (!event->spontaneous())
        presentation::CentreOnScreen(this);
    // The event goes on to QWidget after any centring.
    QWidget::showEvent(event);
}

void ShowInfo(QPointer<Info> &window)
{
    // A null pointer, either before the first call or after the last window closed, makes a new
    // window; WA_DeleteOnClose frees it on close, and the QPointer then reads null.
    if (!window) {
        window = new Info;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // For an existing window, show, raise and activate bring it to the front with focus.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace shell
