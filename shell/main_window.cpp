#include "shell/main_window.h"

#include "export/screenshot_export.h"
#include "export/screenshot_texts.h"
#include "listening/heard_record.h"
#include "presentation/channel_panel.h"
#include "presentation/channel_selection.h"
#include "presentation/chart_control.h"
#include "presentation/history_chart.h"
#include "presentation/look.h"
#include "presentation/navigator.h"
#include "shell/decode_status.h"
#include "shell/frame_exchange.h"
#include "shell/frame_keeper.h"
#include "shell/heard_receiver.h"
#include "shell/heard_text.h"
#include "shell/hearing.h"
#include "shell/history_window.h"
#include "shell/info_window.h"
#include "shell/paste_box.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

namespace shell {
namespace {

using presentation::DialogFont;
using presentation::LayoutFont;
using presentation::Px;
using presentation::SetColour;

// The frames' captions are bold and grey; their contents keep the ordinary font and colours.
void StyleFrame(QWidget *frame)
{
    const QPalette childPalette = frame->palette();
    const QFont childFont = DialogFont();
    frame->setFont(DialogFont(true));
    SetColour(frame, QPalette::WindowText, presentation::kCaptionGrey);
    for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->testAttribute(Qt::WA_SetFont))
            child->setFont(childFont);
        if (!child->testAttribute(Qt::WA_SetPalette))
            child->setPalette(childPalette);
    }
}

// A recording by its content, or else by its name: WAV, FLAC and Ogg files of any name.
bool IsRecording(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.name().startsWith(QStringLiteral("audio/"))
        || type.inherits(QStringLiteral("audio/x-wav"))
        || type.inherits(QStringLiteral("audio/ogg"));
}

} // namespace

