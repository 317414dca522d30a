#pragma once

#include "shell/heard_text.h"

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextCursor>

class QAction;
class QMimeData;

namespace shell {

// The local files named by dragged "data", in its order; empty for text or remote files.
QStringList LocalFiles(const QMimeData *data);

// The paste box: plain text, one telemetry record per line. Lines that are not records, or hold
// unreadable characters, are tinted and tell why on hover; so are characters heard with little
// certainty. A double click empties it (one undo step); Tab moves the focus on rather than typing
// a tab; text dragged onto it is taken over and dropped nowhere, files dropped onto it are handed
// on (filesDropped) to be opened.
class PasteBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PasteBox(QWidget *parent = nullptr);

    // Puts "action" into the right-click menu, after the usual edit commands and the actions
    // added before it (a separator action groups them). The caller keeps ownership.
    void AddMenuAction(QAction *action);

    // The text with its line breaks as CR LF, the only break between records.
    QString CrLfText() const;

    // Why the character or line under "position" (in viewport coordinates) is marked; empty
    // when it is not.
    QString MarkAt(const QPoint &position) const;

    // Adds heard lines below the text as one edit, as a paste there would, and marks the
    // uncertain characters ("uncertain" offsets are into "text"). The marks move with later
    // edits and go when their character is changed or deleted.
    void AppendHeard(const HeardText &heard);

signals:
    // Text came in from the clipboard.
    void pasted();
    // Files were dropped onto the box: local paths, in the order given.
    void filesDropped(const QStringList &paths);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Hovering a marked line tells why it is marked.
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Tints the marked lines in view. Only what can be seen is examined, so a huge paste costs
    // no more than a short one.
    void MarkVisibleLines();
    // Marks again when the lines in view are others than those last marked: the view also
    // scrolls without moving its scroll bar's signal (a paste, Ctrl+Home, Ctrl+End).
    void FollowView();

    // The character a heard mark stands on: [start, end) while it is one character long.
    struct HeardMark
    {
        QTextCursor start;
        QTextCursor end; // keeps its place when text is typed right behind the character
        float certainty;
        bool Holds() const { return end.position() - start.position() == 1; }
    };
    QList<HeardMark> m_heard;
    QList<QPointer<QAction>> m_menuActions;
    int m_markedFirstBlock = -1;
};

} // namespace shell
