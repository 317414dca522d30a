// Frames in and out of the window through its context menus and keys: open a text file, copy the
// frame on show, save the frames as vantrel-decode would write them.

#include "shell/frame_exchange.h"

#include "presentation/channel_panel.h"
#include "presentation/history_chart.h"
#include "presentation/navigator.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"
#include "tests/decoding/test_lines.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using shell::Form1;

namespace {

// Two records of XW-2A, the second with the mode, a failed check and 12.5 V, between lines that
// are not records.
QString SampleText()
{
    // The first record sets only one field and the second four, and the noise line between them is
    // not a record, so the text decodes to two frames.
    return QStringLiteral("XW-2A pass\n") + QString::fromStdString(TelemetryLine({ { 76, "1" } }))
        + QStringLiteral("\nnoise\n")
        + QString::fromStdString(
            TelemetryLine({ { 76, "1" }, { 18, "RTT" }, { 21, "125" }, { 53, "1" } }))
        + QStringLiteral("\n");
}

// Fails the test if the file cannot be opened for writing or is written short.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Each test opens a fresh window whose folder path is this object's temporary folder; files the
// tests write go there or into folders of their own.
class FrameExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void copyFrame_data();
    void copyFrame();
    void ctrlCInThePasteBoxCopiesItsSelection();
    void copyAndSaveWaitForFrames();
    void savedCsvIsWhatVantrelDecodeWrites_data();
    void savedCsvIsWhatVantrelDecodeWrites();
    void openTextFile_data();
    void openTextFile();

private:
    // Right-clicks "widget" at its centre and triggers the menu item named "text".
    void ChooseFromContextMenu(QWidget *widget, const QString &text);
    // Answers the file dialog the window has open with "path".
    void AnswerFileDialog(const QString &path);
    shell::FrameExchange *Exchange() const { return m_window->Exchange(); }

    QTemporaryDir m_folder;
    std::unique_ptr<Form1> m_window;
};

void FrameExchangeTest::init()
{
    m_window = std::make_unique<Form1>(shell::StartSettings { m_folder.path() + u'/' });
    m_window->show();
    // Key clicks sent to the window, such as Ctrl+O and Ctrl+S, reach its window-wide shortcuts
    // only once it is active, so the test waits for that.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void FrameExchangeTest::cleanup()
{
    m_window.reset();
    // The CSV test sets a German default locale; putting C back keeps it from reaching later
    // tests.
    QLocale::setDefault(QLocale::c());
}

void FrameExchangeTest::ChooseFromContextMenu(QWidget *widget, const QString &text)
{
    // Some menus run their own event loop until closed: look at the menu from inside it.
    QPointer<QAction> chosen;
    bool seen = false;
    // The zero-delay timer is queued before the right click, so it runs inside a menu's own event
    // loop when the menu blocks, or during QTRY_VERIFY's event processing when it does not.
    QTimer::singleShot(0, this, [&] {
        // Only the active popup is looked at; with none open, chosen stays null and the check
        // below fails, naming the item.
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) {
                if (action->text() == text)
                    chosen = action;
            }
            // The menu is closed before its action is triggered, so the action runs outside the
            // menu.
            menu->close();
        }
        seen = true;
    });
    // The click lands halfway across and 4 pixels above the bottom edge, with the global point the
    // menu is placed from.
    const QPoint at(widget->width() / 2, widget->height() - 4);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &rightClick);
    QTRY_VERIFY(seen);
    // chosen is a QPointer, so an action deleted along with its closed menu reads as null here
    // instead of dangling.
    QVERIFY2(chosen, qPrintable(text));
    QVERIFY(chosen->isEnabled());
    chosen->trigger();
}

void FrameExchangeTest::AnswerFileDialog(const QString &path)
{
    // Dialogs from earlier steps may linger as hidden children, so only a visible one is taken.
    const auto openDialog = [this]() -> QFileDialog * {
        for (QFileDialog *dialog : m_window->findChildren<QFileDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };
    QFileDialog *dialog = nullptr;
    // Retries until a dialog shows, since it may appear only once events are processed; the
    // doubled brackets make the assignment itself the condition.
    QTRY_VERIFY((dialog = openDialog()));
    dialog->selectFile(path);
    // Return accepts the dialog with the selected file, as a user pressing Enter would.
    QTest::keyClick(dialog, Qt::Key_Return);
}

void FrameExchangeTest::copyFrame_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+C") << "key";
    QTest::newRow("Ctrl+C in a value box") << "value box";
    QTest::newRow("panel menu") << "panel";
    QTest::newRow("chart menu") << "chart";
}