Form1::Form1(const StartSettings &settings, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantrel"));
    // The about window, having no owner, takes the program's icon too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vantrel.png")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto *client = new QWidget(this);
    client->setFixedSize(Px(11385), Px(10140));
    client->setAutoFillBackground(true);
    SetColour(client, QPalette::Window, presentation::kFormGrey);
    setCentralWidget(client);

    auto *fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("MnuFile"));
    // New functions go above Exit.
    m_historyAction = fileMenu->addAction(QStringLiteral("History…"));
    m_historyAction->setObjectName(QStringLiteral("MnuFileHistory"));
    m_historyAction->setShortcut(Qt::CTRL | Qt::Key_H);
    m_historyAction->setShortcutVisibleInContextMenu(true);
    connect(m_historyAction, &QAction::triggered, this, &Form1::ShowHistory);
    QAction *exitAction = fileMenu->addAction(QStringLiteral("Exit"));
    exitAction->setObjectName(QStringLiteral("MnuFileExit"));
    connect(exitAction, &QAction::triggered, qApp, &QApplication::quit);
    QAction *infoAction = menuBar()->addAction(QStringLiteral("Info"));
    infoAction->setObjectName(QStringLiteral("MenuInfo"));
    connect(infoAction, &QAction::triggered, this, &Form1::MenuInfo_Click);

    m_text3 = new PasteBox(client);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text3->setGeometry(Px(120), Px(120), Px(11175), Px(1095));
    m_text3->setFont(LayoutFont(QStringLiteral("Courier New"), 9));
    m_text3->setToolTip(QStringLiteral("copy and paste the telemetry here - one record per line"));

    m_panel = new presentation::ChannelPanel(m_store, client);
    m_panel->setObjectName(QStringLiteral("Frame1"));
    m_panel->setGeometry(Px(120), Px(1320), Px(11175), Px(3975));
    StyleFrame(m_panel);

    m_chart = new presentation::HistoryChart(m_store, client);
    m_chart->setObjectName(QStringLiteral("Frame3"));
    m_chart->setGeometry(Px(120), Px(5400), Px(11175), Px(4215));
    StyleFrame(m_chart);

    m_selection = new presentation::ChannelSelection(*m_panel, *m_chart, this);

    // The frame's time, when its record came dated, just under the satellite's name.
    m_frameTime = new QLabel(m_panel);
    m_frameTime->setObjectName(QStringLiteral("FrameTime"));
    m_frameTime->setGeometry(Px(7440), Px(495), Px(3615), Px(225));
    m_frameTime->setFont(DialogFont());
    SetColour(m_frameTime, QPalette::WindowText, presentation::kCaptionGrey);

    m_command1 = new QPushButton(QStringLiteral("S"), client);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(Px(120), Px(9720), Px(495), Px(255));
    m_command1->setFont(DialogFont());

    m_label2 = new StatusLine(client);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setGeometry(Px(840), Px(9720), Px(6735), Px(255));
    m_label2->setFont(DialogFont());
    SetColour(m_label2, QPalette::WindowText, presentation::kCaptionGrey);

    m_navigator = new presentation::Navigator(m_store, *m_panel, *m_selection, client);
    m_navigator->setObjectName(QStringLiteral("Navigator"));
    // Its right edge, the scroll bar's, stays where drawn; a wider counter grows to the left.
    m_navigator->move(Px(10200 + 1095) - m_navigator->width(), Px(9720));

    // The scroll bar comes first in the tab order and holds the focus when the window opens.
    QWidget *previous = m_navigator->HScroll1();
    for (QWidget *next :
        { static_cast<QWidget *>(m_text3), static_cast<QWidget *>(m_panel->Option1(1)),
            static_cast<QWidget *>(m_command1), static_cast<QWidget *>(m_navigator->Text4()) }) {
        setTabOrder(previous, next);
        previous = next;
    }
    m_navigator->HScroll1()->setFocus();

    // The chart marks the frame on show; clicking a point or its label shows that frame, as if
    // the scroll bar had been moved there.
    presentation::ChartControl *chart = m_chart->MSChart1();
    QScrollBar *scrollBar = m_navigator->HScroll1();
    chart->SetCurrentRow(scrollBar->value());
    connect(
        scrollBar, &QScrollBar::valueChanged, chart, &presentation::ChartControl::SetCurrentRow);
    connect(chart, &presentation::ChartControl::rowClicked, scrollBar, &QScrollBar::setValue);
    connect(scrollBar, &QScrollBar::valueChanged, this, &Form1::ShowFrameTime);

    // The window's grey becomes transparent in the PNG.
    m_screenshot = new exporting::ScreenshotExport(this, presentation::kFormGrey, this);
    connect(m_command1, &QPushButton::clicked, m_screenshot,
        &exporting::ScreenshotExport::TakeScreenshot);
    connect(m_screenshot, &exporting::ScreenshotExport::statusChanged, m_label2,
        &StatusLine::ShowReport);
    connect(m_screenshot, &exporting::ScreenshotExport::converterMissing, this,
        &Form1::ShowConverterMissing);
    connect(m_text3, &QPlainTextEdit::textChanged, this, &Form1::Text3_Change);

    // Frames in and out: the paste box's menu opens a file, the panel's and the chart's copy and
    // save; the keys work anywhere in the window.
    m_exchange = new FrameExchange(this, m_store, *m_text3, *m_navigator->HScroll1(), *m_label2);
    m_text3->AddMenuAction(m_exchange->OpenTextAction());
    for (QWidget *area : { static_cast<QWidget *>(m_panel), static_cast<QWidget *>(m_chart) }) {
        area->setContextMenuPolicy(Qt::ActionsContextMenu);
        area->addAction(m_exchange->CopyFrameAction());
        area->addAction(m_exchange->SaveCsvAction());
        area->addAction(m_historyAction);
    }
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_hearing = new shell::Hearing(*this, [this] { return static_cast<int>(m_store.RecordsFound()); });
    new HeardReceiver(*m_hearing, *m_text3, *m_label2, *m_navigator->HScroll1(), *this);
    // In the paste box's right-click menu, after the edit commands, in a group of their own.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    for (QAction *action : { separator, m_hearing->OpenRecordingAction(), m_hearing->RecordingAction(),
             m_hearing->ListenLiveAction(), m_hearing->InputMenu()->menuAction() })
        m_text3->AddMenuAction(action);
    m_keeper = new FrameKeeper(settings, this);
    m_keeper->Watch([this] { return m_text3->CrLfText(); }, [this] { return m_exchange->Source(); });
    connect(m_keeper, &FrameKeeper::failed, m_label2,
        [this](const QString &message) { m_label2->ShowMessage(message); });
    // Heard records are kept under their recording (or "live") with their doubts, not as pasted.
    const auto keepHeard = [this](const HeardBatch &batch, bool correction) {
        std::vector<archive::NewFrame> frames;
        for (const listening::HeardRecord &record : batch.records) {
            archive::NewFrame &frame = frames.emplace_back();
            frame.text = record.text;
            frame.source = batch.source.toStdString();
            if (batch.start)
                frame.time = *batch.start + HeardOffsetMillis(record);
            frame.certainty = record.certainty;
            frame.correction = correction;
        }
        m_keeper->KeepHeard(std::move(frames));
    };
    connect(m_hearing, &Hearing::recordsHeard, m_keeper,
        [keepHeard](const HeardBatch &batch) { keepHeard(batch, false); });
    connect(m_hearing, &Hearing::recordCorrected, m_keeper,
        [keepHeard](int, const QString &, const HeardBatch &batch) { keepHeard(batch, true); });
    m_exchange->SetFolderMemory(&m_memory);
    m_hearing->SetFolderMemory(&m_memory);
    connect(m_text3, &PasteBox::filesDropped, this, &Form1::OpenFiles);
    setAcceptDrops(true);
    connect(m_panel, &presentation::ChannelPanel::optionClicked, this, [this](int channel) {
        m_memory.channel = channel;
        // Picked in this run: the earlier run's pick has had its day.
        if (!m_restoringChannel)
            m_channelToRestore.reset();
    });

    // The frames' ways in and out, with their keys, above "Exit", which stays last.
    fileMenu->insertActions(exitAction,
        { m_exchange->OpenTextAction(), m_hearing->OpenRecordingAction(),
            m_exchange->SaveCsvAction() });
    fileMenu->insertSeparator(exitAction);
    // "History…" goes next to "Exit", below the frames' ways in and out.
    fileMenu->insertAction(exitAction, m_historyAction);
    Form1_Load(settings);
}

