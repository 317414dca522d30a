/*
 * Drives the main window (shell::Form1) the way a user does, by pasting, typing, clicking and
 * dragging, and checks what follows in the frame store, the channel panel, the navigator's scroll
 * bar and counter, the chart, the status label, the screenshot export and the menus. init builds a
 * fresh, shown window before every case and cleanup destroys it, so no state carries from one case
 * to the next. Most cases paste text made by Records. Each record carries its own number in the
 * channel 2 field, which lets the checks tell the frames apart by their decoded values.
 */
#include "shell/main_window.h"

#include "export/screenshot_export.h"

#include "presentation/channel_panel.h"
#include "presentation/chart_control.h"
#include "presentation/history_chart.h"
#include "presentation/navigator.h"
#include "shell/paste_box.h"
#include "tests/decoding/line_cases.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using shell::Form1;

namespace {

// Frames whose channel 2 field reads first, first + 1, ... so they can be told apart.
QString Records(int count, int first = 1, const QString &lineEnd = QStringLiteral("\r\n"))
{
    // n is written as three zero-padded digits: 7 becomes "007". The decoded voltage reads n / 10,
    // so 5 gives 0.5 and 24 gives 2.4.
    QStringList lines;
    for (int n = first; n < first + count; ++n) {
        const std::string digits
            = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')).toStdString();
        lines << QString::fromStdString(TelemetryLine({ { 21, digits } }));
    }
    // No line end follows the last record.
    return lines.join(lineEnd);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The texts compared below are written with the C locale's decimal point; the panel's own
    // test shows the user's separator.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    // Destroying the window after each case keeps later cases from seeing its state.
    void cleanup() { m_window.reset(); }

    void startsWithEmptyPanelAndScrollBarFocused();
    void acceptsTheSameLinesAsTheCommandLine_data();
    void acceptsTheSameLinesAsTheCommandLine();
    void typingDecodesOnlyCompleteLines();
    void pastedCrLfAndLfTextsGiveTheSameFrames();
    void fewerFramesMoveThePositionDown();
    void doubleClickEmptiesTheBoxAndKeepsTheChart();
    void undoBringsBackTheEmptiedText();
    void showsStaleRecordWhenNothingIsDecoded();
    void decodeHighlightsChannelTwoAndUnselectsOptions();
    void chartFollowsEachDecodeAndClick();
    void scrollBarShowsFrameAndCounter();
    void droppedTextIsNotInserted();
    void statusLineTellsWhatWasNotRead();
    void screenshotButtonSavesTheClientArea();
    void missingConverterIsToldInAMessageBox();
    void infoOpensOnceAndExitEndsTheProgram();
    void startSettingsReachTheButtonAndTheExport_data();
    void startSettingsReachTheButtonAndTheExport();

private:
    // Replaces the paste box's text the way a user does: select all, paste.
    void Paste(const QString &text);
    QString Counter() const { return m_window->Navigator()->Text4()->text(); }
    QScrollBar *ScrollBar() const { return m_window->Navigator()->HScroll1(); }
    presentation::ChannelPanel *Panel() const { return m_window->Frame1(); }
    presentation::ChartControl *Chart() const { return m_window->Frame3()->MSChart1(); }

    QTemporaryDir m_shots;
    std::unique_ptr<Form1> m_window;
};

void MainWindowTest::init()
{
    // The settings the tests mean, whatever conf.ini lies beside the test program.
    m_window = std::make_unique<Form1>(shell::StartSettings { m_shots.path() + u'/', true, false });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void MainWindowTest::Paste(const QString &text)
{
    QApplication::clipboard()->setText(text);
    // Selecting all first makes the paste replace the text instead of inserting it.
    m_window->Text3()->selectAll();
    m_window->Text3()->paste();
}

void MainWindowTest::startsWithEmptyPanelAndScrollBarFocused()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantrel"));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->centralWidget()->size(), QSize(759, 676));
    // The scroll bar has the keyboard focus at start.
    QCOMPARE(QApplication::focusWidget(), ScrollBar());
    QVERIFY(Panel()->Option1(2)->isChecked());
    QCOMPARE(Panel()->Text2(2)->text(), QString());
    // The grey base and read-only state hold before any decode.
    QCOMPARE(Panel()->Text2(2)->palette().color(QPalette::Base), QColor(240, 240, 240));
    QVERIFY(Panel()->Text2(2)->isReadOnly());
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("Chart"));
    QCOMPARE(Chart()->RowCount(), 0);
    QCOMPARE(Counter(), QString());
    // Panel slot 0 is hidden and slots up to 39 are visible. Slot 40 is hidden.
    QVERIFY(!Panel()->Text2(0)->isVisible());
    QVERIFY(!Panel()->Option1(40)->isVisible());
    QVERIFY(Panel()->Option1(39)->isVisible());
}

