#pragma once

// Hearing the beacon in the window: a recording or the live sound input goes through the
// listening library on worker threads, and what it hears is reported through signals as it is
// heard; a receiver in the window (HeardReceiver) places it as a paste would, so decode, panel,
// chart and navigator follow unchanged. The window stays usable all the while.
//
//   "Open Recording…" (Ctrl+R) -> file dialog -> OpenRecording -> HearFileInStretches on the
//       cores (non-modal progress, Cancel) -> recordsHeard as heard -> status, "Recording"
//   "Listen Live" -> sound input (QAudioSource) -> ListenTo(stream) -> SampleRing -> worker
//       -> recordsHeard as heard; a second click stops without waiting
//   "Recording" window: a click on a record's span -> recordWanted

#include "decoding/record_time.h"
#include "listening/heard_record.h"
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
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QIODevice;
class QMenu;
class QWidget;

namespace listening {
struct TonePoint;
} // namespace listening

namespace shell {

struct WindowMemory;

// Records heard, in the order heard, with the UTC time of the input's start when it is known
// (a SatNOGS file name, the clock for live input), so each record's own time follows.
struct HeardBatch
{
    std::vector<listening::HeardRecord> records;
    std::optional<decoding::UtcMillis> start;
    QString source; // the recording's file name, or "live"
};

// The tone heard over [from, to]: the middle of the tone track there; "otherwise" without one.
double HeardToneHz(const QList<QPointF> &track, double from, double to, double otherwise);

class Hearing : public QObject
{
    Q_OBJECT

public:
    // "window" holds the dialogs and takes the keys; "recordsInBox" counts the records already
    // in the paste box, so that a record's span is numbered as its frame will be.
    Hearing(QWidget &window, std::function<int()> recordsInBox);
    ~Hearing() override;

    QAction *OpenRecordingAction() const { return m_openRecording; }
    QAction *RecordingAction() const { return m_showRecording; }
    QAction *ListenLiveAction() const { return m_listenLive; }
    QMenu *InputMenu() const { return m_inputMenu; }
    // Where Open Recording starts and what it remembers; none: the working folder.
    void SetFolderMemory(WindowMemory *memory) { m_memory = memory; }
    // Null until the window was first opened.
    RecordingWindow *Recording() const { return m_recording; }

    // Where the sound inputs are listed: the system's by default; tests hand in their own list.
    using InputDevices = std::function<QList<QAudioDevice>()>;
    void SetInputDevices(InputDevices inputs);
    // Threads a recording is heard on; the cores by default.
    void SetWorkers(int workers) { m_workers = workers; }

    // Hears the recording at "path" on worker threads behind a non-modal progress window.
    void OpenRecording(const QString &path);
    bool IsHearingFile() const { return m_job != nullptr; }
    // Stops hearing the recording; what was heard stays.
    void CancelRecording();

    // Hears "input", a stream of "format" samples, as they arrive. The sound input comes through
    // here, and so may any other stream. "source" names it in the status line. False, and the
    // reason in the status line, when the format cannot be heard.
    bool ListenTo(QIODevice *input, const QAudioFormat &format, const QString &source);
    // Lets the input go at once; what the listener still holds is heard on its thread and
    // reported when done.
    void StopListening();
    bool IsListening() const { return m_live != nullptr; }

signals:
    void recordsHeard(const shell::HeardBatch &batch);
    // A record reported before, then frame "number", was heard again differently: "record" (as
    // heard, no spaces) is to read as "batch" says now.
    void recordCorrected(int number, const QString &record, const shell::HeardBatch &batch);
    void statusChanged(const QString &text);
    // A record's span was clicked: "record" (as heard, no spaces) arrived as frame "number".
    void recordWanted(int number, const QString &record);

private:
    struct FileJob;
    struct LiveSession;

    void ChooseRecording();
    void ListenLive_Triggered();
    void StartSoundInput();
    // Enables "Listen Live" when there is a sound input, else says why it cannot be used.
    void UpdateInputs();
    void ShowRecordingWindow();
    void SpanClicked(int number);

    void FileHeard(const std::shared_ptr<FileJob> &job, std::vector<listening::HeardRecord> records);
    void FileDone(const std::shared_ptr<FileJob> &job);
    void EndJob(const std::shared_ptr<FileJob> &job);
    void LiveRead();
    void LiveHeard(LiveSession *session, std::vector<listening::HeardRecord> records,
        const std::vector<listening::TonePoint> &track);
    void LivePicture(LiveSession *session, const presentation::WaterfallPicture &picture,
        double secondsFed);
    void LiveFinished(LiveSession *session, const QString &failure, const QString &diagnosis);

    // Reports "records" and adds their spans; returns the uncertain characters.
    int AddHeard(std::vector<listening::HeardRecord> records, std::optional<decoding::UtcMillis> start,
        const QString &source);
    void RefreshRecordingWindow();
    void UpdateOpenRecording();

    QWidget &m_window;
    WindowMemory *m_memory = nullptr; // where the last recording was opened from, when kept
    std::function<int()> m_recordsInBox;
    InputDevices m_inputs;
    int m_workers = 0;
    QAction *m_openRecording = nullptr;
    QAction *m_showRecording = nullptr;
    QAction *m_listenLive = nullptr;
    QMenu *m_inputMenu = nullptr;
    QActionGroup *m_inputGroup = nullptr;
    QByteArray m_chosenInput; // id of the chosen sound input; empty for the default one

    std::shared_ptr<FileJob> m_job;
    std::unique_ptr<LiveSession> m_live;
    // Sessions stopped whose worker is still hearing what was left.
    std::vector<std::unique_ptr<LiveSession>> m_stopping;
    int m_liveRecords = 0;
    int m_liveUncertain = 0;

    // What the "Recording" window shows: the recording heard last, or the live input.
    presentation::WaterfallPicture m_picture;
    QList<QPointF> m_track;
    QList<presentation::RecordSpan> m_spans;
    std::vector<listening::HeardRecord> m_spanRecords; // the record behind each span
    double m_fromSeconds = 0, m_toSeconds = 1;
    QString m_caption;
    QPointer<RecordingWindow> m_recording;
};

} // namespace shell
