#include "shell/paste_box.h"

#include "decoding/line_report.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace shell {
namespace {

// Translucent, so they read on the light grey of the window and on a dark theme alike.
const QColor kNotRecordTint(230, 60, 60, 60);
const QColor kUnreadableTint(230, 170, 0, 50);
// Heard characters: the less certain, the stronger the tint.
QColor UncertainTint(float certainty)
{
    return QColor(60, 110, 240, 50 + static_cast<int>(70 * (1 - std::clamp(certainty, 0.0f, 1.0f))));
}

decoding::LineReport Examine(const QTextBlock &block)
{
    return decoding::ExamineLine(block.text().toStdString());
}

} // namespace

PasteBox::PasteBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A tab typed into a record would silently make it a non-record.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &PasteBox::MarkVisibleLines);
    connect(this, &QPlainTextEdit::updateRequest, this, &PasteBox::FollowView);
}

void PasteBox::AddMenuAction(QAction *action)
{
    m_menuActions << action;
}

void PasteBox::insertFromMimeData(const QMimeData *source)
{
    QPlainTextEdit::insertFromMimeData(source);
    emit pasted();
}

void PasteBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Items that cannot be used say why.
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    for (QAction *action : std::as_const(m_menuActions)) {
        if (action)
            menu->addAction(action);
    }
    menu->popup(event->globalPos());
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

QString PasteBox::MarkAt(const QPoint &position) const
{
    for (const HeardMark &mark : m_heard) {
        if (!mark.Holds())
            continue;
        const QRect left = cursorRect(mark.start);
        const QRect right = cursorRect(mark.end);
        if (left.top() == right.top() && position.x() >= left.left()
            && position.x() < right.left() && position.y() >= left.top()
            && position.y() <= left.bottom())
            return CertaintyText(mark.certainty);
    }
    const QTextBlock block = cursorForPosition(position).block();
    // Below the last line there is nothing to explain.
    if (!block.isValid()
        || !blockBoundingGeometry(block).translated(contentOffset()).contains(position))
        return {};
    return QString::fromStdString(Examine(block).why);
}

void PasteBox::FollowView()
{
    if (firstVisibleBlock().blockNumber() != m_markedFirstBlock)
        MarkVisibleLines();
}

void PasteBox::MarkVisibleLines()
{
    QList<QTextEdit::ExtraSelection> selections;
    const int bottom = viewport()->height();
    const QTextBlock first = firstVisibleBlock();
    m_markedFirstBlock = first.blockNumber();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(contentOffset()).top() > bottom)
            break;
        const decoding::LineMark mark = Examine(block).mark;
        if (mark == decoding::LineMark::None)
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        selection.format.setBackground(
            mark == decoding::LineMark::NotRecord ? kNotRecordTint : kUnreadableTint);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selections << selection;
    }

    // Heard marks whose character was changed or deleted are gone for good.
    m_heard.removeIf([](const HeardMark &mark) { return !mark.Holds(); });
    if (!m_heard.isEmpty() && first.isValid()) {
        const QTextBlock last = cursorForPosition(QPoint(0, bottom)).block();
        const int from = first.position();
        const int to = last.position() + last.length();
        for (const HeardMark &mark : m_heard) {
            if (mark.start.position() < from || mark.start.position() >= to)
                continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = mark.start;
            selection.cursor.setPosition(mark.end.position(), QTextCursor::KeepAnchor);
            selection.format.setBackground(UncertainTint(mark.certainty));
            selections << selection;
        }
    }
    setExtraSelections(selections);
}

void PasteBox::AppendHeard(const HeardText &heard)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (cursor.position() > cursor.block().position())
        cursor.insertText(QStringLiteral("\n"));
    const int at = cursor.position();
    // One edit block: the single change it raises, and the decode on it, see the marks already.
    cursor.insertText(heard.text);
    for (const UncertainCharacter &character : heard.uncertain) {
        HeardMark mark { QTextCursor(document()), QTextCursor(document()), character.certainty };
        mark.start.setPosition(at + character.offset);
        mark.end.setPosition(at + character.offset + 1);
        mark.end.setKeepPositionOnInsert(true);
        m_heard << mark;
    }
    cursor.endEditBlock();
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

void PasteBox::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    MarkVisibleLines();
}

void PasteBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (document()->isEmpty())
        return;
    // Unlike clear(), an edit keeps the undo history: Ctrl+Z brings the text back.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.removeSelectedText();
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
    const QStringList paths = LocalFiles(event->mimeData());
    if (!paths.isEmpty())
        emit filesDropped(paths);
}

QStringList LocalFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace shell
