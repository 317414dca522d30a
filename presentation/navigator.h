#pragma once

#include <QObject>

class QLineEdit;
class QScrollBar;
class QWidget;

namespace decoding {
class FrameStore;
}

namespace presentation {

class ChannelPanel;
class ChannelSelection;

// The scroll bar that picks the frame on show, and its counter "#position / count".
class Navigator : public QObject
{
    Q_OBJECT

public:
    // Creates the scroll bar and the counter as children of "window".
    Navigator(const decoding::FrameStore &store, ChannelPanel &panel, ChannelSelection &selection,
        QWidget *window);

    QScrollBar *HScroll1() const { return m_scroll; }
    QLineEdit *Text4() const { return m_counter; }

    // Brings the counter, the scroll bar's bound, the panel and the chart up to date after a
    // decode; the chart then shows channel 2.
    void RefreshAfterDecode();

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
