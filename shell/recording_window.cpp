/*
 * Lays out the Recording window: a waterfall view above a one-line caption, which starts out with
 * a hint about clicking a span.
 */
#include "shell/recording_window.h"

#include "presentation/waterfall_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace shell {

// Qt::Window makes it a separate top-level window even when it is given a parent.
RecordingWindow::RecordingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_view(new presentation::WaterfallView(this))
    , m_caption(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Recording"));
    setObjectName(QStringLiteral("Recording"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // Stretch 1 gives the view all spare height, while the caption keeps only its own.
    layout->addWidget(m_view, 1);
    layout->addWidget(m_caption);
    m_caption->setText(QStringLiteral("Click a record's span to show its frame."));
}

} // namespace shell
