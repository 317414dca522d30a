#pragma once

#include <QWidget>

class QLabel;

namespace presentation {
class WaterfallView;
}

namespace shell {

// "Recording": the waterfall of the recording heard last, or of the live input, with a line
// saying what it shows.
class RecordingWindow : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingWindow(QWidget *parent = nullptr);

    presentation::WaterfallView *View() const { return m_view; }
    QLabel *Caption() const { return m_caption; }

private:
    presentation::WaterfallView *m_view = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace shell
