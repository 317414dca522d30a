/*
 * Builds the "Telemetry" group box from decoding::kChannels and keeps its three per-channel
 * control arrays indexed by channel number. The constructor creates a radio button, a read-only
 * line edit and a unit label for every channel, then either places them (the mode on a wide row of
 * its own, the rest in a three-column grid) or hides them. ShowFrame reads one frame from the
 * FrameStore and writes PanelText into the boxes. Highlight recolours the boxes and clears the
 * other buttons, and clicks leave as optionClicked(channel). PlaceSatelliteName runs on resize,
 * font and style changes so the satellite name stays below the border.
 */
#include "presentation/channel_panel.h"

#include "decoding/frame_decoder.h"
#include "presentation/locale_text.h"
#include "presentation/look.h"
#include "presentation/value_text.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace presentation {
namespace {

const QColor kLightYellow(255, 255, 192);
const QColor kUnitGrey(64, 64, 64);
const QColor kSatellitePurple(128, 0, 128);

} // namespace

ChannelPanel::ChannelPanel(const decoding::FrameStore &store, QWidget *parent)
    : QGroupBox(QStringLiteral("Telemetry"), parent)
    , m_store(store)
{
    const QFont dialogFont = DialogFont();
    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(Px(7440), Px(240), Px(3135), Px(255));
    m_label1->setFont(LayoutFont(QStringLiteral("MS Sans Serif"), 12, true));
    SetColour(m_label1, QPalette::WindowText, kSatellitePurple);

    // The mode has a wide row of its own; the other channels fill three columns in table order.
    int slot = 0;
    // "slot" advances only for channels placed in the grid, so the mode row and hidden channels
    // leave no gaps in it.
    for (const decoding::Channel &channel : decoding::kChannels) {
        const int c = channel.index;
        auto *option = new QRadioButton(QString::fromUtf8(channel.caption.data(),
                                            static_cast<qsizetype>(channel.caption.size())),
            this);
        auto *value = new QLineEdit(this);
        auto *unit = new QLabel(
            QString::fromUtf8(channel.unit.data(), static_cast<qsizetype>(channel.unit.size())),
            this);
        option->setObjectName(QStringLiteral("Option1_%1").arg(c));
        value->setObjectName(QStringLiteral("Text2_%1").arg(c));
        unit->setObjectName(QStringLiteral("Label3_%1").arg(c));
        for (QWidget *widget : { static_cast<QWidget *>(option), static_cast<QWidget *>(value),
                 static_cast<QWidget *>(unit) }) {
            widget->setFont(dialogFont);
            SetColour(widget, QPalette::Window, kFormGrey);
            SetColour(widget, QPalette::WindowText, Qt::black);
        }
        value->setReadOnly(true);
        SetColour(value, QPalette::Base, kFormGrey);
        SetColour(unit, QPalette::WindowText, kUnitGrey);

        // Units written "mW" are wider than the others and get a longer label.
        const int unitWidth = channel.unit == "mW" ? Px(375) : Px(255);
        if (channel.shown == decoding::Shown::Mode) {
            // Wide enough for the mode texts.
            option->setGeometry(Px(240), Px(360), Px(2415), Px(255));
            value->setGeometry(Px(2760), Px(360), Px(4215), Px(285));
            value->setFont(DialogFont(true));
            unit->setGeometry(Px(7080), Px(360), unitWidth, Px(255));
        } else if (channel.shown != decoding::Shown::Hidden) {
            // Example: the fifth grid channel has slot 4, so it goes in row 4 / 3 = 1 at Px(720 +
            // 240) = Px(960), column 4 % 3 = 1, with its option at Px(240 + 3600).
            const int top = Px(720 + 240 * (slot / 3));
            const int column = slot % 3;
            ++slot;
            option->setGeometry(Px(240 + 3600 * column), top, Px(2415), Px(255));
            value->setGeometry(Px(2760 + 3600 * column), top, Px(615), Px(285));
            unit->setGeometry(Px(3480 + 3600 * column), top, unitWidth, Px(255));
        } else {
            // Hidden channels still get controls in the arrays, so ShowFrame and Highlight can
            // write to them like any other.
            for (QWidget *widget : { static_cast<QWidget *>(option), static_cast<QWidget *>(value),
                     static_cast<QWidget *>(unit) })
                widget->hide();
        }
        // The channel index is captured by value, so each button reports its own channel.
        connect(option, &QRadioButton::clicked, this, [this, c] { emit optionClicked(c); });
        m_option1[Index(c)] = option;
        m_text2[Index(c)] = value;
        m_label3[Index(c)] = unit;
    }
    // The panel starts with the primary volt channel's button checked.
    m_option1[Index(decoding::kPrimaryVoltChannel)]->setChecked(true);
}

