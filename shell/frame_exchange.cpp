/*
 * Connects the window's paste box, frame store and position scroll bar to the file and clipboard
 * commands. Open, Copy and Save are window-wide shortcuts and are also added to every line edit's
 * context menu. Opened text files are checked, joined and put into the paste box as one undoable
 * edit, and their names are kept in m_source ("pasted" otherwise). Saving as CSV re-reads the
 * paste box text to recover each frame's line number. Folders are remembered in m_memory only
 * while it is set.
 */
#include "shell/frame_exchange.h"

#include "cli/record_writer.h"
#include "decoding/frame_decoder.h"
#include "presentation/locale_text.h"
#include "presentation/value_text.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "shell/status_line.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>

namespace shell {
namespace {

// Source name for typed or pasted text; a CSV saved from it gets the stem "frames".
const QString kPasted = QStringLiteral("pasted");

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Refuses any content with a NUL byte, and otherwise allows control bytes up to 1% of the size.
// Bytes from 0x80 up are never counted, so UTF-8 text passes. Empty content counts as text.
bool LooksLikeText(const QByteArray &content)
{
    if (content.contains('\0'))
        return false;
    // Tab, line and page breaks, and the DOS end-of-file mark and escape are at home in text.
    qsizetype controls = 0;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f'
                && byte != '\v' && byte != 0x1a && byte != 0x1b)
            || byte == 0x7f)
            ++controls;
    }
    // For example, 1000 bytes may hold 10 stray control bytes; 11 make it binary.
    return controls * 100 <= content.size();
}

// A satellite and frame-number heading, then "caption: value unit" for each channel not hidden, in
// kChannels order. Frames are numbered from 1, as FramesCsv counts them.
QString FrameText(const decoding::FrameStore &store, int number)
{
    const decoding::TelemetryFrame &frame = store.Frames(number);
    QString text = presentation::FrameSatellite(frame) + QStringLiteral(", frame ")
        + presentation::NumberText(number) + u'\n';
    for (const decoding::Channel &channel : decoding::kChannels) {
        if (channel.shown == decoding::Shown::Hidden)
            continue;
        text += FromUtf8(channel.caption) + QStringLiteral(": ")
            + presentation::ValueText(
                channel, frame.value[static_cast<std::size_t>(channel.index)]);
        // Values without a unit get no trailing space.
        if (!channel.unit.empty())
            text += u' ' + FromUtf8(channel.unit);
        text += u'\n';
    }
    return text;
}

// Writes the header, then one CSV record per frame with the text line it came from. Lines are
// split on CRLF and re-run through NormalizeLine, and the loop stops once FrameCount frames are
// found.
std::string FramesCsv(
    const decoding::FrameStore &store, std::string_view crLfText, std::string_view source)
{
    cli::RecordWriter writer(cli::OutputFormat::Csv);
    writer.SetSource(source);
    std::string csv;
    writer.WriteHeader(csv);
    // The frames are the first accepted lines in order: find their line numbers the same way.
    int frame = 0;
    std::size_t lineNumber = 0;
    std::string normalized;
    for (std::size_t start = 0; start <= crLfText.size() && frame < store.FrameCount();) {
        std::size_t end = crLfText.find("\r\n", start);
        if (end == std::string_view::npos)
            end = crLfText.size();
        ++lineNumber;
        std::size_t length = 0;
        if (decoding::NormalizeLine(crLfText.substr(start, end - start), normalized, length)
            == decoding::LineVerdict::Accepted) {
            ++frame;
            writer.WriteRecord(
                lineNumber, static_cast<std::size_t>(frame), store.Frames(frame), csv);
        }
        // Skips the CRLF; after the last line this passes the text's end and ends the loop.
        start = end + 2;
    }
    return csv;
}

