// The window's keys, counter, status line and frame exchange, driven as a listener drives them.

#include "shell/main_window.h"

#include "export/screenshot_export.h"

#include "presentation/channel_panel.h"
#include "presentation/look.h"
#include "presentation/navigator.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "tests/decoding/test_lines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using shell::Form1;

namespace {

// "count" records whose primary voltage field reads 1, 2, ... so frames can be told apart.
QString Records(int count)
{
    QStringList lines;
    for (int n = 1; n <= count; ++n) {
        // The number is padded to three digits, so 7 becomes "007"; keysStepThroughFrames expects
        // frame n to show n / 10 in the panel, e.g. 0.7.
        const std::string digits
            = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')).toStdString();
        lines << QString::fromStdString(TelemetryLine({ { 21, digits } }));
    }
    // Records are separated by CRLF, and there is no separator after the last one.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// QtTest runs init before each row of every test function and cleanup after it. Each row therefore
// gets a freshly built and shown Form1, and no frame position, focus or status text carries over
// between rows.
class WindowUseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_window.reset(); }

    void keysStepThroughFrames_data();
    void keysStepThroughFrames();
    void clickingTheScrollBarGivesItTheFocus();
    void counterShowsItsWholeText_data();
    void counterShowsItsWholeText();
    void statusLineKeepsPathStartAndOutcome_data();
    void statusLineKeepsPathStartAndOutcome();

private:
    // These helpers reach through the navigator on each call, so they always return the widgets of
    // the current m_window.
    QScrollBar *ScrollBar() const { return m_window->Navigator()->HScroll1(); }
    QLineEdit *Counter() const { return m_window->Navigator()->Text4(); }

    // The temporary folder lives as long as the test object, so every row writes its pictures
    // under the same folder. Those pictures are removed when the object is destroyed.
    QTemporaryDir m_shots;
    std::unique_ptr<Form1> m_window;
};

void WindowUseTest::initTestCase()
{
    // The C locale is the default, so the window formats decimals the same way as the QLocale::c()
    // strings the tests compare against.
    QLocale::setDefault(QLocale::c());
    // The fonts the program uses, so texts measure as they do for the user.
    presentation::InstallFontSubstitutes();
}

void WindowUseTest::init()
{
    m_window = std::make_unique<Form1>(shell::StartSettings { m_shots.path() + u'/' });
    m_window->show();
    // The test waits for exposure so that geometry, fonts and painting are real before any clicks
    // or width measurements.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void WindowUseTest::keysStepThroughFrames_data()
{
    // With 40 records the frames run from 1 to 40. Page keys move ten frames, and every key is
    // expected to stop at 1 and 40 rather than wrap.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");

    QTest::newRow("Right") << 5 << int(Qt::Key_Right) << 6;
    QTest::newRow("Left") << 5 << int(Qt::Key_Left) << 4;
    QTest::newRow("Left at the first frame") << 1 << int(Qt::Key_Left) << 1;
    QTest::newRow("Right at the last frame") << 40 << int(Qt::Key_Right) << 40;
    QTest::newRow("Page Down: ten on") << 5 << int(Qt::Key_PageDown) << 15;
    QTest::newRow("Page Up: ten back") << 15 << int(Qt::Key_PageUp) << 5;
    QTest::newRow("Page Up near the start") << 5 << int(Qt::Key_PageUp) << 1;
    QTest::newRow("Page Down near the end") << 35 << int(Qt::Key_PageDown) << 40;
    QTest::newRow("Home") << 23 << int(Qt::Key_Home) << 1;
    QTest::newRow("End") << 23 << int(Qt::Key_End) << 40;
}

void WindowUseTest::keysStepThroughFrames()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);

    // Pasting the records is what gives the navigator its frames. The setValue that follows only
    // means anything once the range covers them.
    m_window->Text3()->setPlainText(Records(40));
    ScrollBar()->setValue(from);
    ScrollBar()->setFocus();
    QTest::keyClick(ScrollBar(), static_cast<Qt::Key>(key));
    // The scroll bar value, the counter text and the panel field must all agree on the new frame.
    // For example, to = 15 gives "#15 / 40" and "1.5".
    QCOMPARE(ScrollBar()->value(), to);
    QCOMPARE(Counter()->text(), QStringLiteral("#%1 / 40").arg(to));
    QCOMPARE(m_window->Frame1()->Text2(2)->text(), QLocale::c().toString(to / 10.0));
}

