/*
 * Hears beacon records in a recording file or from a live input and passes them to the window
 * through signals. A file job runs HearFileInStretches on a QThread, which posts record batches
 * back as they come and a waterfall at the end. A live session pushes samples from the input into
 * a ring on the window's thread, and a std::thread worker feeds them to a spectrogram and a
 * listener and posts pictures and records back. Both paths go through AddHeard, which numbers the
 * records after those in the paste box, keeps the spans of the Recording window, and emits
 * recordsHeard or recordCorrected. A recording cannot be opened while listening live, and
 * listening cannot start while a recording is being heard. Stopped live sessions wait in
 * m_stopping until their worker reports.
 */
#include "shell/hearing.h"

#include "listening/heard_record.h"
#include "listening/listener.h"
#include "listening/spectrogram.h"
#include "presentation/waterfall_picture.h"
#include "shell/file_hearing.h"
#include "shell/heard_text.h"
#include "shell/live_input.h"
#include "shell/recording_window.h"
#include "shell/settings_file.h"

#include <QAction>
#include <QActionGroup>
#include <QAudioSource>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <thread>

namespace shell {
namespace {

// The live waterfall shows this much of the latest audio, in columns of a tenth of a second.
constexpr double kLiveColumnSeconds = 0.1;
// 1800 columns of 0.1 s show the last 180 s.
constexpr std::size_t kLiveColumns = 1800;
// A new live picture after this much more audio: smooth scrolling at little cost.
constexpr double kLivePictureSeconds = 0.5;
// Live audio waiting for the listener: enough to ride out a busy moment, bounded all the same.
constexpr double kLiveBufferSeconds = 30;
// The live worker looks up this often, so a stop is never kept waiting longer.
constexpr std::chrono::milliseconds kLiveWait { 100 };

QString DurationText(double seconds)
{
    // 125.6 s rounds to 126, which gives "2:06".
    const auto whole = static_cast<long>(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QList<QPointF> TrackPoints(const std::vector<listening::TonePoint> &track)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(track.size()));
    for (const listening::TonePoint &point : track)
        points << QPointF(point.seconds, point.hz);
    return points;
}

// For example "#3: 700 Hz, 20.0 WPM, SNR 12.5 dB"; the tone is rounded to whole hertz and the
// other two to one decimal.
QString SpanToolTip(int number, double toneHz, const listening::HeardRecord &record)
{
    return QStringLiteral("#%1: %2 Hz, %3 WPM, SNR %4 dB")
        .arg(number)
        .arg(std::lround(toneHz))
        .arg(record.wpm, 0, 'f', 1)
        .arg(record.snrDb, 0, 'f', 1);
}

QString RecordsText(int records)
{
    return records == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(records);
}

} // namespace

// The bounds are inclusive. The upper median is taken without averaging: tones {1, 2, 3, 4} give
// index 2, the value 3. When no point falls in the range, "otherwise" is returned.
double HeardToneHz(const QList<QPointF> &track, double from, double to, double otherwise)
{
    std::vector<double> tones;
    for (const QPointF &point : track) {
        if (point.x() >= from && point.x() <= to)
            tones.push_back(point.y());
    }
    if (tones.empty())
        return otherwise;
    auto middle = tones.begin() + static_cast<std::ptrdiff_t>(tones.size() / 2);
    std::nth_element(tones.begin(), middle, tones.end());
    return *middle;
}

struct Hearing::FileJob
{
    // The job is shared through a shared_ptr among the window, the progress poll and the worker
    // thread. The worker writes result and picture before it posts FileDone, and the window reads
    // them only there.
    FileHearingControl control; // shared with the worker threads
    QString name;
    std::optional<decoding::UtcMillis> start;
    int records = 0;
    int uncertain = 0;
    // Filled by the worker before it reports the end.
    FileHearingResult result;
    presentation::WaterfallPicture picture;
    QPointer<QProgressDialog> dialog;
    QPointer<QTimer> poll;
};

// One live input: the window's thread pushes samples into the ring, the worker hears them.
struct Hearing::LiveSession
{
    QPointer<QIODevice> input;
    QPointer<QAudioSource> sound; // when the input is a sound device
    std::unique_ptr<SampleReader> reader;
    QString source;
    std::optional<decoding::UtcMillis> start;
    SampleRing ring;
    std::atomic<bool> cancel { false };
    // The ring was full: the window reads the input again once the worker made room.
    std::atomic<bool> waiting { false };
    std::thread worker;