void FrameExchangeTest::copyFrame()
{
    QFETCH(QString, how);

    // Decoding the sample gives two frames; with the scroll bar at 2 the second is on show, and
    // its header is what the checks expect.
    m_window->Text3()->setPlainText(SampleText());
    QScrollBar *scrollBar = m_window->Navigator()->HScroll1();
    scrollBar->setValue(2);
    QApplication::clipboard()->clear();
    if (how == u"key" || how == u"value box") {
        // Ctrl+C goes either to the navigator's scroll bar or to a value box in the panel; both
        // copy the frame rather than the box's text.
        QWidget *focus = how == u"key" ? static_cast<QWidget *>(scrollBar)
                                       : static_cast<QWidget *>(m_window->Frame1()->Text2(2));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    } else {
        QWidget *area = how == u"panel" ? static_cast<QWidget *>(m_window->Frame1())
                                        : static_cast<QWidget *>(m_window->Frame3());
        ChooseFromContextMenu(area, QStringLiteral("Copy Frame"));
    }

    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    // One header line plus 39 lines of values, with empty lines dropped by the split.
    QCOMPARE(lines.size(), 1 + 39);
    QCOMPARE(lines.at(0), QStringLiteral("XW-2A (BJ1SB), frame 2"));
    QVERIFY(
        lines.contains(QStringLiteral("Current Operating Mode: Mode 4 CW Beacon and Telemetry")));
    QVERIFY(lines.contains(QStringLiteral("Primary Power Supply Volt: 12.5 V")));
    QVERIFY(lines.contains(QStringLiteral("CRC Check Results: FAIL")));
    QVERIFY(lines.contains(QStringLiteral("Telemetry TX Rate: 19k2")));
    // The check flag must not be named anywhere in the copy.
    QVERIFY(!lines.join(u'\n').contains(QStringLiteral("Check Flag")));
}

void FrameExchangeTest::ctrlCInThePasteBoxCopiesItsSelection()
{
    // With all of the text selected, Ctrl+C in the paste box copies that text and not the frame on
    // show.
    m_window->Text3()->setPlainText(SampleText());
    m_window->Text3()->setFocus();
    m_window->Text3()->selectAll();
    QTest::keyClick(m_window->Text3(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), m_window->Text3()->toPlainText());
}

void FrameExchangeTest::copyAndSaveWaitForFrames()
{
    // True only when copying and saving are both enabled.
    const auto enabled = [this] {
        return Exchange()->CopyFrameAction()->isEnabled()
            && Exchange()->SaveCsvAction()->isEnabled();
    };
    QVERIFY(!enabled());
    // Text with no record decodes to no frames and leaves both disabled; the double click that
    // empties the box disables them again.
    m_window->Text3()->setPlainText(QStringLiteral("no record here"));
    QVERIFY(!enabled());
    m_window->Text3()->setPlainText(SampleText());
    QVERIFY(enabled());
    QTest::mouseDClick(m_window->Text3()->viewport(), Qt::LeftButton);
    QVERIFY(!enabled());
}

void FrameExchangeTest::savedCsvIsWhatVantrelDecodeWrites_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("opened");

    QTest::newRow("opened file") << "C" << true;
    // The German row shows that the saved numbers do not follow the default locale, since the file
    // must match the tool's output byte for byte.
    QTest::newRow("opened file, German") << "de_DE" << true;
    QTest::newRow("pasted") << "C" << false;
}