// Parented to the window, so Qt deletes it and its three actions with it.
FrameExchange::FrameExchange(QWidget *window, const decoding::FrameStore &store, PasteBox &pasteBox,
    QScrollBar &position, StatusLine &statusLine)
    : QObject(window)
    , m_window(window)
    , m_store(store)
    , m_pasteBox(pasteBox)
    , m_position(position)
    , m_statusLine(statusLine)
    , m_open(new QAction(QStringLiteral("Open Text File…"), this))
    , m_copy(new QAction(QStringLiteral("Copy Frame"), this))
    , m_save(new QAction(QStringLiteral("Save Frames as CSV…"), this))
    , m_source(kPasted)
{
    m_open->setShortcut(QKeySequence::Open);
    m_copy->setShortcut(QKeySequence::Copy);
    m_save->setShortcut(QKeySequence::Save);
    // WindowShortcut lets the keys fire while any child has focus; an action's shortcut only works
    // once it is added to a widget.
    for (QAction *action : { m_open, m_copy, m_save }) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        window->addAction(action);
    }
    // Only line edits that exist when this runs get the filter and the menu.
    for (QLineEdit *box : window->findChildren<QLineEdit *>()) {
        box->installEventFilter(this);
        // The box's own menu, with the frame's commands added.
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint &at) {
            QMenu *menu = BoxMenu(box);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(box->mapToGlobal(at));
        });
    }
    connect(m_open, &QAction::triggered, this, &FrameExchange::AskForTextFile);
    connect(m_copy, &QAction::triggered, this, &FrameExchange::CopyFrame);
    connect(m_save, &QAction::triggered, this, &FrameExchange::AskForCsvFile);
    // Copy and Save stay enabled only while the store holds frames.
    connect(&m_pasteBox, &QPlainTextEdit::textChanged, this, &FrameExchange::FollowPasteBox);
    connect(&m_pasteBox, &PasteBox::pasted, this, [this] { m_source = kPasted; });
    FollowPasteBox();
}

bool FrameExchange::eventFilter(QObject *watched, QEvent *event)
{
    // Left unaccepted, the key goes on to the window's shortcut instead of the box's own copy.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
        return true;
    return QObject::eventFilter(watched, event);
}

void FrameExchange::FollowPasteBox()
{
    const bool frames = m_store.FrameCount() > 0;
    m_copy->setEnabled(frames);
    m_save->setEnabled(frames);
    // m_opening keeps PutText's own replacement from resetting the source. Clearing the box by
    // hand forgets the file name, so a later save proposes "frames.csv".
    if (!m_opening && m_pasteBox.document()->isEmpty())
        m_source = kPasted;
}

void FrameExchange::AskForTextFile()
{
    // A window-modal dialog that does not block; the chosen path arrives through fileSelected, and
    // the dialog frees itself on close.
    auto *dialog = new QFileDialog(m_window, QStringLiteral("Open Text File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(
        { QStringLiteral("Text files (*.txt *.log)"), QStringLiteral("All files (*)") });
    // The remembered folder is used only while it still is a folder.
    if (m_memory && QFileInfo(m_memory->textFolder).isDir())
        dialog->setDirectory(m_memory->textFolder);
    connect(dialog, &QFileDialog::fileSelected, this, &FrameExchange::OpenTextFile);
    dialog->open();
}

// Returns the decoded text, or an empty string with "why" set. Callers must test "why", since an
// empty file is valid text. Size is checked before opening so a large file is never read. Invalid
// UTF-8 becomes replacement characters.
QString FrameExchange::ReadTextFile(const QString &path, QString &why) const
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString tooLarge = QStringLiteral("%1 is larger than 10 MB; open a part of it instead.");
    QFile file(path);
    if (QFileInfo(path).size() > kMaxTextBytes) {
        why = tooLarge.arg(shown);
        return {};
    }
    if (QFileInfo(path).isDir()) {
        why = QStringLiteral("%1 is a folder, not a text file.").arg(shown);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1 could not be read: %2").arg(shown, file.errorString());
        return {};
    }
    // Read no more than the limit, should the file have grown meanwhile.
    const QByteArray content = file.read(kMaxTextBytes + 1);
    // Reading one byte past the limit is what shows that the file grew beyond it.
    if (content.size() > kMaxTextBytes) {
        why = tooLarge.arg(shown);
        return {};
    }
    if (!LooksLikeText(content)) {
        why = QStringLiteral("%1 is not a text file. Open the copied beacon as plain text; a "
                             "recording opens with Open Recording….")
                  .arg(shown);
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(content);
}

void FrameExchange::OpenTextFile(const QString &path)
{
    OpenTextFiles({ path });
}

// Refused files are reported together in one message while the readable ones still open. The
// remembered folder is that of the last file read.
void FrameExchange::OpenTextFiles(const QStringList &paths)
{
    QStringList texts;
    QStringList names;
    QStringList refused;
    for (const QString &path : paths) {
        QString why;
        const QString text = ReadTextFile(path, why);
        if (!why.isEmpty()) {
            refused << why;
            continue;
        }
        texts << text;
        names << QFileInfo(path).fileName();
        if (m_memory)
            m_memory->textFolder = QFileInfo(path).absolutePath();
    }
    if (!refused.isEmpty())
        Refuse(refused.join(u'\n'));
    if (texts.isEmpty())
        return;
    // One file below the other: a file that does not end its last line still ends a record.
    for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
        // For example, "a" and "b" join as "a\nb", not "ab".
        if (!texts[i].endsWith(u'\n') && !texts[i].endsWith(u'\r'))
            texts[i] += u'\n';
    }
    PutText(texts.join(QString()), names.join(QStringLiteral(", ")));
}

