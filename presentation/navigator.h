#pragma once

#include <QWidget>

class QLineEdit;
class QScrollBar;

namespace decoding {
class FrameStore;
}

namespace presentation {

class ChannelPanel;
class ChannelSelection;

// The counter "#position / count" and, to its right, the scroll bar that picks the frame on show.
// The scroll bar takes the focus when clicked and steps with Left/Right, Page Up/Page Down (ten
// frames) and Home/End. The counter is as wide as "#100 / 100" needs, at least as designed; the
// widget grows to the left for it, so its right edge stays put.
class Navigator : public QWidget
{
    Q_OBJECT

public:
    Navigator(const decoding::FrameStore &store, ChannelPanel &panel, ChannelSelection &selection,
        QWidget *parent = nullptr);

    QScrollBar *HScroll1() const { return m_scroll; }
    QLineEdit *Text4() const { return m_counter; }

    // Brings the counter, the scroll bar's bound, the panel and the chart up to date after a
    // decode; the chart then shows the primary power supply voltage.
    void RefreshAfterDecode();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void HScroll1_Change(int position);
    void WriteCounter(int position);

    const decoding::FrameStore &m_store;
    ChannelPanel &m_panel;
    ChannelSelection &m_selection;
    QScrollBar *m_scroll = nullptr;
    QLineEdit *m_counter = nullptr;
};

} // namespace presentation
