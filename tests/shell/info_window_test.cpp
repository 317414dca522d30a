/*
 * Checks the Info window built by shell::Info: the texts, placement and look of its labels, its
 * fixed size and title-bar buttons, and how shell::ShowInfo manages a single window through a
 * QPointer. Each case builds a fresh window and finds its labels by object name, so the object
 * names in the window's code are part of what is tested. The geometry and text cases are
 * data-driven. The last case relies on a closed window deleting itself, which is what lets
 * ShowInfo tell an open window from a closed one.
 */
#include "shell/info_window.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

class InfoWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTexts_data();
    void showsTexts();
    void disclaimerIsTheAuthorsIscParagraph();
    void isFixedTopLevelWithoutMinimizeOrMaximize();
    void labelsSitAtTheirPlaces_data();
    void labelsSitAtTheirPlaces();
    void looksAsDesigned();
    void showInfoReusesOpenWindowAndReloadsClosedOne();
};

namespace {

// Finds a label by object name and returns null when there is none. showsTexts guards against
// that. The other cases dereference the label directly.
QLabel *FindLabel(const QWidget &window, const char *name)
{
    return window.findChild<QLabel *>(QLatin1String(name));
}

} // namespace

// Each row pairs a label's object name with its exact text.
void InfoWindowTest::showsTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1 program name") << "Label1"
                                         << "Vantrel";
    QTest::newRow("Label2 version line with four spaces")
        << "Label2"
        << "Version " VANTREL_VERSION "    (02 Oct 2015)";
    QTest::newRow("Label6 homepage caption") << "Label6"
                                             << "Homepage:";
    QTest::newRow("Label7 e-mail caption") << "Label7"
                                           << "e-mail:";
    QTest::newRow("Label4 address names this project") << "Label4"
                                                       << "vantrel.example.org";
    QTest::newRow("Label5 address names this project") << "Label5"
                                                       << "vantrel@example.org";
    QTest::newRow("Label9 satellites") << "Label9"
                                       << "XW-2A ... XW-2D";
}

void InfoWindowTest::showsTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    shell::Info info;
    // The QByteArray from toLatin1 lives until the call ends, so the name pointer stays valid.
    const QLabel *label = FindLabel(info, name.toLatin1());
    QVERIFY2(label, qPrintable(name));
    QCOMPARE(label->text(), text);
}

void InfoWindowTest::disclaimerIsTheAuthorsIscParagraph()
{
    shell::Info info;
    const QString text = FindLabel(info, "Label11")->text();
    // The exact length pins down the whole wording, not just the checked start, middle and end.
    QCOMPARE(text.size(), 485);
    QVERIFY(text.startsWith("THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL"));
    QVERIFY(text.contains("IN NO EVENT SHALL THE AUTHOR BE LIABLE"));
    QVERIFY(text.endsWith("IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE."));
    // One paragraph with no line breaks, so the label's own wrapping lays it out.
    QVERIFY(!text.contains(u'\n'));
}

void InfoWindowTest::isFixedTopLevelWithoutMinimizeOrMaximize()
{
    shell::Info info;
    QCOMPARE(info.windowTitle(), "Info");
    QVERIFY(info.isWindow());
    QVERIFY(!info.parentWidget());
    const Qt::WindowFlags flags = info.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // With minimum and maximum equal, the window cannot be resized.
    QCOMPARE(info.minimumSize(), QSize(599, 350));
    QCOMPARE(info.maximumSize(), QSize(599, 350));
}

void InfoWindowTest::labelsSitAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    // Twips divided by 15; Label2 is placed inside Frame1.
    QTest::newRow("Label1") << "Label1" << QRect(8, 8, 281, 25);
    QTest::newRow("Label8") << "Label8" << QRect(8, 72, 49, 17);
    QTest::newRow("Label2 in Frame1") << "Label2" << QRect(8, 16, 209, 17);
    QTest::newRow("Label4") << "Label4" << QRect(72, 152, 121, 17);
    QTest::newRow("Label5") << "Label5" << QRect(72, 168, 121, 17);
    QTest::newRow("Label9") << "Label9" << QRect(8, 216, 161, 25);
    // 272 + 78 = 350, the window's full height.
    QTest::newRow("Label11 reaches the lower edge") << "Label11" << QRect(8, 272, 593, 78);
    // The picture is a QLabel too, so FindLabel finds it.
    QTest::newRow("Image1") << "Image1" << QRect(296, 0, 300, 263);
}

void InfoWindowTest::labelsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    shell::Info info;
    QCOMPARE(FindLabel(info, name.toLatin1())->geometry(), geometry);
}

void InfoWindowTest::looksAsDesigned()
{
    shell::Info info;
    // The window paints a white background.
    QCOMPARE(info.palette().color(QPalette::Window), QColor(Qt::white));

    const QLabel *label11 = FindLabel(info, "Label11");
    QCOMPARE(label11->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    QCOMPARE(QFontInfo(label11->font()).family(), "Liberation Sans");
    QCOMPARE(label11->font().pointSizeF(), 8.25);
    QCOMPARE(FindLabel(info, "Label1")->font().pointSizeF(), 13.5);
    QVERIFY(FindLabel(info, "Label8")->font().bold());

    for (const char *link : { "Label4", "Label5" }) {
        const QLabel *label = FindLabel(info, link);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(label->font().underline());
    }

    const QImage picture = FindLabel(info, "Image1")->pixmap().toImage();
    QCOMPARE(picture.size(), QSize(300, 263));
    // Only shades of grey are used.
    QVERIFY(picture.allGray());
    QVERIFY(picture.pixelColor(0, 0) != picture.pixelColor(130, 160)); // something is drawn
}

void InfoWindowTest::showInfoReusesOpenWindowAndReloadsClosedOne()
{
    QPointer<shell::Info> window;
    shell::ShowInfo(window);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    const QRect screen = window->screen()->availableGeometry();
    // The window is centred on the screen's available area, frame included.
    QCOMPARE(window->frameGeometry().center(), screen.center());

    shell::Info *first = window;
    shell::ShowInfo(window);
    // A second call while the window is open returns the same object.
    QCOMPARE(window.data(), first);

    window->close();
    QTRY_VERIFY(!window); // deleted once control returns to the event loop
    shell::ShowInfo(window);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Nothing owns the last window, so the case deletes it.
    delete window;
}

QTEST_MAIN(InfoWindowTest)
#include "info_window_test.moc"
