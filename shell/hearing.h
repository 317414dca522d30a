#pragma once

// Hearing the beacon in the window: a recording or the live sound input goes through the
// listening library on a worker thread, and what it hears lands in the paste box as a paste
// would, so decode, panel, chart and navigator follow unchanged.
//
//   "Open Recording…" (Ctrl+R) -> file dialog -> OpenRecording -> worker thread: read, hear,
//       draw the waterfall (progress dialog, Cancel) -> paste box + status line + "Recording"
//   "Listen Live" -> sound input (QAudioSource) -> ListenTo(stream) -> worker thread, block by
//       block -> each record into the paste box as soon as it is heard; a second click stops
//   "Recording" window: a click on a record's span -> that frame on the navigator

#include "presentation/waterfall_view.h"
#include "shell/recording_window.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QAudioSource;
class QIODevice;
class QMenu;
class QProgressDialog;
class QTimer;

namespace listening {
struct HeardRecord;
struct TonePoint;
} // namespace listening

namespace shell {

class Form1;
class SampleReader;

class Hearing : public QObject
{
    Q_OBJECT

public:
    explicit Hearing(Form1 &window);
    ~Hearing() override;

    QAction *OpenRecordingAction() const { return m_openRecording; }
    QAction *RecordingAction() const { return m_showRecording; }
    QAction *ListenLiveAction() const { return m_listenLive; }
    // Null until the window was first opened.
    RecordingWindow *Recording() const { return m_recording; }

    // Where the sound inputs are listed: the system's by default; tests hand in their own list.
    using InputDevices = std::function<QList<QAudioDevice>()>;
    void SetInputDevices(InputDevices inputs);

    // Hears the recording at "path" on a worker thread behind a progress dialog.
    void OpenRecording(const QString &path);

    // Hears "input", a stream of "format" samples, as they arrive: each record goes into the
    // paste box once heard, the waterfall scrolls along. The sound input comes through here, and
    // so may any other stream. "source" names it in the status line.
    void ListenTo(QIODevice *input, const QAudioFormat &format, const QString &source);
    // Hears what is still pending, then lets the input go.
    void StopListening();
    bool IsListening() const { return m_live != nullptr; }

private:
    struct FileJob;
    struct FileResult;
    struct LiveSession;

    static std::shared_ptr<FileResult> HearFile(const std::string &path, FileJob &job);
    void ChooseRecording();
    void ListenLive_Triggered();
    void StartSoundInput();
    // Enables "Listen Live" when there is a sound input, else says why it cannot be used.
    void UpdateInputs();
    void ShowRecordingWindow();
    void ShowRecordFrame(int number);

    void FileDone(const std::shared_ptr<FileJob> &job, const std::shared_ptr<FileResult> &result);
    void LiveRead();
    void LiveHeard(const std::vector<listening::HeardRecord> &records,
        const std::vector<listening::TonePoint> &track);
    void LivePicture(const presentation::WaterfallPicture &picture, double secondsFed);
    void LiveFinished();

    // Puts "records" into the paste box and adds their spans; returns the uncertain characters.
    int AddHeard(const std::vector<listening::HeardRecord> &records);
    void RefreshRecordingWindow();
    void UpdateOpenRecording();

    Form1 &m_window;
    InputDevices m_inputs;
    QAction *m_openRecording = nullptr;
    QAction *m_showRecording = nullptr;
    QAction *m_listenLive = nullptr;
    QMenu *m_inputMenu = nullptr;
    QActionGroup *m_inputGroup = nullptr;
    QByteArray m_chosenInput; // id of the chosen sound input; empty for the default one

    std::shared_ptr<FileJob> m_job;
    std::unique_ptr<LiveSession> m_live;
    int m_liveRecords = 0;
    int m_liveUncertain = 0;

    // What the "Recording" window shows: the recording heard last, or the live input.
    presentation::WaterfallPicture m_picture;
    QList<QPointF> m_track;
    QList<presentation::RecordSpan> m_spans;
    std::vector<std::string> m_spanTexts; // the record behind each span, to find it in the box
    double m_fromSeconds = 0, m_toSeconds = 1;
    QString m_caption;
    QPointer<RecordingWindow> m_recording;
};

} // namespace shell