    // The capacity is counted in samples.
    explicit LiveSession(std::size_t capacity)
        : ring(capacity)
    {
    }
    ~LiveSession()
    {
        // Cancelling and closing the ring make a worker waiting in Take return, so join() does not
        // wait for more audio.
        cancel = true;
        ring.Close();
        if (worker.joinable())
            worker.join();
    }
};

// The input list comes from QMediaDevices unless SetInputDevices replaces the function.
Hearing::Hearing(QWidget &window, std::function<int()> recordsInBox)
    : QObject(&window)
    , m_window(window)
    , m_recordsInBox(std::move(recordsInBox))
    , m_inputs(&QMediaDevices::audioInputs)
{
    m_openRecording = new QAction(QStringLiteral("Open Recording…"), this);
    m_openRecording->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_openRecording->setShortcutContext(Qt::WindowShortcut);
    // Ctrl+R works anywhere in the window, not only in the paste box.
    window.addAction(m_openRecording);
    connect(m_openRecording, &QAction::triggered, this, &Hearing::ChooseRecording);

    m_showRecording = new QAction(QStringLiteral("Recording"), this);
    m_showRecording->setEnabled(false);
    m_showRecording->setToolTip(QStringLiteral("Open a recording or listen live first"));
    connect(m_showRecording, &QAction::triggered, this, &Hearing::ShowRecordingWindow);

    m_listenLive = new QAction(QStringLiteral("Listen Live"), this);
    m_listenLive->setCheckable(true);
    connect(m_listenLive, &QAction::triggered, this, &Hearing::ListenLive_Triggered);

    m_inputMenu = new QMenu(QStringLiteral("Sound Input"), &window);
    m_inputGroup = new QActionGroup(this);
    // This sets the first enabled state and tooltip of "Open Recording…" before any job or session
    // exists.
    UpdateOpenRecording();

    // A receiver plugged in or out changes what "Listen Live" can do.
    auto *devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &Hearing::UpdateInputs);
    UpdateInputs();
}

Hearing::~Hearing()
{
    // Every worker is told to give up; none waits on a device, so each ends within a moment.
    if (m_job)
        m_job->control.cancel = true;
    m_live.reset();
    m_stopping.clear();
    for (QThread *thread : findChildren<QThread *>())
        thread->wait();
}

void Hearing::SetInputDevices(InputDevices inputs)
{
    m_inputs = std::move(inputs);
    UpdateInputs();
}

void Hearing::UpdateInputs()
{
    const QList<QAudioDevice> devices = m_inputs();
    // While listening the action is left as it is, so it stays enabled as the way to stop.
    if (!IsListening()) {
        m_listenLive->setEnabled(!devices.isEmpty());
        m_listenLive->setToolTip(devices.isEmpty()
                ? QStringLiteral("No sound input found: connect a receiver or a microphone")
                : QStringLiteral("Hear the default sound input (or the one chosen below) until "
                                 "clicked again"));
    }

    // The device actions are rebuilt on each change. The chosen id outlives them, so a device that
    // comes back is checked again.
    for (QAction *action : m_inputGroup->actions())
        delete action;
    m_inputMenu->clear();
    // One device needs no choice.
    m_inputMenu->menuAction()->setVisible(devices.size() >= 2);
    if (devices.size() < 2)
        return;
    const auto add = [this](const QString &text, const QByteArray &id) {
        QAction *action = m_inputMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(id == m_chosenInput);
        action->setActionGroup(m_inputGroup);
        connect(action, &QAction::triggered, this, [this, id] { m_chosenInput = id; });
    };
    // An empty id stands for the default device and is checked while nothing else was chosen.
    add(QStringLiteral("Default"), {});
    for (const QAudioDevice &device : devices)
        add(device.description(), device.id());
}

