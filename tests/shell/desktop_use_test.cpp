// The window as a desktop program is used: its File menu, files from the command line and from
// drops, files that are no text, a status line that never names stale data, failures that read
// clearly, value boxes with the frame's commands, and what it remembers between runs.

#include "shell/main_window.h"

#include "presentation/channel_panel.h"
#include "presentation/history_chart.h"
#include "presentation/navigator.h"
#include "shell/frame_exchange.h"
#include "shell/hearing.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "shell/status_line.h"
#include "tests/decoding/test_lines.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>

using shell::Form1;

namespace {

// "count" records of XW-2A, channel 2 reading 12.0, 12.1, ...
QString Records(int count)
{
    // The channel digits of each line are 120 + n padded to three places, so the sixth record (n =
    // 5) carries "125"; every line, the last included, ends with a line break, which callers that
    // want a file without one remove with chopped(1).
    QStringList lines;
    for (int n = 0; n < count; ++n) {
        const std::string digits
            = QStringLiteral("%1").arg(120 + n, 3, 10, QLatin1Char('0')).toStdString();
        lines << QString::fromStdString(TelemetryLine({ { 76, "1" }, { 21, digits } }));
    }
    return lines.join(u'\n') + u'\n';
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Turns each sRGB channel from 0..1 into linear light, with a straight segment up to 0.03928, then
// weights red, green and blue into one relative luminance; black gives 0, white 1 and the grey
// (128, 128, 128) about 0.216.
double Luminance(const QColor &colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

// The lighter luminance over the darker, each plus 0.05, so the order of the two colours does not
// matter; black against white gives 1.05 / 0.05 = 21, and two equal colours give 1.
double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Closes the refusal a file may have raised and gives its text.
QString TakeRefusal(QWidget *window)
{
    // Only the first message box under the window is read; with none the text is empty, which no
    // contains() check matches, and deleting the box keeps a later findChild from finding it
    // again.
    QMessageBox *box = window->findChild<QMessageBox *>();
    if (!box)
        return {};
    const QString text = box->text();
    box->close();
    delete box;
    return text;
}

} // namespace

// Each test gets a fresh, shown window from init and loses it in cleanup; tests that need a second
// run reset m_window and build another with NewWindow, which reads what the first one stored.
class DesktopUseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void fileMenuOffersTheFramesWaysWithExitLast();
    void filesFromTheCommandLineOpenInOrder();
    void droppedFilesOpen_data();
    void droppedFilesOpen();
    void fileThatIsNoTextIsRefused_data();
    void fileThatIsNoTextIsRefused();
    void emptyDecodeLeavesNoStaleStatus_data();
    void emptyDecodeLeavesNoStaleStatus();
    void failuresReadClearlyUntilTheNextMessage();
    void valueBoxMenuCopiesTheFrame();
    void fileDialogsStartInTheLastFolderOfTheirKind();
    void positionAndChannelAreRemembered();
    void positionOffEveryScreenIsNotRestored();

private:
    std::unique_ptr<Form1> NewWindow();

    // The folder passed to the window in its StartSettings, with a slash appended.
    QTemporaryDir m_shots;
    // Holds the files the tests write and the window's memory file in its state subfolder; the
    // folder lasts for all tests, so cleanup removes that file to keep one test from inheriting
    // another's position or folders.
    QTemporaryDir m_files;
    std::unique_ptr<Form1> m_window;
};

std::unique_ptr<Form1> DesktopUseTest::NewWindow()
{
    auto window = std::make_unique<Form1>(shell::StartSettings { m_shots.path() + u'/' });
    // Every window built here uses the same memory file, so a second window in one test sees what
    // the first stored.
    window->RememberIn(m_files.filePath(QStringLiteral("state/window.ini")));
    return window;
}

void DesktopUseTest::init()
{
    m_window = NewWindow();
    m_window->show();
    // Waits until the window is mapped, so the positions and child geometry the tests read are
    // those of a window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void DesktopUseTest::cleanup()
{
    // The window goes first and its memory file after, so whatever it stores on closing is removed
    // too.
    m_window.reset();
    QFile::remove(m_files.filePath(QStringLiteral("state/window.ini")));
}

void DesktopUseTest::fileMenuOffersTheFramesWaysWithExitLast()
{
    QStringList menus;
    for (QAction *action : m_window->menuBar()->actions())
        menus << action->text();
    // Exactly two menus, File and Info, in that order.
    QCOMPARE(menus, QStringList({ "File", "Info" }));

    QMenu *file = m_window->menuBar()->actions().constFirst()->menu();
    QVERIFY(file);
    QStringList items;
    QStringList keys;
    for (QAction *action : file->actions()) {
        // Separators are recorded as "-" so the expected list shows where the frame commands end.
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        keys << action->shortcut().toString();
    }
    QCOMPARE(items,
        QStringList({ "Open Text File…", "Open Recording…", "Save Frames as CSV…", "-", "History…",
            "Exit" }));
    // Index 3 is the separator and has no key, so the first three shortcuts and the one at index
    // 4, History, are compared; Exit gets no key check.
    QCOMPARE(keys.mid(0, 3), QStringList({ "Ctrl+O", "Ctrl+R", "Ctrl+S" }));
    QCOMPARE(keys.at(4), QStringLiteral("Ctrl+H"));

    // The same actions as in the context menus: saving waits for frames.
    QVERIFY(!file->actions().at(2)->isEnabled());
    // Setting the box's text decodes it, and two records are enough to enable the save action at
    // index 2.
    m_window->Text3()->setPlainText(Records(2));
    QVERIFY(file->actions().at(2)->isEnabled());
}

void DesktopUseTest::filesFromTheCommandLineOpenInOrder()
{
    const QString first = m_files.filePath(QStringLiteral("first.txt"));
    const QString second = m_files.filePath(QStringLiteral("second.log"));
    WriteFile(first, Records(2).chopped(1).toUtf8()); // no line break at its end
    WriteFile(second, Records(3).toUtf8());
    // Two records from the first file and three from the second make five frames only if the
    // missing final line break does not join the end of one file to the start of the next.
    m_window->OpenFiles({ first, second });
    QCOMPARE(m_window->Store().FrameCount(), 5);
    QCOMPARE(m_window->Navigator()->Text4()->text(), QStringLiteral("#1 / 5"));
    // The source names the files without their folders, in the order given, separated by a comma
    // and a space.
    QCOMPARE(m_window->Exchange()->Source(), QStringLiteral("first.txt, second.log"));
    // One undo step takes it all back.
    m_window->Text3()->undo();
    QVERIFY(m_window->Text3()->document()->isEmpty());
}

void DesktopUseTest::droppedFilesOpen_data()
{
    QTest::addColumn<QString>("target");
    // Each row names its target by object name except the paste box, whose drops arrive on its
    // viewport.
    QTest::newRow("onto the paste box") << "Text3";
    QTest::newRow("onto the panel") << "Frame1";
    QTest::newRow("onto the chart") << "Frame3";
}

void DesktopUseTest::droppedFilesOpen()
{
    QFETCH(QString, target);
    const QString path = m_files.filePath(QStringLiteral("dropped.txt"));
    WriteFile(path, Records(4).toUtf8());
    QWidget *widget = target == u"Text3" ? m_window->Text3()->viewport()
                                         : m_window->findChild<QWidget *>(target);
    QVERIFY(widget);

    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(path) });
    // The drop point is the centre of the target, in the target's own coordinates.
    const QPoint at = widget->rect().center();
    // The drop goes where a drag manager would send it: to the widget under the pointer that
    // takes drops.
    QWidget *receiver = widget;
    // If the target does not take drops itself, the nearest ancestor that does receives the
    // events.
    while (receiver && !receiver->acceptDrops())
        receiver = receiver->parentWidget();
    QVERIFY(receiver);
    // The point is carried through window coordinates because the receiver may be an ancestor with
    // a different origin.
    const QPoint local = receiver->mapFrom(widget->window(), widget->mapTo(widget->window(), at));
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &enter);
    // A drag manager delivers the drop only after an accepted enter, so acceptance is checked
    // before the drop is sent.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &drop);
    // Four records from the one file, and the source is its bare file name.
    QCOMPARE(m_window->Store().FrameCount(), 4);
    QCOMPARE(m_window->Exchange()->Source(), QStringLiteral("dropped.txt"));
}