void MainWindowTest::acceptsTheSameLinesAsTheCommandLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    // The line cases shared with the decoding tests, so both places accept and refuse the same
    // lines.
    for (const LineCase &c : AcceptedLines())
        QTest::newRow(c.name) << QByteArray::fromStdString(c.line) << true;
    for (const LineCase &c : RejectedLines())
        QTest::newRow(c.name) << QByteArray::fromStdString(c.line) << false;
}

// Pasted bytes reach the box as the platform's clipboard decodes them: as UTF-8.
void MainWindowTest::acceptsTheSameLinesAsTheCommandLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);
    Paste(QString::fromUtf8(line));
    // An accepted line gives exactly one frame. A refused one gives none.
    QCOMPARE(m_window->Store().FrameCount(), accepted ? 1 : 0);
}

void MainWindowTest::typingDecodesOnlyCompleteLines()
{
    const QString line = QString::fromStdString(TelemetryLine({ { 21, "127" } }));
    m_window->Text3()->setFocus();
    // Typing stops one character short of the end, so no line is complete and nothing is decoded.
    QTest::keyClicks(m_window->Text3(), line.left(91));
    QCOMPARE(m_window->Store().FrameCount(), 0);
    // With no frames the counter reads position 1 of 0.
    QCOMPARE(Counter(), QStringLiteral("#1 / 0"));
    QTest::keyClicks(m_window->Text3(), line.right(1));
    QCOMPARE(m_window->Store().FrameCount(), 1);
    QCOMPARE(Counter(), QStringLiteral("#1 / 1"));
    // "127" in the channel 2 field decodes to 12.7.
    QCOMPARE(Panel()->Text2(2)->text(), QStringLiteral("12.7"));
}

void MainWindowTest::pastedCrLfAndLfTextsGiveTheSameFrames()
{
    Paste(Records(3, 1, QStringLiteral("\n")));
    QCOMPARE(m_window->Store().FrameCount(), 3);
    Paste(Records(5, 1, QStringLiteral("\r\n")));
    QCOMPARE(m_window->Store().FrameCount(), 5);
    // The fifth record's field "005" gives 0.5.
    QCOMPARE(m_window->Store().Frames(5).value[2], 0.5);
    // The box itself breaks lines at a lone CR too, so old Mac texts also read.
    Paste(Records(2, 1, QStringLiteral("\r")));
    QCOMPARE(m_window->Store().FrameCount(), 2);
}

void MainWindowTest::fewerFramesMoveThePositionDown()
{
    Paste(Records(12));
    ScrollBar()->setValue(9);
    QCOMPARE(Counter(), QStringLiteral("#9 / 12"));

    QSignalSpy counterTexts(m_window->Navigator()->Text4(), &QLineEdit::textChanged);
    Paste(Records(4, 21));
    // Two updates: first the new count with the old position (#9 / 4), then the position pulled
    // back to the last frame.
    QCOMPARE(counterTexts.size(), 2);
    QCOMPARE(counterTexts.at(0).at(0).toString(), QStringLiteral("#9 / 4"));
    QCOMPARE(counterTexts.at(1).at(0).toString(), QStringLiteral("#4 / 4"));
    QCOMPARE(ScrollBar()->value(), 4);
    // The fourth new record, number 24, gives 2.4.
    QCOMPARE(Panel()->Text2(2)->text(), QStringLiteral("2.4"));
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("Primary Power Supply Volt"));
    QCOMPARE(Chart()->RowCount(), 4);
}