void Hearing::UpdateOpenRecording()
{
    m_openRecording->setEnabled(!m_job && !IsListening());
    m_openRecording->setToolTip(IsListening()
            ? QStringLiteral("Stop listening live first")
            : QStringLiteral("Hear the beacon in a WAV, FLAC or Ogg recording"));
}

void Hearing::ChooseRecording()
{
    if (m_job)
        return;
    // The dialog is window-modal through open(), is deleted when closed, and starts in the last
    // recording folder when a WindowMemory was set.
    auto *dialog = new QFileDialog(&m_window, QStringLiteral("Open Recording"),
        m_memory ? m_memory->Folder(FileKind::Recording) : QString(),
        QStringLiteral("Recordings (*.wav *.flac *.ogg *.oga);;All files (*)"));
    dialog->setObjectName(QStringLiteral("OpenRecordingDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::fileSelected, this, &Hearing::OpenRecording);
    dialog->open();
}

void Hearing::OpenRecording(const QString &path)
{
    // State is checked again, because a job or a session may have started while the dialog was
    // open.
    if (m_job || IsListening())
        return;
    auto job = std::make_shared<FileJob>();
    job->name = QFileInfo(path).fileName();
    if (m_memory)
        m_memory->SetFolder(FileKind::Recording, QFileInfo(path).absolutePath());
    // When the file's path gives no start time, the records come without timestamp lines.
    job->start = decoding::ReadSatnogsFileTime(QFile::encodeName(path).toStdString());
    m_job = job;
    UpdateOpenRecording();

    // The new recording's spans replace the last one's as they come.
    m_picture = {};
    m_track.clear();
    m_spans.clear();
    m_spanRecords.clear();
    m_fromSeconds = 0;
    // An end of 1 s keeps the time range non-empty until records arrive.
    m_toSeconds = 1;
    m_caption = QStringLiteral("Listening to %1…").arg(job->name);
    RefreshRecordingWindow();

    // Not modal: frames can be stepped and charted while the records come in.
    auto *dialog = new QProgressDialog(QStringLiteral("Listening to %1…").arg(job->name),
        QStringLiteral("Cancel"), 0, 1000, &m_window);
    dialog->setObjectName(QStringLiteral("HearingProgress"));
    dialog->setWindowTitle(QStringLiteral("Open Recording"));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    job->dialog = dialog;
    connect(dialog, &QProgressDialog::canceled, this, &Hearing::CancelRecording);

    job->poll = new QTimer(this);
    connect(job->poll, &QTimer::timeout, this, [job] {
        if (job->dialog)
            job->dialog->setValue(job->control.permille);
    });
    job->poll->start(100);

    // A worker count of 0 or below means one per ideal thread, at least 1.
    const int workers = m_workers > 0 ? m_workers : std::max(1, QThread::idealThreadCount());
    QThread *thread = QThread::create(
        [this, job, workers, path = QFile::encodeName(path).toStdString()] {
            // The callback runs on worker threads: each batch is moved into a queued lambda, so
            // FileHeard runs on the window's thread.
            job->result = HearFileInStretches(path, workers, job->control,
                [this, job](std::vector<listening::HeardRecord> records) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, job, records = std::move(records)]() mutable {
                            FileHeard(job, std::move(records));
                        },
                        Qt::QueuedConnection);
                });
            // After a cancel no waterfall is painted and no FileDone is posted; CancelRecording
            // already ended the job.
            if (job->control.cancel)
                return;
            std::vector<const listening::Spectrogram *> parts;
            for (const auto &part : job->result.pictures)
                parts.push_back(part.get());
            job->picture = presentation::PaintWaterfall(parts, job->result.pictureStarts);
            QMetaObject::invokeMethod(this, [this, job] { FileDone(job); }, Qt::QueuedConnection);
        });
    // As a child of Hearing the thread is found and waited for by the destructor; it deletes
    // itself when finished.
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void Hearing::EndJob(const std::shared_ptr<FileJob> &job)
{
    if (job->poll)
        job->poll->deleteLater();
    if (job->dialog)
        job->dialog->deleteLater();
    // m_job is cleared only when it is still this job.
    if (m_job == job)
        m_job.reset();
    UpdateOpenRecording();
}