void DesktopUseTest::fileThatIsNoTextIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    // The explicit length keeps the embedded zero bytes, which would otherwise end the array at
    // the first of them.
    QTest::newRow("a PNG picture")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\xf7\0\0\x02\xa0\x08\x02\0\0\0", 29);
    // The size is the literal's own, so no byte past it is read.
    static const char program[] = "\x7f"
                                  "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0";
    QTest::newRow("a program") << QByteArray(program, sizeof program - 1);
    // (i * 37 + 11) % 31 + 1 stays within 1..31, so all 3000 bytes are control characters and none
    // is zero; the first is 12 and the second 18.
    QByteArray noise;
    for (int i = 0; i < 3000; ++i)
        noise += static_cast<char>((i * 37 + 11) % 31 + 1);
    QTest::newRow("control characters, no NUL") << noise;
}

void DesktopUseTest::fileThatIsNoTextIsRefused()
{
    QFETCH(QByteArray, content);
    const QString path = m_files.filePath(QStringLiteral("picture.txt"));
    WriteFile(path, content);
    m_window->Text3()->setPlainText(Records(2));
    // Opening the refused file must leave the box's earlier text and its two frames in place.
    m_window->Exchange()->OpenTextFile(path);

    QCOMPARE(m_window->Text3()->toPlainText(), Records(2));
    QCOMPARE(m_window->Store().FrameCount(), 2);
    // Both the message box and the status line carry the refusal; if the status check fails, the
    // line's message and its shown text are printed side by side.
    QVERIFY(TakeRefusal(m_window.get()).contains(QStringLiteral("is not a text file")));
    QVERIFY2(m_window->Label2()->Message().contains(QStringLiteral("is not a text file.")),
        qPrintable(m_window->Label2()->Message() + "/" + m_window->Label2()->text()));
    QVERIFY(m_window->Label2()->ShowsFailure());
}