void MainWindowTest::doubleClickEmptiesTheBoxAndKeepsTheChart()
{
    Paste(Records(6));
    ScrollBar()->setValue(3);
    // Selects channel 10, which the chart then follows.
    Panel()->Option1(10)->click();
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("RF Power forward"));

    // A double click in the box empties it.
    QTest::mouseDClick(m_window->Text3()->viewport(), Qt::LeftButton);
    QCOMPARE(m_window->Text3()->toPlainText(), QString());
    QCOMPARE(m_window->Store().FrameCount(), 0);
    QCOMPARE(Counter(), QStringLiteral("#1 / 0"));
    // With no frames the position goes back to 1.
    QCOMPARE(ScrollBar()->value(), 1);
    // Record 1 as the last decode left it.
    QCOMPARE(Panel()->Text2(2)->text(), QStringLiteral("0.1"));
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("Primary Power Supply Volt"));
    // The chart keeps the rows of the earlier decode. They are not cleared with the text.
    QCOMPARE(Chart()->RowCount(), 6);
    QCOMPARE(Chart()->Data(6), QStringLiteral("0"));
}

void MainWindowTest::undoBringsBackTheEmptiedText()
{
    Paste(Records(6));
    const QString pasted = m_window->Text3()->toPlainText();
    QTest::mouseDClick(m_window->Text3()->viewport(), Qt::LeftButton);
    QCOMPARE(m_window->Store().FrameCount(), 0);
    // Ctrl+Z restores the text, and the six frames are decoded again.
    QTest::keyClick(m_window->Text3(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_window->Text3()->toPlainText(), pasted);
    QCOMPARE(m_window->Store().FrameCount(), 6);
    QCOMPARE(Counter(), QStringLiteral("#1 / 6"));
}

void MainWindowTest::showsStaleRecordWhenNothingIsDecoded()
{
    // A line cut short, which decodes to no frame.
    Paste(QStringLiteral("BJ1SB DFH XW2 XW2 broken off"));
    QCOMPARE(m_window->Store().FrameCount(), 0);
    QCOMPARE(Counter(), QStringLiteral("#1 / 0"));
    // The panel still shows values from the record the decoder last held. Channel 1 and Label1
    // stay empty.
    QCOMPARE(Panel()->Text2(23)->text(), QStringLiteral("ON"));
    QCOMPARE(Panel()->Text2(14)->text(), QStringLiteral("OK"));
    QCOMPARE(Panel()->Text2(39)->text(), QStringLiteral("19k2"));
    QCOMPARE(Panel()->Text2(37)->text(), QStringLiteral("0"));
    QCOMPARE(Panel()->Text2(1)->text(), QString());
    QCOMPARE(Panel()->Label1()->text(), QString());
}

void MainWindowTest::decodeHighlightsChannelTwoAndUnselectsOptions()
{
    // The channel is selected before the decode, so the checks below show that the decode clears
    // it.
    Panel()->Option1(10)->click();
    QVERIFY(Panel()->Option1(10)->isChecked());
    Paste(Records(2));
    // A decode highlights channel 2 and leaves the other fields white.
    QCOMPARE(Panel()->Text2(2)->palette().color(QPalette::Base), QColor(255, 255, 192));
    QCOMPARE(Panel()->Text2(10)->palette().color(QPalette::Base), QColor(255, 255, 255));
    for (int c = 0; c < decoding::kChannelCount; ++c)
        QVERIFY2(!Panel()->Option1(c)->isChecked(), qPrintable(QString::number(c)));

    // A click at (5, 8), inside the button's indicator.
    QTest::mouseClick(Panel()->Option1(6), Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(Panel()->Option1(6)->isChecked());
    QCOMPARE(Panel()->Text2(6)->palette().color(QPalette::Base), QColor(255, 255, 192));
    QCOMPARE(Panel()->Text2(2)->palette().color(QPalette::Base), QColor(255, 255, 255));
}

void MainWindowTest::chartFollowsEachDecodeAndClick()
{
    Paste(Records(40));
    QCOMPARE(Chart()->RowCount(), 40);
    // One chart point per row.
    QCOMPARE(Chart()->Series()->count(), 40);
    Paste(Records(10, 101));
    QCOMPARE(Chart()->RowCount(), 10);
    QCOMPARE(Chart()->Series()->count(), 10);
    for (int row = 1; row <= 10; ++row) {
        QCOMPARE(Chart()->RowLabel(row), QString::number(row));
        // Records 101 to 110 give the values 10.1 to 11.
        QCOMPARE(Chart()->Data(row), QString::number((100 + row) / 10.0));
    }

    Panel()->Option1(4)->click();
    QCOMPARE(m_window->Frame3()->title(), QStringLiteral("DC/DC Converter Voltage"));
    // Channel 4 of the first record.
    QCOMPARE(Chart()->Data(1), QStringLiteral("2.56"));
}

void MainWindowTest::scrollBarShowsFrameAndCounter()
{
    Paste(Records(12));
    // A click near the right end steps the position by one, from 1 to 2.
    QTest::mouseClick(ScrollBar(), Qt::LeftButton, {}, QPoint(ScrollBar()->width() - 5, 12));
    QCOMPARE(ScrollBar()->value(), 2);
    QCOMPARE(Counter(), QStringLiteral("#2 / 12"));
    ScrollBar()->setValue(5);
    QCOMPARE(Counter(), QStringLiteral("#5 / 12"));
    QCOMPARE(Panel()->Text2(2)->text(), QStringLiteral("0.5"));
    // Values past the frame count are clamped to the last frame, 12.
    ScrollBar()->setValue(13);
    QCOMPARE(ScrollBar()->value(), 12);
}

void MainWindowTest::droppedTextIsNotInserted()
{
    QMimeData data;
    data.setText(Records(1));
    QWidget *target = m_window->Text3()->viewport();
    // The drop is delivered the way a drag would deliver it. It is accepted, yet nothing goes into
    // the box.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(m_window->Text3()->toPlainText(), QString());
    QCOMPARE(m_window->Store().FrameCount(), 0);
}

void MainWindowTest::statusLineTellsWhatWasNotRead()
{
    Paste(QStringLiteral("XW-2A pass\n") + Records(2, 1, QStringLiteral("\n"))
        + QStringLiteral("\nBJ1SB DFH XW2"));
    QCOMPARE(m_window->Label2()->text(),
        QStringLiteral("2 records; lines 1 and 4 are not records (hover them for why)"));
    Paste(Records(2));
    // A paste with nothing to report clears the status line.
    QCOMPARE(m_window->Label2()->text(), QString());

    // A newer message of the screenshot export stays when there is nothing to tell.
    m_window->Label2()->setText(QStringLiteral("/tmp/xw2_02102015.bmp saved"));
    Paste(Records(3));
    QCOMPARE(m_window->Label2()->text(), QStringLiteral("/tmp/xw2_02102015.bmp saved"));

    // Only 100 records are loaded; the status line gives the total of 137.
    Paste(Records(137));
    QCOMPARE(m_window->Store().FrameCount(), 100);
    QCOMPARE(
        m_window->Label2()->text(), QStringLiteral("Only the first 100 of 137 records are loaded"));
}

void MainWindowTest::screenshotButtonSavesTheClientArea()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Paste(Records(3));
    exporting::ScreenshotExport *screenshot = m_window->Screenshot();
    screenshot->setImagePath(folder.path() + QLatin1Char('/'));
    // The converter folder comes from a build macro.
    screenshot->setConverterFolder(QStringLiteral(NCONVERT_FOLDER));
    QSignalSpy finished(screenshot, &exporting::ScreenshotExport::finished);
    QVERIFY(m_window->Command1()->isVisible());
    QTest::mouseClick(m_window->Command1(), Qt::LeftButton);
    // The export finishes asynchronously, so the case waits for its finished signal.
    QVERIFY(finished.wait(20000));

    const QString png = folder.path() + QStringLiteral("/xw2_")
        + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".png");
    QCOMPARE(m_window->Label2()->text(), png + QStringLiteral(" converted and saved"));
    const QImage image(png);
    QCOMPARE(image.size(), QSize(755, 672));
}