void Hearing::CancelRecording()
{
    // The local copy keeps the job alive after EndJob has cleared m_job.
    const std::shared_ptr<FileJob> job = m_job;
    if (!job)
        return;
    // Whatever the workers still deliver is dropped; what was heard stays in the box.
    job->control.cancel = true;
    EndJob(job);
    if (job->records > 0)
        emit statusChanged(QStringLiteral("Stopped listening: ")
            + HeardStatusText(job->records, job->name, job->uncertain));
    m_caption = QStringLiteral("%1: stopped, %2").arg(job->name, RecordsText(job->records));
    RefreshRecordingWindow();
}

void Hearing::FileHeard(const std::shared_ptr<FileJob> &job, std::vector<listening::HeardRecord> records)
{
    if (job->control.cancel || records.empty())
        return;
    // Corrections replace records already counted, so only new records add to the count.
    job->records += static_cast<int>(std::count_if(records.begin(), records.end(),
        [](const listening::HeardRecord &record) { return !record.correction; }));
    // The waterfall comes at the end; meanwhile its time axis runs as far as the records.
    for (const listening::HeardRecord &record : records)
        m_toSeconds = std::max(m_toSeconds, record.endSeconds + 5);
    job->uncertain += AddHeard(std::move(records), job->start, job->name);
    emit statusChanged(QStringLiteral("Listening: ")
        + HeardStatusText(job->records, job->name, job->uncertain));
    m_showRecording->setEnabled(true);
    m_showRecording->setToolTip({});
    RefreshRecordingWindow();
}

void Hearing::FileDone(const std::shared_ptr<FileJob> &job)
{
    // A FileDone already queued when Cancel was pressed is ignored.
    if (job->control.cancel)
        return;
    EndJob(job);
    const FileHearingResult &result = job->result;
    // A read error is told as failure only when nothing was heard and the file was not cut;
    // otherwise what was heard is shown.
    if (!result.error.empty() && job->records == 0 && result.cut.empty()) {
        emit statusChanged(QStringLiteral("Could not read %1: %2")
                .arg(job->name, QString::fromStdString(result.error)));
        m_caption.clear();
        return;
    }

    // The window shows what was heard in this recording, and how, even when no record was.
    m_picture = job->picture;
    m_track = TrackPoints(result.track);
    // The tone each record was heard on, from the whole track now known.
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        presentation::RecordSpan &span = m_spans[i];
        const listening::HeardRecord &record = m_spanRecords[static_cast<std::size_t>(i)];
        span.toolTip = SpanToolTip(span.number,
            HeardToneHz(m_track, span.startSeconds, span.endSeconds, record.toneHz), record);
    }
    m_fromSeconds = 0;
    m_toSeconds = std::max({ result.seconds, job->picture.EndSeconds(), 1.0 });
    m_showRecording->setEnabled(true);
    m_showRecording->setToolTip({});

    const QString cut = result.cut.empty()
        ? QString()
        : QStringLiteral("the file was cut (%1)").arg(QString::fromStdString(result.cut));
    if (job->records == 0) {
        // The reason is the cut when there is one, else the listener's diagnosis, else "no record
        // found".
        const QString why = !cut.isEmpty() ? cut
            : result.diagnosis.empty()     ? QStringLiteral("no record found")
                                           : QString::fromStdString(result.diagnosis);
        emit statusChanged(QStringLiteral("Nothing heard in %1: %2").arg(job->name, why));
        m_caption = QStringLiteral("%1, %2: nothing heard (%3)")
                        .arg(job->name, DurationText(result.seconds), why);
        RefreshRecordingWindow();
        return;
    }
    QString status = HeardStatusText(job->records, job->name, job->uncertain);
    if (!cut.isEmpty())
        status += QStringLiteral("; ") + cut;
    emit statusChanged(status);
    m_caption = QStringLiteral("%1, %2: %3. Click a record to show its frame.")
                    .arg(job->name, DurationText(result.seconds), RecordsText(job->records));
    RefreshRecordingWindow();
}

