#include "presentation/navigator.h"

#include "decoding/frame_decoder.h"
#include "presentation/channel_panel.h"
#include "presentation/channel_selection.h"
#include "presentation/locale_text.h"
#include "presentation/look.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace presentation {

Navigator::Navigator(const decoding::FrameStore &store, ChannelPanel &panel,
    ChannelSelection &selection, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_panel(panel)
    , m_selection(selection)
    , m_scroll(new QScrollBar(Qt::Horizontal, this))
    , m_counter(new QLineEdit(this))
{
    m_counter->setFont(DialogFont());
    // "#100 / 100" must fit whole, "#" included; the designed box is a few pixels short of it
    // in the usual fonts. The box keeps its right edge and gains what it lacks on the left.
    constexpr int kLineEditMargins = 2 * 2 + 2; // QLineEdit's own margins and the cursor
    const int counterWidth = std::max(Px(735),
        m_counter->fontMetrics().horizontalAdvance(QStringLiteral("#100 / 100"))
            + kLineEditMargins);
    const int extra = counterWidth - Px(735);
    // Laid out as drawn: the counter at the left edge, the scroll bar 840 twips to its right.
    resize(extra + Px(840 + 1095), Px(375));
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setGeometry(extra + Px(840), 0, Px(1095), Px(375));
    // Clicking the scroll bar gives it the keys.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->installEventFilter(this);
    m_scroll->setToolTip(QStringLiteral(
        "Left/Right: one frame, Page Up/Page Down: ten frames, Home/End: first/last frame"));
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    // Only a completed move counts: while the thumb is dragged, panel and counter stay.
    m_scroll->setTracking(false);

    m_counter->setObjectName(QStringLiteral("Text4"));
    m_counter->setGeometry(0, 0, counterWidth, Px(285));
    m_counter->setFrame(false);
    SetColour(m_counter, QPalette::Base, kFormGrey);

    connect(m_scroll, &QScrollBar::valueChanged, this, &Navigator::HScroll1_Change);
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int position = m_scroll->value();
    int target = position;
    switch (key->key()) {
    case Qt::Key_Left:
        target = position - 1;
        break;
    case Qt::Key_Right:
        target = position + 1;
        break;
    case Qt::Key_PageUp:
        target = position - 10;
        break;
    case Qt::Key_PageDown:
        target = position + 10;
        break;
    case Qt::Key_Home:
        target = m_scroll->minimum();
        break;
    case Qt::Key_End:
        target = m_scroll->maximum();
        break;
    default:
        return false;
    }
    m_scroll->setValue(std::clamp(target, m_scroll->minimum(), m_scroll->maximum()));
    return true;
}

void Navigator::WriteCounter(int position)
{
    m_counter->setText(QLatin1Char('#') + NumberText(position) + QStringLiteral(" / ")
        + NumberText(m_store.FrameCount()));
}

void Navigator::HScroll1_Change(int position)
{
    WriteCounter(position);
    if (position > 0)
        m_panel.ShowFrame(position);
}

void Navigator::RefreshAfterDecode()
{
    m_scroll->setEnabled(true);
    WriteCounter(m_scroll->value());
    // Lowering the bound below the position moves it down and raises a position change.
    m_scroll->setRange(1, std::clamp<int>(m_store.FrameCount(), 1, decoding::kFrameCapacity));
    const int position = m_scroll->value();
    if (position <= 0)
        return;
    m_panel.ShowFrame(position);
    m_selection.Option1_Click(decoding::kPrimaryVoltChannel);
}

} // namespace presentation
