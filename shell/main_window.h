#pragma once

// The main window only wires; the work happens in the panels it holds.
//
//   paste box (Text3) changes -> decoding::DecodeText -> Navigator::RefreshAfterDecode
//       -> counter, scroll bar bound -> ChannelPanel::ShowFrame
//       -> ChannelSelection::Option1_Click(2) -> highlight + HistoryChart::ShowChannelChart
//   option button click        -> ChannelSelection::Option1_Click
//   scroll bar position change -> counter + ChannelPanel::ShowFrame
//   "S" (Command1)             -> screenshot export -> status line (Label2), message box
//   "Info"                     -> about window;  "Exit" -> quit
//   context menus and keys     -> FrameExchange: open a text file, copy a frame, save CSV
//   paste box's right-click menu, Ctrl+R -> Hearing: recordings and live sound into the paste box
//   every decode -> FrameKeeper: the frames into the archive once the text settles
//   "History…" (File menu, chart and panel menus, Ctrl+H) -> HistoryWindow over the archive
//   File menu, files on the command line or dropped -> OpenFiles -> FrameExchange or Hearing
//   start and end -> WindowMemory: last folders, position, last channel picked

#include "decoding/frame_decoder.h"
#include "shell/info_window.h"
#include "shell/settings_file.h"
#include "shell/status_line.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMoveEvent;
class QPushButton;

namespace exporting {
class ScreenshotExport;
}

namespace presentation {
class ChannelPanel;
class ChannelSelection;
class HistoryChart;
class Navigator;
} // namespace presentation

namespace shell {

class FrameExchange;
class FrameKeeper;
class Hearing;
class HistoryWindow;
class PasteBox;

class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    // "settings" are what conf.ini set, read by the caller: the window reads no file itself.
    explicit Form1(const StartSettings &settings, QWidget *parent = nullptr);
    ~Form1() override;

    const decoding::FrameStore &Store() const { return m_store; }
    PasteBox *Text3() const { return m_text3; }
    presentation::ChannelPanel *Frame1() const { return m_panel; }
    presentation::HistoryChart *Frame3() const { return m_chart; }
    presentation::ChannelSelection *Selection() const { return m_selection; }
    presentation::Navigator *Navigator() const { return m_navigator; }
    QPushButton *Command1() const { return m_command1; }
    StatusLine *Label2() const { return m_label2; }
    exporting::ScreenshotExport *Screenshot() const { return m_screenshot; }
    Info *InfoWindow() const { return m_info; }
    FrameExchange *Exchange() const { return m_exchange; }
    QString ImagePath() const { return m_imagePath; }
    shell::Hearing *Hearing() const { return m_hearing; }
    // The time of the frame on show, under the satellite's name; empty when not known.
    QLabel *FrameTime() const { return m_frameTime; }
    FrameKeeper *Keeper() const { return m_keeper; }
    QAction *HistoryAction() const { return m_historyAction; }
    // Null until first opened.
    HistoryWindow *History() const;
    // Opens the History window, or brings it up to date and to the front.
    void ShowHistory();

    // What the window remembers between runs, as it stands.
    WindowMemory &Memory() { return m_memory; }

    // Opens text files into the paste box, one below the other, and hears the first recording
    // (WAV, FLAC, Ogg: told by content and name) as "Open Recording…" would.
    void OpenFiles(const QStringList &paths);

    // Remembers in the file at "path" from now on: reads what it holds now (the channel picked
    // is charted by the first decode that gives frames) and writes it back as the window goes.
    void RememberIn(const QString &path);
    // Moves the window where it was last, if that is still on a screen; false when it is not.
    bool RestorePosition();

protected:
    void moveEvent(QMoveEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Applies the start-up settings: the screenshot folder and the button's visibility.
    void Form1_Load(const StartSettings &settings);
    void Text3_Change();
    void ShowFrameTime();
    void MenuInfo_Click();
    void ShowConverterMissing();

    decoding::FrameStore m_store;
    PasteBox *m_text3 = nullptr;
    presentation::ChannelPanel *m_panel = nullptr;
    presentation::HistoryChart *m_chart = nullptr;
    presentation::ChannelSelection *m_selection = nullptr;
    presentation::Navigator *m_navigator = nullptr;
    QPushButton *m_command1 = nullptr;
    StatusLine *m_label2 = nullptr;
    exporting::ScreenshotExport *m_screenshot = nullptr;
    QPointer<Info> m_info;
    FrameExchange *m_exchange = nullptr;
    shell::Hearing *m_hearing = nullptr;
    QLabel *m_frameTime = nullptr;
    FrameKeeper *m_keeper = nullptr;
    QAction *m_historyAction = nullptr;
    QPointer<HistoryWindow> m_history;
    QString m_imagePath;
    decoding::DecodeNotes m_notes;
    QString m_decodeStatus; // what the last decode wrote into the status line
    WindowMemory m_memory;
    QString m_memoryPath;
    std::optional<int> m_channelToRestore; // the earlier run's pick, until the first frames
    bool m_restoringChannel = false;
};

} // namespace shell