// Returns the number of uncertain characters in the new records only. A correction is matched to
// the span of the same number; number 0 never matches, and a correction without a match is
// dropped.
int Hearing::AddHeard(std::vector<listening::HeardRecord> records,
    std::optional<decoding::UtcMillis> start, const QString &source)
{
    // A correction changes the record it names where it stands; the others are new.
    std::vector<listening::HeardRecord> corrections;
    // The partition is stable, so the new records keep their order.
    const auto correction = std::stable_partition(records.begin(), records.end(),
        [](const listening::HeardRecord &record) { return !record.correction; });
    std::move(correction, records.end(), std::back_inserter(corrections));
    records.erase(correction, records.end());
    for (listening::HeardRecord &record : corrections) {
        for (std::size_t i = 0; i < m_spanRecords.size(); ++i) {
            if (m_spanRecords[i].number != record.number || record.number == 0)
                continue;
            const QString was = QString::fromStdString(m_spanRecords[i].text);
            presentation::RecordSpan &span = m_spans[static_cast<qsizetype>(i)];
            span.toolTip = SpanToolTip(span.number,
                HeardToneHz(m_track, record.startSeconds, record.endSeconds, record.toneHz), record);
            m_spanRecords[i] = record;
            // "was" carries the old text, which the receiver needs to find the record's line.
            emit recordCorrected(span.number, was, HeardBatch { { record }, start, source });
            break;
        }
    }
    if (records.empty())
        return 0;
    // Appended below everything, so they are numbered after the records already there.
    const int before = m_recordsInBox ? m_recordsInBox() : 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const listening::HeardRecord &record = records[i];
        presentation::RecordSpan span;
        span.startSeconds = record.startSeconds;
        span.endSeconds = record.endSeconds;
        span.number = before + static_cast<int>(i) + 1;
        // The call sign's letter, BJ1SB to BJ1SG, names the satellite.
        if (record.text.size() > 4 && record.text[4] >= 'B' && record.text[4] <= 'G')
            span.satellite = record.text[4] - 'A';
        span.toolTip = SpanToolTip(span.number,
            HeardToneHz(m_track, record.startSeconds, record.endSeconds, record.toneHz), record);
        m_spans << span;
        m_spanRecords.push_back(record);
    }
    int uncertain = 0;
    for (const listening::HeardRecord &record : records)
        uncertain += static_cast<int>(std::count_if(record.certainty.begin(),
            record.certainty.end(), [](float certainty) { return certainty < kCertainFrom; }));
    emit recordsHeard(HeardBatch { std::move(records), start, source });
    return uncertain;
}

void Hearing::ShowRecordingWindow()
{
    if (!m_recording) {
        // The window is made on first use and deleted when closed; its clicks lead to SpanClicked.
        m_recording = new RecordingWindow(&m_window);
        m_recording->setAttribute(Qt::WA_DeleteOnClose);
        m_recording->resize(960, 420);
        connect(m_recording->View(), &presentation::WaterfallView::spanClicked, this,
            &Hearing::SpanClicked);
    }
    RefreshRecordingWindow();
    m_recording->show();
    m_recording->raise();
    m_recording->activateWindow();
}

void Hearing::RefreshRecordingWindow()
{
    // With the window closed, the state is only kept, and it is shown when the window opens.
    if (!m_recording)
        return;
    presentation::WaterfallView *view = m_recording->View();
    view->SetPicture(m_picture);
    view->SetToneTrack(m_track);
    view->SetSpans(m_spans);
    view->SetTimeRange(m_fromSeconds, m_toSeconds);
    m_recording->Caption()->setText(m_caption);
}

void Hearing::SpanClicked(int number)
{
    // A number without a span does nothing.
    for (std::size_t index = 0; index < m_spanRecords.size(); ++index) {
        if (m_spans[static_cast<qsizetype>(index)].number == number) {
            emit recordWanted(number, QString::fromStdString(m_spanRecords[index].text));
            return;
        }
    }
}

