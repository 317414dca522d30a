#include "presentation/navigator.h"

#include "decoding/frame_decoder.h"
#include "presentation/channel_panel.h"
#include "presentation/channel_selection.h"
#include "presentation/chart_control.h"
#include "presentation/history_chart.h"
#include "tests/decoding/test_lines.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// "count" records whose primary supply reads 0.1 V, 0.2 V, ... so that frames can be told apart.
std::string Records(int count)
{
    std::string text;
    for (int n = 1; n <= count; ++n) {
        const std::string digits
            = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')).toStdString();
        text.append(n > 1 ? "\r\n" : "").append(TelemetryLine({ { 21, digits } }));
    }
    return text;
}

// The navigator with the panels it drives, as the main window holds them.
struct Panels
{
    decoding::FrameStore store;
    presentation::ChannelPanel panel { store };
    presentation::HistoryChart chart { store };
    presentation::ChannelSelection selection { panel, chart };
    presentation::Navigator navigator { store, panel, selection };

    void Decode(int records)
    {
        decoding::DecodeText(store, Records(records));
        navigator.RefreshAfterDecode();
    }
};

} // namespace

class NavigatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void refreshFollowsTheFrameCount_data();
    void refreshFollowsTheFrameCount();
    void refreshChartsThePrimaryVoltage();
    void movingTheScrollBarShowsThatFrame();
};

void NavigatorTest::refreshFollowsTheFrameCount_data()
{
    QTest::addColumn<int>("before"); // records of the earlier decode
    QTest::addColumn<int>("position"); // where the user left the scroll bar
    QTest::addColumn<int>("after"); // records of the new decode
    QTest::addColumn<QStringList>("counterTexts"); // every text the counter shows, in order
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("shown"); // the primary voltage in the panel

    QTest::newRow("first decode") << 0 << 1 << 3 << QStringList { "#1 / 3" } << 3 << "0.1";
    QTest::newRow("more frames keep the position")
        << 3 << 2 << 5 << QStringList { "#2 / 5" } << 5 << "0.2";
    // Lowering the bound below the position moves it, which the counter shows too.
    QTest::newRow("fewer frames move the position down")
        << 12 << 9 << 4 << QStringList { "#9 / 4", "#4 / 4" } << 4 << "0.4";
    // The panel shows record 1 as the earlier decode left it.
    QTest::newRow("no frames") << 6 << 3 << 0 << QStringList { "#3 / 0", "#1 / 0" } << 1 << "0.1";
    QTest::newRow("more than the store holds")
        << 0 << 1 << 137 << QStringList { "#1 / 100" } << 100 << "0.1";
}

void NavigatorTest::refreshFollowsTheFrameCount()
{
    QFETCH(int, before);
    QFETCH(int, position);
    QFETCH(int, after);
    QFETCH(QStringList, counterTexts);
    QFETCH(int, maximum);
    QFETCH(QString, shown);

    Panels panels;
    panels.Decode(before);
    panels.navigator.HScroll1()->setValue(position);
    QSignalSpy counter(panels.navigator.Text4(), &QLineEdit::textChanged);
    panels.Decode(after);

    QStringList texts;
    for (const QList<QVariant> &arguments : counter)
        texts << arguments.at(0).toString();
    QCOMPARE(texts, counterTexts);
    QCOMPARE(panels.navigator.HScroll1()->maximum(), maximum);
    QCOMPARE(panels.navigator.HScroll1()->minimum(), 1);
    QVERIFY(panels.navigator.HScroll1()->isEnabled());
    QCOMPARE(panels.panel.Text2(decoding::kPrimaryVoltChannel)->text(), shown);
}

void NavigatorTest::refreshChartsThePrimaryVoltage()
{
    Panels panels;
    panels.panel.Option1(10)->click();
    QCOMPARE(panels.chart.title(), QStringLiteral("RF Power forward"));
    panels.Decode(4);
    QCOMPARE(panels.chart.title(), QStringLiteral("Primary Power Supply Volt"));
    QCOMPARE(panels.chart.MSChart1()->RowCount(), 4);
    QCOMPARE(panels.chart.MSChart1()->Data(4), QStringLiteral("0.4"));
    QVERIFY(!panels.panel.Option1(10)->isChecked());
    QCOMPARE(panels.panel.Text2(decoding::kPrimaryVoltChannel)->palette().color(QPalette::Base),
        QColor(255, 255, 192));
}

void NavigatorTest::movingTheScrollBarShowsThatFrame()
{
    Panels panels;
    panels.Decode(12);
    panels.panel.Option1(10)->click();
    panels.navigator.HScroll1()->setValue(7);
    QCOMPARE(panels.navigator.Text4()->text(), QStringLiteral("#7 / 12"));
    QCOMPARE(panels.panel.Text2(decoding::kPrimaryVoltChannel)->text(), QStringLiteral("0.7"));
    // Stepping through frames leaves the chart as the user chose it.
    QCOMPARE(panels.chart.title(), QStringLiteral("RF Power forward"));
}

QTEST_MAIN(NavigatorTest)
#include "navigator_test.moc"