// m_opening covers the whole replacement, during which the document may briefly be empty.
void FrameExchange::PutText(const QString &text, const QString &source)
{
    m_opening = true;
    m_source = source;
    // One edit, so Ctrl+Z brings back what was there.
    QTextCursor all(m_pasteBox.document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    m_opening = false;
    m_pasteBox.setFocus();
}

// A fresh menu on each request; the caller owns it, and the shared actions stay owned by this
// object.
QMenu *FrameExchange::BoxMenu(QLineEdit *box) const
{
    QMenu *menu = box->createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(m_copy);
    menu->addAction(m_save);
    return menu;
}

// The status line shows only the first refusal; the message box lists all of them without
// blocking.
void FrameExchange::Refuse(const QString &text)
{
    m_statusLine.ShowFailure(text.section(u'\n', 0, 0));
    auto *box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Open Text File"), text, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

void FrameExchange::CopyFrame()
{
    if (m_store.FrameCount() <= 0)
        return;
    // The scroll bar's value is taken as the frame number.
    QApplication::clipboard()->setText(FrameText(m_store, m_position.value()));
}

void FrameExchange::AskForCsvFile()
{
    if (m_store.FrameCount() <= 0)
        return;
    auto *dialog = new QFileDialog(m_window, QStringLiteral("Save Frames as CSV"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setNameFilters(
        { QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)") });
    // For example, "beacon.log" proposes "beacon.csv".
    const QString stem
        = m_source == kPasted ? QStringLiteral("frames") : QFileInfo(m_source).completeBaseName();
    const QString folder
        = m_memory && QFileInfo(m_memory->csvFolder).isDir() ? m_memory->csvFolder : QString();
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    dialog->selectFile(
        (folder.isEmpty() ? QString() : folder + u'/') + stem + QStringLiteral(".csv"));
    connect(dialog, &QFileDialog::fileSelected, this, &FrameExchange::SaveCsv);
    dialog->open();
}

void FrameExchange::SaveCsv(const QString &path)
{
    // Uses the paste box's current text, so the line numbers match what is shown now.
    const std::string csv
        = FramesCsv(m_store, m_pasteBox.CrLfText().toStdString(), m_source.toStdString());
    // QSaveFile replaces the target only on commit, so a failed save leaves an existing file as it
    // was.
    QSaveFile file(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(csv.data(), static_cast<qint64>(csv.size()))
            != static_cast<qint64>(csv.size())
        || !file.commit()) {
        m_statusLine.ShowFailure(
            shown + QStringLiteral(" not saved: ") + file.errorString(), shown);
        return;
    }
    // The folder is remembered only after a successful save.
    if (m_memory)
        m_memory->csvFolder = QFileInfo(path).absolutePath();
    const int frames = m_store.FrameCount();
    m_statusLine.ShowMessage(shown
            + (frames == 1 ? QStringLiteral(" saved, 1 frame")
                           : QStringLiteral(" saved, %1 frames").arg(frames)),
        shown);
}

} // namespace shell