void Hearing::ListenLive_Triggered()
{
    if (IsListening())
        StopListening();
    else if (m_job)
        // One input at a time, or the records of both would be mixed in the box.
        emit statusChanged(QStringLiteral("Still listening to %1: cancel it first").arg(m_job->name));
    else
        StartSoundInput();
    // The check mark follows the real state, so a start that failed or was refused leaves it off.
    m_listenLive->setChecked(IsListening());
}

void Hearing::StartSoundInput()
{
    const QList<QAudioDevice> devices = m_inputs();
    QAudioDevice device;
    // The loop does not break, so the last matching device wins. A chosen device that is gone
    // falls back to the first one listed.
    for (const QAudioDevice &candidate : devices) {
        if (m_chosenInput.isEmpty() ? candidate.isDefault() : candidate.id() == m_chosenInput)
            device = candidate;
    }
    if (device.isNull() && !devices.isEmpty())
        device = devices.constFirst();
    if (device.isNull()) {
        emit statusChanged(QStringLiteral("No sound input found"));
        UpdateInputs();
        return;
    }
    // Mono floats if the device gives them; otherwise its own format, mixed down as it comes.
    QAudioFormat format = device.preferredFormat();
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    // If mono floats are not supported, the device's preferred format is used as it is, and
    // SampleReader mixes it down.
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    auto *sound = new QAudioSource(device, format, this);
    QIODevice *stream = sound->start();
    if (!stream || sound->error() != QAudio::NoError) {
        sound->stop();
        delete sound;
        emit statusChanged(
            QStringLiteral("Could not open the sound input %1: it refused the sample format")
                .arg(device.description()));
        return;
    }
    // ListenTo has already reported why in the status line.
    if (!ListenTo(stream, sound->format(), device.description())) {
        // The reason is in the status line; the device is let go.
        sound->stop();
        delete sound;
        return;
    }
    // ListenTo returned true, so m_live is the new session.
    m_live->sound = sound;
    // A device that fails later (unplugged, format refused once running) ends the session.
    connect(sound, &QAudioSource::stateChanged, this, [this, sound] {
        // Signals from an older device, or from a state change without an error, are ignored.
        if (!m_live || m_live->sound != sound || sound->error() == QAudio::NoError)
            return;
        const QString source = m_live->source;
        StopListening();
        emit statusChanged(QStringLiteral("The sound input %1 stopped: error %2")
                .arg(source)
                .arg(static_cast<int>(sound->error())));
    });
}