void DesktopUseTest::emptyDecodeLeavesNoStaleStatus_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("double click") << "double click";
    QTest::newRow("an empty file") << "empty file";
}

void DesktopUseTest::emptyDecodeLeavesNoStaleStatus()
{
    QFETCH(QString, how);
    // A message from before is set first, so the test can tell that the empty decode replaced it.
    m_window->Text3()->setPlainText(Records(3));
    m_window->Label2()->ShowMessage(QStringLiteral("3 records from pass.ogg"));

    if (how == u"double click") {
        // Double-clicking the box's viewport empties it, the same outcome the other row gets from
        // an empty file.
        QTest::mouseDClick(m_window->Text3()->viewport(), Qt::LeftButton);
    } else {
        const QString path = m_files.filePath(QStringLiteral("empty.txt"));
        WriteFile(path, QByteArray());
        m_window->OpenFiles({ path });
    }
    QCOMPARE(m_window->Store().FrameCount(), 0);
    // Both ways end with the message about the empty box, not the earlier record count.
    QCOMPARE(m_window->Label2()->Message(), QStringLiteral("No records: the box is empty"));
}

void DesktopUseTest::failuresReadClearlyUntilTheNextMessage()
{
    m_window->Text3()->setPlainText(Records(2));
    shell::StatusLine *status = m_window->Label2();
    // The background is read before the failure, so the contrast is measured against the normal
    // window colour.
    const QColor background = status->palette().color(QPalette::Window);
    // The folder does not exist, so the save fails and raises a failure in the status line.
    m_window->Exchange()->SaveCsv(QStringLiteral("/proc/no-such-folder/frames.csv"));
    QVERIFY(status->ShowsFailure());
    QVERIFY(status->Message().contains(QStringLiteral(" not saved: ")));
    // Failure text must reach a contrast ratio of at least 4.5 against the background; its colour
    // name is printed if it falls short.
    QVERIFY2(Contrast(status->palette().color(QPalette::WindowText), background) >= 4.5,
        qPrintable(status->palette().color(QPalette::WindowText).name()));

    // A decode with nothing to tell leaves it standing; the next message takes its place.
    m_window->Text3()->setPlainText(Records(3));
    QVERIFY(status->ShowsFailure());
    // A successful save is the next message: it clears the failure, and the text goes back to
    // plain grey.
    m_window->Exchange()->SaveCsv(m_files.filePath(QStringLiteral("frames.csv")));
    QVERIFY(!status->ShowsFailure());
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(128, 128, 128));
}

void DesktopUseTest::valueBoxMenuCopiesTheFrame()
{
    m_window->Text3()->setPlainText(Records(2));
    // Value box 5 of the panel; the window shows its own menu for it, so the box's context menu
    // policy must be custom.
    QLineEdit *box = m_window->Frame1()->Text2(5);
    QVERIFY(box->contextMenuPolicy() == Qt::CustomContextMenu);
    // BoxMenu hands back a menu that the test then owns and deletes.
    std::unique_ptr<QMenu> menu(m_window->Exchange()->BoxMenu(box));
    QAction *copyFrame = nullptr;
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts << action->text();
        if (action->text() == u"Copy Frame")
            copyFrame = action;
    }
    // The box's own commands stay.
    QVERIFY2(texts.filter(QStringLiteral("Copy")).size() >= 2, qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(QStringLiteral("Save Frames as CSV…")));
    QVERIFY(copyFrame);
    // The clipboard is cleared first, so only the triggered action can put the frame's header
    // there.
    QApplication::clipboard()->clear();
    copyFrame->trigger();
    QVERIFY(
        QApplication::clipboard()->text().startsWith(QStringLiteral("XW-2A (BJ1SB), frame 1\n")));
}

