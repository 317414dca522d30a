#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

class QAction;
class QLineEdit;
class QMenu;
class QScrollBar;
class QWidget;

namespace decoding {
class FrameStore;
}

namespace shell {

class PasteBox;
class StatusLine;
struct WindowMemory;

// Whether "content" reads as text: no NUL byte and hardly any other control character. Text in
// any 8-bit encoding passes; pictures, recordings and programs do not.
bool LooksLikeText(const QByteArray &content);

// Frame "number" as text: the satellite and the frame number on top, then one
// "caption: value unit" line per channel the panel shows, values as the panel writes them.
QString FrameText(const decoding::FrameStore &store, int number);

// The decoded frames as vantrel-decode writes them in CSV: its header, then per frame the
// "source", the frame's line in "crLfText" (the text that was decoded), its number and values.
std::string FramesCsv(
    const decoding::FrameStore &store, std::string_view crLfText, std::string_view source);

// Getting frames in and out of the window without retyping: "Open Text File…" (Ctrl+O) puts a
// file into the paste box, "Copy Frame" (Ctrl+C) copies the frame on show and "Save Frames as
// CSV…" (Ctrl+S) writes the decoded frames; the last two only while there are frames. The
// actions belong to "window" (their keys work anywhere in it, Ctrl+C everywhere but in the paste
// box, which copies its selection); the caller puts them into menus.
class FrameExchange : public QObject
{
    Q_OBJECT

public:
    // Files larger than this are refused.
    static constexpr qint64 kMaxTextBytes = 10'000'000;

    FrameExchange(QWidget *window, const decoding::FrameStore &store, PasteBox &pasteBox,
        QScrollBar &position, StatusLine &statusLine);

    QAction *OpenTextAction() const { return m_open; }
    QAction *CopyFrameAction() const { return m_copy; }
    QAction *SaveCsvAction() const { return m_save; }
    // What the CSV names as the frames' source: the opened file's name, or "pasted".
    QString Source() const { return m_source; }

    // Puts the text file at "path" into the paste box, replacing its text as one undo step;
    // a file that cannot be read, is too large or is no text is refused with a message, and the
    // box keeps its text.
    void OpenTextFile(const QString &path);
    // The same for several files, one below the other; those refused are left out.
    void OpenTextFiles(const QStringList &paths);
    // Where the file dialogs start and what they remember; null: the working folder.
    void SetFolderMemory(WindowMemory *memory) { m_memory = memory; }
    // The right-click menu of a value box: its own commands, then "Copy Frame" and "Save
    // Frames as CSV…". The caller owns it.
    QMenu *BoxMenu(QLineEdit *box) const;
    // Writes the decoded frames to "path" and says so in the status line.
    void SaveCsv(const QString &path);

protected:
    // Ctrl+C in the window's one-line boxes (value boxes, counter) copies the frame too.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AskForTextFile();
    void AskForCsvFile();
    void CopyFrame();
    void FollowPasteBox();
    void Refuse(const QString &text);
    // The text of the file at "path", or a reason to refuse it in "why".
    QString ReadTextFile(const QString &path, QString &why) const;
    void PutText(const QString &text, const QString &source);

    QWidget *m_window;
    const decoding::FrameStore &m_store;
    PasteBox &m_pasteBox;
    QScrollBar &m_position;
    StatusLine &m_statusLine;
    QAction *m_open;
    QAction *m_copy;
    QAction *m_save;
    QString m_source;
    bool m_opening = false;
    WindowMemory *m_memory = nullptr;
};

} // namespace shell