void WindowUseTest::clickingTheScrollBarGivesItTheFocus()
{
    m_window->Text3()->setPlainText(Records(3));
    m_window->Text3()->setFocus();
    // The click lands 5 px from the right end, which is expected to step from frame 1 to 2. Focus
    // must then move from the text box to the bar, so that the End key sent to the focus widget
    // reaches frame 3.
    QTest::mouseClick(ScrollBar(), Qt::LeftButton, {}, QPoint(ScrollBar()->width() - 5, 8));
    QCOMPARE(ScrollBar()->value(), 2);
    QCOMPARE(QApplication::focusWidget(), ScrollBar());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QCOMPARE(ScrollBar()->value(), 3);
}

void WindowUseTest::counterShowsItsWholeText_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("counter");

    // The rows cover one-, two- and three-digit counters. With 130 records the test expects only
    // 100 frames to be kept.
    QTest::newRow("1") << 1 << "#1 / 1";
    QTest::newRow("99") << 99 << "#99 / 99";
    QTest::newRow("100") << 100 << "#100 / 100";
    QTest::newRow("more than are kept") << 130 << "#100 / 100";
}

void WindowUseTest::counterShowsItsWholeText()
{
    QFETCH(int, records);
    QFETCH(QString, counter);

    m_window->Text3()->setPlainText(Records(records));
    ScrollBar()->setFocus();
    QTest::keyClick(ScrollBar(), Qt::Key_End);
    QCOMPARE(Counter()->text(), counter);
    // The cursor stands after the text; had the text overrun the box, painting it would have
    // scrolled its beginning, the "#", out of view to keep the cursor in.
    Counter()->repaint();
    // The cursor sits after the last character. Its x stays at or beyond the full text width only
    // if nothing was scrolled left out of view.
    const int cursor = Counter()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    QVERIFY2(cursor >= Counter()->fontMetrics().horizontalAdvance(counter),
        qPrintable(QStringLiteral("cursor at %1").arg(cursor)));
}

void WindowUseTest::statusLineKeepsPathStartAndOutcome_data()
{
    QTest::addColumn<QByteArray>("converter");
    QTest::addColumn<QString>("outcome");

    // The stub converter takes its last argument and copies it with .bmp replaced by .png, acting
    // as a successful conversion.
    QTest::newRow("converted") << QByteArray(
        "#!/bin/sh\nfor a; do f=$a; done\ncp \"$f\" \"${f%.bmp}.png\"\n")
                               << " converted and saved";
    // This stub writes a long error to stderr and exits with 1. The status line must still show
    // the failure outcome in full.
    QTest::newRow("converter fails at length")
        << QByteArray("#!/bin/sh\necho 'nconvert: cannot write the output file, the disk is full "
                      "or the folder is read-only' >&2\nexit 1\n")
        << " saved, conversion to PNG failed";
}

void WindowUseTest::statusLineKeepsPathStartAndOutcome()
{
    QFETCH(QByteArray, converter);
    QFETCH(QString, outcome);

    QTemporaryDir converterFolder;
    QFile script(converterFolder.filePath(QStringLiteral("nconvert")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(converter);
    script.close();
    // Owner-execute permission is needed for the export to run the script as the converter.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    // The long folder name with spaces forces the status line to shorten what it shows.
    const QString folder = m_shots.path()
        + QStringLiteral("/a folder of telemetry pictures/from the XW-2 satellites/"
                         "taken during the passes of this week/");
    QVERIFY(QDir().mkpath(folder));
    m_window->Screenshot()->setImagePath(folder);
    m_window->Screenshot()->setConverterFolder(converterFolder.path());
    // The spy is attached before the click so that a quick finished signal is not missed. The wait
    // allows up to 20 seconds.
    QSignalSpy finished(m_window->Screenshot(), &exporting::ScreenshotExport::finished);
    QTest::mouseClick(m_window->Command1(), Qt::LeftButton);
    QVERIFY(finished.wait(20000));

    shell::StatusLine *status = m_window->Label2();
    const QString shown = status->text();
    // The tooltip and Message hold the full text: the folder, a file starting with "xw2_", and the
    // outcome.
    QVERIFY2(status->toolTip().startsWith(folder + QStringLiteral("xw2_")),
        qPrintable(status->toolTip()));
    QVERIFY(status->toolTip().contains(outcome));
    QCOMPARE(status->Message(), status->toolTip());
    // The shown text must contain an ellipsis (U+2026). It must also keep the first five
    // characters of the path and the whole outcome, and fit inside the label's contents width.
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith(folder.left(5)), qPrintable(shown));
    QVERIFY2(shown.contains(outcome), qPrintable(shown));
    QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
}

QTEST_MAIN(WindowUseTest)
#include "window_use_test.moc"
