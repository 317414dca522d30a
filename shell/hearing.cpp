#include "shell/hearing.h"

#include "decoding/frame_decoder.h"
#include "listening/audio_input.h"
#include "listening/listener.h"
#include "listening/spectrogram.h"
#include "presentation/navigator.h"
#include "shell/heard_text.h"
#include "shell/live_input.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"
#include "shell/recording_window.h"
#include "shell/status_line.h"

#include <QAction>
#include <QActionGroup>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace shell {
namespace {

constexpr std::size_t kBlockSamples = 1 << 15;
// The live waterfall shows this much of the latest audio, in columns of a tenth of a second.
constexpr double kLiveColumnSeconds = 0.1;
constexpr std::size_t kLiveColumns = 1800;
// A new live picture after this much more audio: smooth scrolling at little cost.
constexpr double kLivePictureSeconds = 0.5;

QString DurationText(double seconds)
{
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

} // namespace

struct Hearing::FileResult
{
    std::vector<listening::HeardRecord> records;
    std::vector<listening::TonePoint> track;
    presentation::WaterfallPicture picture;
    QString diagnosis;
    QString error; // the file could not be read
    double seconds = 0;
};

struct Hearing::FileJob
{
    // Shared with the worker thread.
    std::atomic<bool> cancel { false };
    std::atomic<int> permille { 0 };
    // The user interface's side.
    QString name;
    QPointer<QProgressDialog> dialog;
    QPointer<QTimer> poll;
    QPointer<QThread> thread;
};

// The listening library's side of a live session; only the worker thread touches it.
struct LiveCore
{
    std::unique_ptr<listening::Spectrogram> spectrogram;
    std::unique_ptr<listening::Listener> listener;
    double lastPicture = -kLivePictureSeconds;
};

struct Hearing::LiveSession
{
    QPointer<QIODevice> input;
    QPointer<QAudioSource> sound; // when the input is a sound device
    std::unique_ptr<SampleReader> reader;
    QString source;
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives in "thread": queued work runs there
    std::shared_ptr<LiveCore> core;
};

// Runs on the worker thread: everything the window needs from one recording. Touches nothing of
// the job but its two atomics.
std::shared_ptr<Hearing::FileResult> Hearing::HearFile(const std::string &path, FileJob &job)
{
    auto result = std::make_shared<FileResult>();
    try {
        const std::unique_ptr<listening::AudioSource> source = listening::OpenAudioFile(path);
        const double rate = source->SampleRate();
        const std::optional<double> duration = source->DurationSeconds();
        // The spectrogram first: it makes planning safe for the listener's transforms too.
        listening::Spectrogram spectrogram(rate);
        listening::Listener listener(rate);
        std::vector<float> block(kBlockSamples);
        const auto take = [&] {
            for (listening::HeardRecord &record : listener.TakeRecords())
                result->records.push_back(std::move(record));
            for (const listening::TonePoint &point : listener.TakeToneTrack())
                result->track.push_back(point);
        };
        while (const std::size_t read = source->Read(block)) {
            if (job.cancel)
                return nullptr;
            const std::span<const float> samples(block.data(), read);
            spectrogram.Feed(samples);
            listener.Feed(samples);
            take();
            if (duration && *duration > 0)
                job.permille = static_cast<int>(
                    std::min(999.0, 1000 * listener.SecondsFed() / *duration));
        }
        listener.Finish();
        take();
        result->diagnosis = QString::fromStdString(listener.Diagnosis());
        result->seconds = listener.SecondsFed();
        result->picture = presentation::PaintWaterfall(spectrogram);
    } catch (const std::exception &error) {
        result->error = QString::fromStdString(error.what());
    }
    return result;
}

Hearing::Hearing(Form1 &window)
    : QObject(&window)
    , m_window(window)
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
    UpdateOpenRecording();

    // In the paste box's right-click menu, after the edit commands, in a group of their own.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    for (QAction *action :
        { separator, m_openRecording, m_showRecording, m_listenLive, m_inputMenu->menuAction() })
        window.Text3()->AddMenuAction(action);

    // A receiver plugged in or out changes what "Listen Live" can do.
    auto *devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &Hearing::UpdateInputs);
    UpdateInputs();
}