void FrameExchangeTest::savedCsvIsWhatVantrelDecodeWrites()
{
    QFETCH(QString, locale);
    QFETCH(bool, opened);

    QLocale::setDefault(QLocale(locale));
    const QTemporaryDir folder;
    // VANTREL_EXAMPLES and VANTREL_DECODE_PATH come from the build; the example is read once and
    // then either opened as a copy or pasted.
    QFile sample(QStringLiteral(VANTREL_EXAMPLES) + QStringLiteral("/xw2-several.txt"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray text = sample.readAll();
    const QString input = folder.filePath(QStringLiteral("pass.txt"));
    WriteFile(input, text);
    if (opened) {
        // Ctrl+O on the window opens the text file dialog, which is answered with the copy.
        QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
        AnswerFileDialog(input);
    } else {
        // The paste goes through the clipboard and Ctrl+V in the box, as a user's would.
        QApplication::clipboard()->setText(QString::fromUtf8(text));
        m_window->Text3()->setFocus();
        QTest::keyClick(m_window->Text3(), Qt::Key_V, Qt::ControlModifier);
    }
    // More than 50 frames shows that the example was decoded, whichever way it came in.
    QVERIFY(m_window->Store().FrameCount() > 50);

    // Focus leaves the paste box for the navigator's scroll bar before Ctrl+S is sent to the
    // window.
    m_window->Navigator()->HScroll1()->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    const QString output = folder.filePath(QStringLiteral("frames.csv"));
    AnswerFileDialog(output);
    QFile saved(output);
    QVERIFY(saved.open(QIODevice::ReadOnly));

    // vantrel-decode names its source as given: the file's name when run in its folder; from
    // standard input it writes "-", which the window calls "pasted".
    QProcess decode;
    // Running in the copy's folder makes the tool name its source by the bare file name, as the
    // window does.
    decode.setWorkingDirectory(folder.path());
    decode.start(QStringLiteral(VANTREL_DECODE_PATH),
        { opened ? QStringLiteral("pass.txt") : QStringLiteral("-") });
    if (!opened) {
        // The text is written and the channel closed, so the tool sees the end of its input.
        decode.write(text);
        decode.closeWriteChannel();
    }
    // Gives the tool up to 20 seconds to finish.
    QVERIFY(decode.waitForFinished(20000));
    QByteArray expected = decode.readAllStandardOutput();
    // Only a "-" that begins a line after a line break is renamed, so the header line stays
    // untouched.
    if (!opened)
        expected.replace("\n-,", "\npasted,");
    QCOMPARE(saved.readAll(), expected);
    // The status line ends with the saved count, for example " saved, 57 frames" for 57 frames.
    QVERIFY2(m_window->Label2()->Message().endsWith(
                 QStringLiteral(" saved, %1 frames").arg(m_window->Store().FrameCount())),
        qPrintable(m_window->Label2()->Message()));
}

void FrameExchangeTest::openTextFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("taken");

    // Size zero adds no padding; one byte over kMaxTextBytes must be refused.
    QTest::newRow("a pass") << qint64(0) << true;
    QTest::newRow("over 10 MB") << shell::FrameExchange::kMaxTextBytes + 1 << false;
}

void FrameExchangeTest::openTextFile()
{
    QFETCH(qint64, size);
    QFETCH(bool, taken);

    // The sample, padded with blank lines to the size wanted.
    QByteArray content = SampleText().toUtf8();
    // Blank lines pad the file without adding records, so a file that is taken still holds two
    // frames.
    if (size > content.size())
        content.append(QByteArray(size - content.size(), '\n'));
    const QString path = m_folder.filePath(QStringLiteral("pass.txt"));
    WriteFile(path, content);
    const QString before = QStringLiteral("typed before");
    m_window->Text3()->setPlainText(before);

    // From the paste box's right-click menu, as Ctrl+O would.
    ChooseFromContextMenu(m_window->Text3()->viewport(), QStringLiteral("Open Text File…"));
    AnswerFileDialog(path);
    // A refused file raises a message box naming the 10 MB limit and leaves the box's earlier
    // text.
    if (!taken) {
        QMessageBox *refusal = nullptr;
        QTRY_VERIFY((refusal = m_window->findChild<QMessageBox *>()));
        QVERIFY(refusal->text().contains(QStringLiteral("larger than 10 MB")));
        refusal->accept();
        QCOMPARE(m_window->Text3()->toPlainText(), before);
        return;
    }
    QCOMPARE(m_window->Store().FrameCount(), 2);
    // The source is the file's name without its folder.
    QCOMPARE(Exchange()->Source(), QStringLiteral("pass.txt"));
    // The opening is one step to undo.
    m_window->Text3()->setFocus();
    // Ctrl+Z in the box brings back the text typed before, so the whole opening was a single undo
    // step.
    QTest::keyClick(m_window->Text3(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_window->Text3()->toPlainText(), before);
}

QTEST_MAIN(FrameExchangeTest)
#include "frame_exchange_test.moc"
