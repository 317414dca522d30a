#include "shell/paste_box.h"

#include <QDropEvent>

namespace shell {

PasteBox::PasteBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
