#include "shell/status_line.h"

#include <QFontMetrics>

namespace shell {

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
}

void StatusLine::ShowMessage(const QString &text, const QString &path)
{
    ShowReport(text, path, false);
}

void StatusLine::ShowFailure(const QString &text, const QString &path)
{
    ShowReport(text, path, true);
}

void StatusLine::ShowReport(const QString &text, const QString &path, bool failure)
{
    if (failure != m_failure) {
        // The usual colour is whatever the window gave; the failure colour replaces it for a while.
        if (failure)
            m_usual = palette().color(QPalette::WindowText);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, failure ? kFailureRed : m_usual);
        setPalette(colours);
        m_failure = failure;
    }
    m_message = text;
    m_path = !path.isEmpty() && text.startsWith(path) ? path : QString();
    Fit();
}

QString StatusLine::Message() const
{
    // Text set by other hands is shown as it is.
    return text() == m_shown ? m_message : text();
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (text() == m_shown)
        Fit();
}

void StatusLine::Fit()
{
    setToolTip(m_message);
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    if (metrics.horizontalAdvance(m_message) <= width) {
        Show(m_message);
        return;
    }
    if (m_path.isEmpty()) {
        Show(metrics.elidedText(m_message, Qt::ElideMiddle, width));
        return;
    }
    // The path gives way first, down to a quarter of the line; an outcome longer than the rest
    // loses its end.
    // Advances of the pieces do not add up exactly to the advance of the whole (rounding of
    // fractional widths), so the path narrows until path and outcome fit together.
    const QString outcome = m_message.mid(m_path.size());
    const int outcomeWidth = metrics.horizontalAdvance(outcome);
    QString path;
    for (int pathWidth = std::max(width / 4, width - outcomeWidth);; --pathWidth) {
        path = metrics.elidedText(m_path, Qt::ElideMiddle, pathWidth);
        if (pathWidth <= width / 4 || metrics.horizontalAdvance(path + outcome) <= width)
            break;
    }
    if (metrics.horizontalAdvance(path + outcome) <= width)
        Show(path + outcome);
    else
        Show(path
            + metrics.elidedText(outcome, Qt::ElideRight, width - metrics.horizontalAdvance(path)));
}

void StatusLine::Show(const QString &shown)
{
    m_shown = shown;
    setText(shown);
}

} // namespace shell