Hearing::~Hearing()
{
    if (m_live) {
        if (m_live->sound)
            m_live->sound->stop();
        m_live->thread->quit();
        m_live->thread->wait();
        delete m_live->thread;
        delete m_live->context;
    }
    // A recording still being heard is given up.
    if (m_job)
        m_job->cancel = true;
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
    if (!IsListening()) {
        m_listenLive->setEnabled(!devices.isEmpty());
        m_listenLive->setToolTip(devices.isEmpty()
                ? QStringLiteral("No sound input found: connect a receiver or a microphone")
                : QStringLiteral("Hear the default sound input (or the one chosen below) until "
                                 "clicked again"));
    }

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
    auto *dialog = new QFileDialog(&m_window, QStringLiteral("Open Recording"),
        m_window.Memory().Folder(FileKind::Recording),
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
    if (m_job)
        return;
    auto job = std::make_shared<FileJob>();
    job->name = QFileInfo(path).fileName();
    m_window.Memory().SetFolder(FileKind::Recording, QFileInfo(path).absolutePath());
    m_job = job;
    UpdateOpenRecording();

    auto *dialog = new QProgressDialog(QStringLiteral("Listening to %1…").arg(job->name),
        QStringLiteral("Cancel"), 0, 1000, &m_window);
    dialog->setObjectName(QStringLiteral("HearingProgress"));
    dialog->setWindowTitle(QStringLiteral("Open Recording"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    job->dialog = dialog;

    const auto end = [this, job] {
        if (job->poll)
            job->poll->deleteLater();
        if (job->dialog)
            job->dialog->deleteLater();
        if (m_job == job)
            m_job.reset();
        UpdateOpenRecording();
    };
    connect(dialog, &QProgressDialog::canceled, this, [job, end] {
        // Whatever the worker still delivers is dropped: a cancel changes nothing.
        job->cancel = true;
        end();
    });

    job->poll = new QTimer(this);
    connect(job->poll, &QTimer::timeout, this, [job] {
        if (job->dialog)
            job->dialog->setValue(job->permille);
    });
    job->poll->start(100);

    job->thread = QThread::create([this, job, end, path = QFile::encodeName(path).toStdString()] {
        std::shared_ptr<FileResult> result = HearFile(path, *job);
        QMetaObject::invokeMethod(
            this,
            [this, job, end, result] {
                if (job->cancel)
                    return;
                end();
                FileDone(job, result);
            },
            Qt::QueuedConnection);
    });
    job->thread->setParent(this);
    connect(job->thread, &QThread::finished, job->thread, &QObject::deleteLater);
    job->thread->start();
}

void Hearing::FileDone(const std::shared_ptr<FileJob> &job, const std::shared_ptr<FileResult> &result)
{
    StatusLine *status = m_window.Label2();
    if (!result->error.isEmpty()) {
        status->ShowMessage(QStringLiteral("Could not read %1: %2").arg(job->name, result->error));
        return;
    }

    // The window shows what was heard in this recording, and how, even when no record was.
    m_picture = result->picture;
    m_track = TrackPoints(result->track);
    m_spans.clear();
    m_spanTexts.clear();
    m_fromSeconds = 0;
    m_toSeconds = std::max({ result->seconds, result->picture.EndSeconds(), 1.0 });
    m_showRecording->setEnabled(true);
    m_showRecording->setToolTip({});

    if (result->records.empty()) {
        const QString why = result->diagnosis.isEmpty() ? QStringLiteral("no record found")
                                                        : result->diagnosis;
        status->ShowMessage(QStringLiteral("Nothing heard in %1: %2").arg(job->name, why));
        m_caption = QStringLiteral("%1, %2: nothing heard (%3)")
                        .arg(job->name, DurationText(result->seconds), why);
        RefreshRecordingWindow();
        return;
    }
    const int uncertain = AddHeard(result->records);
    const int records = static_cast<int>(result->records.size());
    status->ShowMessage(HeardStatusText(records, job->name, uncertain));
    m_caption = QStringLiteral("%1, %2: %3. Click a record to show its frame.")
                    .arg(job->name, DurationText(result->seconds),
                        records == 1 ? QStringLiteral("1 record")
                                     : QStringLiteral("%1 records").arg(records));
    RefreshRecordingWindow();
}

int Hearing::AddHeard(const std::vector<listening::HeardRecord> &records)
{
    if (records.empty())
        return 0;
    // Appended below everything, so they are numbered after the records already there.
    const auto before = static_cast<int>(m_window.Store().RecordsFound());
    const HeardText heard = MakeHeardText(records);
    m_window.Text3()->AppendHeard(heard);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const listening::HeardRecord &record = records[i];
        presentation::RecordSpan span;
        span.startSeconds = record.startSeconds;
        span.endSeconds = record.endSeconds;
        span.number = before + static_cast<int>(i) + 1;
        // The call sign's letter, BJ1SB to BJ1SG, names the satellite.
        if (record.text.size() > 4 && record.text[4] >= 'B' && record.text[4] <= 'G')
            span.satellite = record.text[4] - 'A';
        span.toolTip = QStringLiteral("#%1: %2 Hz, %3 WPM, SNR %4 dB")
                           .arg(span.number)
                           .arg(std::lround(record.toneHz))
                           .arg(record.wpm, 0, 'f', 1)
                           .arg(record.snrDb, 0, 'f', 1);
        m_spans << span;
        m_spanTexts.push_back(record.text);
    }
    return static_cast<int>(heard.uncertain.size());
}

void Hearing::ShowRecordingWindow()
{
    if (!m_recording) {
        m_recording = new RecordingWindow(&m_window);
        m_recording->setAttribute(Qt::WA_DeleteOnClose);
        m_recording->resize(960, 420);
        connect(m_recording->View(), &presentation::WaterfallView::spanClicked, this,
            &Hearing::ShowRecordFrame);
    }
    RefreshRecordingWindow();
    m_recording->show();
    m_recording->raise();
    m_recording->activateWindow();
}

void Hearing::RefreshRecordingWindow()
{
    if (!m_recording)
        return;
    presentation::WaterfallView *view = m_recording->View();
    view->SetPicture(m_picture);
    view->SetToneTrack(m_track);
    view->SetSpans(m_spans);
    view->SetTimeRange(m_fromSeconds, m_toSeconds);
    m_recording->Caption()->setText(m_caption);
}

void Hearing::ShowRecordFrame(int number)
{
    std::size_t index = 0;
    while (index < m_spanTexts.size() && m_spans[static_cast<qsizetype>(index)].number != number)
        ++index;
    if (index == m_spanTexts.size())
        return;
    // The text may have been edited since: find the record itself, nearest its first place.
    int best = 0;
    int frame = 0;
    std::string normalized;
    std::size_t length = 0;
    for (QTextBlock block = m_window.Text3()->document()->begin(); block.isValid();
         block = block.next()) {
        if (decoding::NormalizeLine(block.text().toStdString(), normalized, length)
            != decoding::LineVerdict::Accepted)
            continue;
        ++frame;
        if (normalized == m_spanTexts[index]
            && (best == 0 || std::abs(frame - number) < std::abs(best - number)))
            best = frame;
    }
    StatusLine *status = m_window.Label2();
    if (best == 0) {
        status->ShowMessage(QStringLiteral("Record #%1 is no longer in the paste box").arg(number));
        return;
    }
    if (best > decoding::kFrameCapacity) {
        status->ShowMessage(QStringLiteral("Record #%1 is beyond the %2 frames loaded")
                            .arg(best)
                            .arg(decoding::kFrameCapacity));
        return;
    }
    m_window.Navigator()->HScroll1()->setValue(best);
    m_window.raise();
    m_window.activateWindow();
}

void Hearing::ListenLive_Triggered()
{
    if (IsListening())
        StopListening();
    else
        StartSoundInput();
    m_listenLive->setChecked(IsListening());
}

void Hearing::StartSoundInput()
{
    const QList<QAudioDevice> devices = m_inputs();
    QAudioDevice device;
    for (const QAudioDevice &candidate : devices) {
        if (m_chosenInput.isEmpty() ? candidate.isDefault() : candidate.id() == m_chosenInput)
            device = candidate;
    }
    if (device.isNull() && !devices.isEmpty())
        device = devices.constFirst();
    if (device.isNull()) {
        m_window.Label2()->ShowMessage(QStringLiteral("No sound input found"));
        UpdateInputs();
        return;
    }
    // Mono floats if the device gives them; otherwise its own format, mixed down as it comes.
    QAudioFormat format = device.preferredFormat();
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    auto *sound = new QAudioSource(device, format, this);
    QIODevice *stream = sound->start();
    if (!stream || sound->error() != QAudio::NoError) {
        m_window.Label2()->ShowMessage(
            QStringLiteral("Could not open the sound input %1").arg(device.description()));
        delete sound;
        return;
    }
    ListenTo(stream, sound->format(), device.description());
    m_live->sound = sound;
}

void Hearing::ListenTo(QIODevice *input, const QAudioFormat &format, const QString &source)
{
    if (IsListening())
        StopListening();
    if (!input || format.sampleRate() <= 0 || format.bytesPerFrame() <= 0) {
        m_window.Label2()->ShowMessage(QStringLiteral("Cannot hear %1: no usable sample format").arg(source));
        m_listenLive->setChecked(false);
        return;
    }
    m_live = std::make_unique<LiveSession>();
    LiveSession &live = *m_live;
    live.input = input;
    live.reader = std::make_unique<SampleReader>(format);
    live.source = source;
    live.thread = new QThread;
    live.thread->setObjectName(QStringLiteral("live hearing"));
    live.context = new QObject;
    live.context->moveToThread(live.thread);
    live.core = std::make_shared<LiveCore>();
    live.thread->start();
    const double rate = format.sampleRate();
    QMetaObject::invokeMethod(live.context, [this, core = live.core, rate, source] {
        try {
            listening::SpectrogramOptions options;
            options.columnSeconds = kLiveColumnSeconds;
            options.maxColumns = kLiveColumns;
            options.whenFull = listening::SpectrogramOptions::WhenFull::DropOldest;
            core->spectrogram = std::make_unique<listening::Spectrogram>(rate, options);
            core->listener = std::make_unique<listening::Listener>(rate);
        } catch (const std::exception &error) {
            core->spectrogram.reset();
            QMetaObject::invokeMethod(
                this,
                [this, source, why = QString::fromStdString(error.what())] {
                    StopListening();
                    m_window.Label2()->ShowMessage(QStringLiteral("Cannot hear %1: %2").arg(source, why));
                },
                Qt::QueuedConnection);
        }
    });

    m_liveRecords = 0;
    m_liveUncertain = 0;
    m_picture = {};
    m_track.clear();
    m_spans.clear();
    m_spanTexts.clear();
    m_fromSeconds = 0;
    m_toSeconds = kLiveColumnSeconds * kLiveColumns;
    m_caption = QStringLiteral("Listening to %1").arg(source);
    RefreshRecordingWindow();
    m_listenLive->setChecked(true);
    m_listenLive->setEnabled(true);
    m_listenLive->setToolTip(QStringLiteral("Click to stop listening"));
    UpdateOpenRecording();
    m_showRecording->setEnabled(true);
    m_showRecording->setToolTip({});
    m_window.Label2()->ShowMessage(QStringLiteral("Listening to %1…").arg(source));

    connect(input, &QIODevice::readyRead, this, &Hearing::LiveRead);
    LiveRead();
}

void Hearing::LiveRead()
{
    if (!m_live || !m_live->input)
        return;
    std::vector<float> samples = m_live->reader->Read(*m_live->input);
    if (samples.empty())
        return;
    QMetaObject::invokeMethod(m_live->context,
        [this, core = m_live->core, samples = std::make_shared<std::vector<float>>(std::move(samples))] {
            if (!core->listener)
                return;
            core->spectrogram->Feed(*samples);
            core->listener->Feed(*samples);
            std::vector<listening::HeardRecord> records = core->listener->TakeRecords();
            std::vector<listening::TonePoint> track = core->listener->TakeToneTrack();
            if (!records.empty() || !track.empty()) {
                QMetaObject::invokeMethod(
                    this, [this, records, track] { LiveHeard(records, track); },
                    Qt::QueuedConnection);
            }
            const double fed = core->spectrogram->SecondsFed();
            if (fed - core->lastPicture >= kLivePictureSeconds) {
                core->lastPicture = fed;
                presentation::WaterfallPicture picture
                    = presentation::PaintWaterfall(*core->spectrogram);
                QMetaObject::invokeMethod(
                    this, [this, picture, fed] { LivePicture(picture, fed); },
                    Qt::QueuedConnection);
            }
        });
}

void Hearing::LiveHeard(const std::vector<listening::HeardRecord> &records,
    const std::vector<listening::TonePoint> &track)
{
    if (!records.empty()) {
        m_liveUncertain += AddHeard(records);
        m_liveRecords += static_cast<int>(records.size());
        const QString source = m_live ? m_live->source : QStringLiteral("the sound input");
        m_window.Label2()->ShowMessage((m_live ? QStringLiteral("Listening: ") : QString())
            + HeardStatusText(m_liveRecords, source, m_liveUncertain));
    }
    m_track << TrackPoints(track);
    // Only what the waterfall still shows is kept.
    const double keepFrom = m_fromSeconds - 10;
    qsizetype drop = 0;
    while (drop < m_track.size() && m_track[drop].x() < keepFrom)
        ++drop;
    m_track.remove(0, drop);
    RefreshRecordingWindow();
}

void Hearing::LivePicture(const presentation::WaterfallPicture &picture, double secondsFed)
{
    m_picture = picture;
    const double shown = kLiveColumnSeconds * kLiveColumns;
    m_fromSeconds = std::max(0.0, secondsFed - shown);
    m_toSeconds = m_fromSeconds + shown;
    RefreshRecordingWindow();
}

void Hearing::StopListening()
{
    if (!m_live)
        return;
    std::unique_ptr<LiveSession> live = std::move(m_live);
    if (live->input)
        disconnect(live->input, nullptr, this, nullptr);
    if (live->sound) {
        live->sound->stop();
        live->sound->deleteLater();
    }
    // What the listener still holds is heard now; the blocks queued before come first.
    std::vector<listening::HeardRecord> records;
    std::vector<listening::TonePoint> track;
    QString diagnosis;
    QMetaObject::invokeMethod(
        live->context,
        [core = live->core, &records, &track, &diagnosis] {
            if (!core->listener)
                return;
            core->listener->Finish();
            records = core->listener->TakeRecords();
            track = core->listener->TakeToneTrack();
            diagnosis = QString::fromStdString(core->listener->Diagnosis());
        },
        Qt::BlockingQueuedConnection);
    live->thread->quit();
    live->thread->wait();
    // Results the worker sent before finishing reach the window before the last ones.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    LiveHeard(records, track);
    delete live->context;
    delete live->thread;

    m_listenLive->setChecked(false);
    UpdateOpenRecording();
    UpdateInputs();
    const QString source = live->source;
    if (m_liveRecords == 0) {
        m_window.Label2()->ShowMessage(QStringLiteral("Nothing heard from %1: %2")
                                       .arg(source,
                                           diagnosis.isEmpty() ? QStringLiteral("no record found")
                                                               : diagnosis));
    } else {
        m_window.Label2()->ShowMessage(HeardStatusText(m_liveRecords, source, m_liveUncertain));
    }
    m_caption = QStringLiteral("%1, heard live: %2. Click a record to show its frame.")
                    .arg(source,
                        m_liveRecords == 1 ? QStringLiteral("1 record")
                                           : QStringLiteral("%1 records").arg(m_liveRecords));
    RefreshRecordingWindow();
}

} // namespace shell