void ChannelPanel::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    // Runs after the base class has applied the new size, so the style's frame geometry is
    // current.
    PlaceSatelliteName();
}

void ChannelPanel::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    // Fonts and styles change where the group box draws its border line, so the name is placed
    // again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        PlaceSatelliteName();
}

void ChannelPanel::PlaceSatelliteName()
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // Some styles draw the border in the first line of the contents, others above them.
    const int border = std::max(
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this).top(),
        style()
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this)
            .top());
    const int top = Px(240);
    // The inset is how far the border, plus its line width and one pixel, reaches below the
    // label's top, and it is never negative. Example: with the label top at 10, the border at 12
    // and a line width of 1, the inset is 12 + 1 + 1 - 10 = 4.
    const int inset = std::max(0, border + option.lineWidth + 1 - top);
    m_label1->setContentsMargins(0, inset, 0, 0);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label grows by the inset so that one full line of text still fits below the border. It
    // never gets shorter than its designed height.
    const int height = std::max(Px(255), inset + m_label1->fontMetrics().height());
    m_label1->setGeometry(Px(7440), top, Px(3135), height);
}

void ChannelPanel::ShowFrame(int number)
{
    // The frame is looked up by number on every call. Nothing from an earlier frame is cached
    // here.
    const decoding::TelemetryFrame &frame = m_store.Frames(number);
    for (const decoding::Channel &channel : decoding::kChannels) {
        const double value = frame.value[Index(channel.index)];
        // PanelText turns modes, check results and switch states into words. For an unknown mode
        // it returns an empty text.
        const QString text = PanelText(channel, value);
        // An unknown mode leaves the previous mode text standing.
        if (channel.shown == decoding::Shown::Mode && text.isEmpty())
            continue;
        QLineEdit *box = m_text2[Index(channel.index)];
        box->setText(text);
        if (channel.shown == decoding::Shown::Mode) {
            // The longest mode texts overrun the box: show their start, and all of it on hover.
            box->setCursorPosition(0);
            box->setToolTip(text);
        }
        // The satellite channel's box gets its number like the others. Its name also goes to the
        // label above the grid.
        if (channel.shown == decoding::Shown::Satellite) {
            // An unknown satellite number leaves the previous name standing.
            const QString name = SatelliteName(value);
            if (!name.isEmpty())
                m_label1->setText(name);
        }
    }
}

void ChannelPanel::Highlight(int channel)
{
    // Every box is recoloured, hidden ones included, and only "channel" gets the highlight colour.
    for (int c = 0; c < decoding::kChannelCount; ++c)
        SetColour(m_text2[Index(c)], QPalette::Base, c == channel ? kLightYellow : kWhite);
    for (int c = 0; c < decoding::kChannelCount; ++c) {
        QRadioButton *option = m_option1[Index(c)];
        // The chosen channel's own button and the buttons already unchecked are skipped.
        if (c == channel || !option->isChecked())
            continue;
        // Exclusive buttons refuse to be unchecked directly.
        option->setAutoExclusive(false);
        // Auto-exclusivity is turned off just long enough to uncheck this button, then restored so
        // later clicks stay exclusive.
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

} // namespace presentation