// The input need not be a sound device, in which case sound stays null. At 48000 Hz the ring holds
// 1,440,000 samples, that is 30 s.
bool Hearing::ListenTo(QIODevice *input, const QAudioFormat &format, const QString &source)
{
    if (IsListening())
        StopListening();
    if (!input || !format.isValid() || format.bytesPerFrame() <= 0) {
        emit statusChanged(QStringLiteral("Cannot hear %1: no usable sample format").arg(source));
        m_listenLive->setChecked(false);
        return false;
    }
    const double rate = format.sampleRate();
    m_live = std::make_unique<LiveSession>(static_cast<std::size_t>(rate * kLiveBufferSeconds));
    LiveSession *live = m_live.get();
    live->input = input;
    live->reader = std::make_unique<SampleReader>(format);
    live->source = source;
    // The start is the wall clock now, so each record's timestamp is this time plus its offset.
    live->start = QDateTime::currentMSecsSinceEpoch();
    // The worker holds a raw pointer to the session. The session's destructor joins the worker
    // before the session is freed.
    live->worker = std::thread([this, live, rate] {
        std::unique_ptr<listening::Spectrogram> spectrogram;
        std::unique_ptr<listening::Listener> listener;
        try {
            listening::SpectrogramOptions options;
            options.columnSeconds = kLiveColumnSeconds;
            options.maxColumns = kLiveColumns;
            options.whenFull = listening::SpectrogramOptions::WhenFull::DropOldest;
            spectrogram = std::make_unique<listening::Spectrogram>(rate, options);
            listener = std::make_unique<listening::Listener>(rate);
        } catch (const std::exception &error) {
            QMetaObject::invokeMethod(
                this,
                [this, live, why = QString::fromStdString(error.what())] {
                    LiveFinished(live, why, {});
                },
                Qt::QueuedConnection);
            return;
        }
        // Starting half a second below zero makes the first audio fed produce a picture at once.
        double lastPicture = -kLivePictureSeconds;
        while (!live->cancel) {
            const std::vector<float> samples = live->ring.Take(kLiveWait);
            // Take has just made room, so the window is asked to read the input again.
            if (live->waiting.exchange(false))
                QMetaObject::invokeMethod(this, &Hearing::LiveRead, Qt::QueuedConnection);
            if (samples.empty()) {
                // An empty take from a closed, empty ring ends the loop; an empty take from an
                // open ring only waits again.
                if (live->ring.Drained())
                    break;
                continue;
            }
            spectrogram->Feed(samples);
            listener->Feed(samples);
            // The picture first: a record's span lands on a waterfall that already shows it.
            const double fed = spectrogram->SecondsFed();
            if (fed - lastPicture >= kLivePictureSeconds) {
                lastPicture = fed;
                QMetaObject::invokeMethod(
                    this,
                    [this, live, picture = presentation::PaintWaterfall(*spectrogram), fed] {
                        LivePicture(live, picture, fed);
                    },
                    Qt::QueuedConnection);
            }
            std::vector<listening::HeardRecord> records = listener->TakeRecords();
            std::vector<listening::TonePoint> track = listener->TakeToneTrack();
            if (!records.empty() || !track.empty()) {
                QMetaObject::invokeMethod(
                    this,
                    [this, live, records = std::move(records), track = std::move(track)]() mutable {
                        LiveHeard(live, std::move(records), track);
                    },
                    Qt::QueuedConnection);
            }
        }
        // A cancelled session sends nothing more; only a stop leads to the final report.
        if (live->cancel)
            return;
        // Stopped: what the listener still holds is heard now.
        listener->Finish();
        std::vector<listening::HeardRecord> records = listener->TakeRecords();
        std::vector<listening::TonePoint> track = listener->TakeToneTrack();
        QMetaObject::invokeMethod(
            this,
            [this, live, records = std::move(records), track = std::move(track),
                diagnosis = QString::fromStdString(listener->Diagnosis())]() mutable {
                LiveHeard(live, std::move(records), track);
                LiveFinished(live, {}, diagnosis);
            },
            Qt::QueuedConnection);
    });

    m_liveRecords = 0;
    m_liveUncertain = 0;
    m_picture = {};
    m_track.clear();
    m_spans.clear();
    m_spanRecords.clear();
    m_fromSeconds = 0;
    // The time axis starts out showing the full 180 s window.
    m_toSeconds = kLiveColumnSeconds * kLiveColumns;
    m_caption = QStringLiteral("Listening to %1").arg(source);
    RefreshRecordingWindow();
    m_listenLive->setChecked(true);
    m_listenLive->setEnabled(true);
    m_listenLive->setToolTip(QStringLiteral("Click to stop listening"));
    UpdateOpenRecording();
    m_showRecording->setEnabled(true);
    m_showRecording->setToolTip({});
    emit statusChanged(QStringLiteral("Listening to %1…").arg(source));

    connect(input, &QIODevice::readyRead, this, &Hearing::LiveRead);
    // Samples the input holds already are read now instead of waiting for the next readyRead.
    LiveRead();
    return true;
}

void Hearing::LiveRead()
{
    if (!m_live || !m_live->input)
        return;
    // Only a copy into the ring here: the window's thread never waits for the listener. What
    // does not fit waits in the input (a sound device drops it once its own buffer is full).
    const std::size_t room = m_live->ring.Room();
    // At most "room" samples are read, so Push never overflows the ring. When bytes remain,
    // "waiting" makes the worker ask for another read after its next Take.
    const std::vector<float> samples = m_live->reader->Read(*m_live->input, room);
    if (!samples.empty())
        m_live->ring.Push(samples);
    if (m_live->input->bytesAvailable() > 0)
        m_live->waiting = true;
}