void DesktopUseTest::fileDialogsStartInTheLastFolderOfTheirKind()
{
    // Separate folders for opening text and saving tables show that each kind of file keeps a
    // folder of its own.
    QDir(m_files.path()).mkpath(QStringLiteral("logs"));
    QDir(m_files.path()).mkpath(QStringLiteral("tables"));
    const QString logs = m_files.filePath(QStringLiteral("logs"));
    const QString tables = m_files.filePath(QStringLiteral("tables"));
    WriteFile(logs + QStringLiteral("/pass.txt"), Records(2).toUtf8());
    m_window->Exchange()->OpenTextFile(logs + QStringLiteral("/pass.txt"));
    m_window->Exchange()->SaveCsv(tables + QStringLiteral("/pass.csv"));
    m_window.reset(); // the end of a run

    m_window = NewWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Triggers a file action and reads the folder its dialog starts in; the dialog is looked up
    // after trigger returns and deleted, so the next lookup finds only the next dialog, and no
    // dialog gives an empty folder that fails the comparison.
    const auto dialogFolder = [this](QAction *action) {
        action->trigger();
        QFileDialog *dialog = m_window->findChild<QFileDialog *>();
        const QString folder = dialog ? dialog->directory().absolutePath() : QString();
        delete dialog;
        return folder;
    };
    QCOMPARE(dialogFolder(m_window->Exchange()->OpenTextAction()), logs);
    // Saving is enabled only with frames, so one record is decoded before the save dialog is asked
    // for.
    m_window->Text3()->setPlainText(Records(1));
    QCOMPARE(dialogFolder(m_window->Exchange()->SaveCsvAction()), tables);
    // Recordings have a folder of their own, not yet chosen.
    QVERIFY(m_window->Memory().Folder(shell::FileKind::Recording).isEmpty());
}

void DesktopUseTest::positionAndChannelAreRemembered()
{
    // The spot lies 30 by 20 pixels inside the available area of the window's screen, so it counts
    // as on screen when it is restored.
    const QRect screen = m_window->screen()->availableGeometry();
    const QPoint where = screen.topLeft() + QPoint(30, 20);
    m_window->move(where);
    m_window->Text3()->setPlainText(Records(2));
    // Picking channel button 10 changes the chart's title away from the channel 2 caption.
    m_window->Frame1()->Option1(10)->click();
    const QString caption = m_window->Frame3()->title();
    QVERIFY(caption != u"Primary Power Supply Volt");
    // Destroying the window ends the run; the next window reads the same memory file.
    m_window.reset();

    m_window = NewWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // RestorePosition reports whether it moved the window; here it must, and to the exact point
    // stored.
    QVERIFY(m_window->RestorePosition());
    QCOMPARE(m_window->pos(), where);
    // Not the text: the box starts empty. The first frames are charted on the channel picked.
    QVERIFY(m_window->Text3()->document()->isEmpty());
    m_window->Text3()->setPlainText(Records(3));
    QCOMPARE(m_window->Frame3()->title(), caption);
    // The channel button picked in the first run is checked again.
    QVERIFY(m_window->Frame1()->Option1(10)->isChecked());
    // Later decodes chart channel 2 as always.
    m_window->Text3()->setPlainText(Records(4));
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("Primary Power Supply Volt"));
}

void DesktopUseTest::positionOffEveryScreenIsNotRestored()
{
    // A position far outside every screen is written straight to the memory file, with no window
    // storing it.
    shell::WindowMemory memory;
    memory.position = QPoint(-30000, -30000);
    QVERIFY(shell::WriteWindowMemory(m_files.filePath(QStringLiteral("state/window.ini")), memory));
    std::unique_ptr<Form1> window = NewWindow();
    // The new window is never shown; RestorePosition turns the position down and reports false.
    QVERIFY(!window->RestorePosition());
}

QTEST_MAIN(DesktopUseTest)
#include "desktop_use_test.moc"
