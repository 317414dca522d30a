#include "shell/paste_box.h"

#include "shell/line_marker.h"

#include <QDropEvent>
#include <QTextBlock>
#include <QToolTip>

namespace shell {

PasteBox::PasteBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    new LineMarker(document());
}

QString PasteBox::MarkAt(const QPoint &position) const
{
    const QTextBlock block = cursorForPosition(position).block();
    // Below the last line there is nothing to explain.
    if (!block.isValid()
        || !blockBoundingGeometry(block).translated(contentOffset()).contains(position))
        return {};
    return LineMarker::Why(block.text());
}

bool PasteBox::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString why = MarkAt(help->pos());
        if (!why.isEmpty()) {
            QToolTip::showText(help->globalPos(), why, viewport());
            return true;
        }
    }
    return QPlainTextEdit::viewportEvent(event);
}

QString PasteBox::CrLfText() const
{
    // A pasted CR LF keeps its CR before the line break; fold it so that LF and CR LF texts
    // give the same records. A lone CR stays, and keeps its line from being a record.
    QString text = toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void PasteBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (!document()->isEmpty())
        clear();
}

void PasteBox::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void PasteBox::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void PasteBox::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
}

} // namespace shell