void Form1::Form1_Load(const StartSettings &settings)
{
    m_imagePath = settings.imagePath;
    m_screenshot->setImagePath(m_imagePath);
    m_screenshot->setMakeFolder(settings.makeImageFolder);
    m_command1->setVisible(settings.screenshotButton);
}

Form1::~Form1()
{
    // The last text's frames are kept while the paste box is still there to read.
    delete m_keeper;
    delete m_history;
    if (!m_memoryPath.isEmpty())
        WriteWindowMemory(m_memoryPath, m_memory);
    // The about window has no owner; it goes with the program.
    delete m_info;
}

void Form1::ShowConverterMissing()
{
    // Modal, but it does not hold up the caller: the export goes on while the user reads it.
    auto *box = new QMessageBox(QMessageBox::Information, exporting::ConverterMissingTitle(),
        exporting::ConverterMissingText(), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

void Form1::RememberIn(const QString &path)
{
    m_memoryPath = path;
    m_memory = ReadWindowMemory(path);
    m_channelToRestore = m_memory.channel;
}

bool Form1::RestorePosition()
{
    if (!m_memory.position)
        return false;
    // Where the title bar would be: a window whose grip is off every screen cannot be moved.
    const QPoint grip = *m_memory.position + QPoint(40, 10);
    if (!QGuiApplication::screenAt(grip))
        return false;
    move(*m_memory.position);
    return true;
}

void Form1::OpenFiles(const QStringList &paths)
{
    QStringList texts;
    QStringList recordings;
    for (const QString &path : paths)
        (IsRecording(path) ? recordings : texts) << path;
    if (!texts.isEmpty())
        m_exchange->OpenTextFiles(texts);
    if (!recordings.isEmpty())
        m_hearing->OpenRecording(recordings.constFirst());
}

void Form1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        m_memory.position = pos();
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent *event)
{
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFiles(paths);
}

void Form1::Text3_Change()
{
    decoding::DecodeText(m_store, m_text3->CrLfText().toStdString(), &m_notes);
    m_navigator->RefreshAfterDecode();
    // The channel picked in an earlier run, once there is something to chart.
    if (m_channelToRestore && m_store.FrameCount() > 0) {
        const int channel = *m_channelToRestore;
        m_channelToRestore.reset();
        m_restoringChannel = true;
        m_panel->Option1(channel)->click();
        m_restoringChannel = false;
    }
    ShowFrameTime();
    // Tell what was not read; once all is read again, take back only our own word, so that a
    // newer screenshot message stays. With no frame at all, nothing earlier is left standing.
    QString status = DecodeStatusText(m_store.RecordsFound(), m_notes);
    if (status.isEmpty() && m_store.FrameCount() == 0)
        status = QStringLiteral("No records: the box is empty");
    if (!status.isEmpty())
        m_label2->ShowMessage(status);
    else if (m_label2->Message() == m_decodeStatus)
        m_label2->ShowMessage({});
    m_decodeStatus = status;
    if (m_keeper)
        m_keeper->TextChanged();
}

HistoryWindow *Form1::History() const
{
    return m_history;
}

void Form1::ShowHistory()
{
    // What went in last is in the archive before the window reads it.
    m_keeper->Sync();
    if (!m_history) {
        // A window of its own, not owned: it may stay open beside this one.
        m_history = new HistoryWindow(m_keeper->Path(), m_keeper);
        m_history->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_history->Reload();
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void Form1::ShowFrameTime()
{
    const int number = m_navigator->HScroll1()->value();
    const std::optional<decoding::UtcMillis> time
        = number >= 1 && number <= m_store.FrameCount() ? m_store.FrameTime(number) : std::nullopt;
    m_frameTime->setText(time ? FrameTimeText(*time) : QString());
}

void Form1::MenuInfo_Click()
{
    ShowInfo(m_info);
}

} // namespace shell