void MainWindowTest::missingConverterIsToldInAMessageBox()
{
    // The signal is raised directly, without a real missing converter.
    emit m_window->Screenshot()->converterMissing();
    auto *box = m_window->findChild<QMessageBox *>();
    QVERIFY(box && box->isVisible());
    QVERIFY(box->isModal());
    QCOMPARE(box->text(), QStringLiteral("nconvert.exe not found"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QPointer<QMessageBox> closed = box;
    box->button(QMessageBox::Ok)->click();
    // Runs pending deleteLater calls, so a box that deletes itself when closed is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closed.isNull()); // deleted once closed
}

void MainWindowTest::infoOpensOnceAndExitEndsTheProgram()
{
    auto *infoAction = m_window->findChild<QAction *>(QStringLiteral("MenuInfo"));
    auto *exitAction = m_window->findChild<QAction *>(QStringLiteral("MnuFileExit"));
    QVERIFY(infoAction && exitAction);
    infoAction->trigger();
    QPointer<shell::Info> info = m_window->InfoWindow();
    QVERIFY(info && info->isVisible());
    QVERIFY(!info->isModal());
    infoAction->trigger();
    QCOMPARE(m_window->InfoWindow(), info.data());

    // Exit leaves the event loop at once, with the about window still open.
    QTimer::singleShot(0, exitAction, &QAction::trigger);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    // Exit ends the loop with code 0.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void MainWindowTest::startSettingsReachTheButtonAndTheExport_data()
{
    QTest::addColumn<bool>("screenshotButton");
    QTest::addColumn<bool>("makeImageFolder");
    // Each row gives whether the button is shown and whether the export makes a missing folder.
    QTest::newRow("button shown, default folder made when saving") << true << true;
    QTest::newRow("button hidden, folder from conf.ini") << false << false;
}

void MainWindowTest::startSettingsReachTheButtonAndTheExport()
{
    QFETCH(bool, screenshotButton);
    QFETCH(bool, makeImageFolder);

    QTemporaryDir home;
    // A nested folder that does not exist yet.
    const QString shots = home.filePath(QStringLiteral("Pictures/XW-2/"));
    Form1 window(shell::StartSettings { shots, screenshotButton, makeImageFolder });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.ImagePath(), shots);
    QCOMPARE(window.Command1()->isVisible(), screenshotButton);

    // The export takes the folder as it is, and makes it only when told to.
    window.Screenshot()->setConverterFolder(QStringLiteral(NCONVERT_FOLDER));
    QSignalSpy finished(window.Screenshot(), &exporting::ScreenshotExport::finished);
    window.Screenshot()->TakeScreenshot();
    // The count check covers an export that finishes before wait is called.
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    // The first argument of finished is the saved file's path, inside the given folder.
    QVERIFY(finished.first().first().toString().startsWith(shots + QStringLiteral("xw2_")));
    // The folder exists afterwards only when the settings say to make it.
    QCOMPARE(QFileInfo::exists(shots), makeImageFolder);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