void Hearing::LiveHeard(LiveSession *session, std::vector<listening::HeardRecord> records,
    const std::vector<listening::TonePoint> &track)
{
    // Records and tracks of a stopping session are counted and shown too; only the "Listening: "
    // prefix marks the current session.
    m_track << TrackPoints(track);
    // Only what the waterfall still shows is kept.
    const double keepFrom = m_fromSeconds - 10;
    qsizetype drop = 0;
    while (drop < m_track.size() && m_track[drop].x() < keepFrom)
        ++drop;
    m_track.remove(0, drop);
    if (!records.empty()) {
        m_liveRecords += static_cast<int>(std::count_if(records.begin(), records.end(),
            [](const listening::HeardRecord &record) { return !record.correction; }));
        m_liveUncertain += AddHeard(std::move(records), session->start, QStringLiteral("live"));
        emit statusChanged((session == m_live.get() ? QStringLiteral("Listening: ") : QString())
            + HeardStatusText(m_liveRecords, session->source, m_liveUncertain));
    }
    RefreshRecordingWindow();
}

void Hearing::LivePicture(LiveSession *session, const presentation::WaterfallPicture &picture,
    double secondsFed)
{
    // A stopped session still draws what it hears last, unless another has begun.
    const bool latest = session == m_live.get()
        || (!m_live && !m_stopping.empty() && session == m_stopping.back().get());
    if (!latest)
        return;
    m_picture = picture;
    const double shown = kLiveColumnSeconds * kLiveColumns;
    // After 200 s fed, the view runs from 20 s to 200 s; before 180 s it starts at 0.
    m_fromSeconds = std::max(0.0, secondsFed - shown);
    m_toSeconds = m_fromSeconds + shown;
    RefreshRecordingWindow();
}

void Hearing::LiveFinished(LiveSession *session, const QString &failure, const QString &diagnosis)
{
    const QString source = session->source;
    // The session is still current only when its worker could not start; after a normal stop it is
    // already in m_stopping.
    if (session == m_live.get()) {
        // The listener could not start: the input is let go.
        StopListening();
    }
    for (auto it = m_stopping.begin(); it != m_stopping.end(); ++it) {
        if (it->get() == session) {
            m_stopping.erase(it); // its worker has returned: joining is immediate
            break;
        }
    }
    if (!failure.isEmpty()) {
        emit statusChanged(QStringLiteral("Cannot hear %1: %2").arg(source, failure));
        return;
    }
    // The totals are those of the whole session, including records that arrived after the stop.
    if (m_liveRecords == 0) {
        emit statusChanged(QStringLiteral("Nothing heard from %1: %2")
                .arg(source, diagnosis.isEmpty() ? QStringLiteral("no record found") : diagnosis));
    } else {
        emit statusChanged(HeardStatusText(m_liveRecords, source, m_liveUncertain));
    }
    m_caption = QStringLiteral("%1, heard live: %2. Click a record to show its frame.")
                    .arg(source, RecordsText(m_liveRecords));
    RefreshRecordingWindow();
}

void Hearing::StopListening()
{
    if (!m_live)
        return;
    // The session leaves m_live first and is kept in m_stopping until LiveFinished, so its worker
    // can finish what is left in the ring.
    std::unique_ptr<LiveSession> live = std::move(m_live);
    // What the input still holds is the end of what was heard: the worker gets it all.
    std::vector<float> rest;
    if (live->input) {
        disconnect(live->input, nullptr, this, nullptr);
        // The input is read out before the device stops, and Close(rest) hands those last samples
        // to the worker.
        rest = live->reader->Read(*live->input);
    }
    if (live->sound) {
        disconnect(live->sound, nullptr, this, nullptr);
        live->sound->stop();
        live->sound->deleteLater();
    }
    // The worker hears what is left in the ring and what the listener holds, then reports.
    live->ring.Close(rest);
    m_stopping.push_back(std::move(live));

    m_listenLive->setChecked(false);
    UpdateOpenRecording();
    UpdateInputs();
}

} // namespace shell
