/*
 * Keeps decoded frames in an archive on a thread of its own and, when forwarding is set up and its
 * settings are complete, passes queued frames on from a second thread. Each text change restarts a
 * single-shot settle timer; Flush then reads the watched text and source and hands Keep a closure
 * that makes the records on the store thread, where records already stored in this run are dropped
 * and the rest are added. Results come back to the window's thread through queued calls, which
 * alone change m_keeping, m_forwarding, the counts and the problems. Store is touched only on the
 * store thread and Sender only on the send thread; both are shared_ptrs captured by the queued
 * lambdas, so queued work never outlives its state. A store failure resets the archive and calls
 * Fail, which turns keeping off for the rest of the run.
 */
#include "shell/frame_keeper.h"

#include "shell/settings_file.h"

#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

namespace shell {
namespace {

// The window's requests wait at most this long for the server, so closing it never hangs long.
constexpr long kWindowTimeoutMillis = 10'000;

// A record as this run has stored it: the same text at the same time is not sent again.
std::string SeenKey(const archive::NewFrame &frame)
{
    // Text "ABC" timed at 1000 ms gives "ABC|1000"; an untimed "ABC" gives "ABC|-", so the same
    // text with and without a time counts as two records.
    return frame.text + '|' + (frame.time ? std::to_string(*frame.time) : std::string("-"));
}

// The message is made into a QString here so that it can be captured by value in a lambda queued
// to the window's thread.
QString MessageOf(const std::exception &error)
{
    return QString::fromStdString(error.what());
}

} // namespace

std::optional<double> ReadDegrees(const QString &text, QChar positive, QChar negative, double limit)
{
    // Both the text and the letters are uppercased, so "48.1 n" matches 'N'. Trace: "48.1 n"
    // becomes "48.1 N", the N is chopped, "48.1 " is trimmed to "48.1", and the result is 48.1.
    QString number = text.trimmed().toUpper();
    double sign = 1;
    if (number.endsWith(positive.toUpper())) {
        number.chop(1);
    } else if (number.endsWith(negative.toUpper())) {
        number.chop(1);
        sign = -1;
    }
    // The second trim removes a space between the number and its letter.
    number = number.trimmed();
    bool ok = false;
    const double degrees = number.toDouble(&ok);
    // "-48.1S" says south twice: more likely a slip than a position in the north.
    if (!ok || (sign < 0 && number.startsWith(u'-')) || std::abs(degrees) > limit)
        return std::nullopt;
    return sign * degrees;
}

// The settings come back filled in even when something is wrong: an empty SIDS URL falls back to
// kSatnogsTelemetryUrl, the locator is set only when given, and a coordinate that does not read
// becomes 0. "problem" is empty only when the call sign is non-empty and both coordinates read.
archive::ForwardSettings ForwardingFromSettings(const StartSettings &settings, QString &problem)
{
    archive::ForwardSettings forward;
    forward.url = settings.sidsUrl.isEmpty() ? std::string(archive::kSatnogsTelemetryUrl)
                                             : settings.sidsUrl.toStdString();
    forward.callSign = settings.sidsCallSign.trimmed().toStdString();
    if (!settings.sidsLocator.isEmpty())
        forward.locator = settings.sidsLocator.toStdString();
    forward.timeoutMillis = kWindowTimeoutMillis;
    QStringList missing;
    if (forward.callSign.empty())
        missing << QStringLiteral("SIDS_CALLSIGN is not set");
    const std::optional<double> latitude = ReadDegrees(settings.sidsLatitude, u'N', u'S', 90);
    const std::optional<double> longitude = ReadDegrees(settings.sidsLongitude, u'E', u'W', 180);
    if (!latitude)
        missing << QStringLiteral("SIDS_LATITUDE \"%1\" is no latitude (48.1N or -48.1)")
                       .arg(settings.sidsLatitude);
    if (!longitude)
        missing << QStringLiteral("SIDS_LONGITUDE \"%1\" is no longitude (11.6E or -11.6)")
                       .arg(settings.sidsLongitude);
    forward.latitude = latitude.value_or(0);
    forward.longitude = longitude.value_or(0);
    // An empty call sign and a latitude of "abc" give: Frames are not forwarded: SIDS_CALLSIGN is
    // not set; SIDS_LATITUDE "abc" is no latitude (48.1N or -48.1).
    problem = missing.isEmpty() ? QString()
                                : QStringLiteral("Frames are not forwarded: %1.")
                                      .arg(missing.join(QStringLiteral("; ")));
    return forward;
}

// State of the store thread: the open archive (null once it failed or before it opened), the keys
// of the records stored in this run, and whether added records are queued for forwarding.
struct FrameKeeper::Store
{
    std::unique_ptr<archive::Archive> archive;
    std::unordered_set<std::string> seen;
    bool forward = false;
};

// State of the send thread. Its archive and forwarder are made on the first round and dropped
// after a failure, so the next round builds them anew.
struct FrameKeeper::Sender
{
    std::string path;
    archive::ForwardSettings settings;
    std::unique_ptr<archive::Archive> archive;
    std::unique_ptr<archive::Forwarder> forwarder;
};

// The path gets its default even when keeping is off, so Path() names a file in every case.
FrameKeeper::FrameKeeper(const StartSettings &settings, QObject *parent)
    : QObject(parent)
    , m_path(settings.archiveFile.isEmpty() ? QString::fromStdString(archive::DefaultPath())
                                            : settings.archiveFile)
{
    // With keeping off there is no timer, no thread and no Store. Flush, TextChanged and KeepHeard
    // all return before touching them, and the destructor skips the null threads.
    if (!settings.archive)
        return;
    m_keeping = true;
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMillis);
    connect(m_settle, &QTimer::timeout, this, &FrameKeeper::Flush);

    m_storeThread = new QThread(this);
    // The context has no parent, so it can be moved to the thread. The destructor deletes it once
    // its thread has ended.
    m_storeContext = new QObject;
    m_storeContext->moveToThread(m_storeThread);
    m_store = std::make_shared<Store>();
    m_storeThread->start();

    archive::ForwardSettings forwarding;
    if (settings.sids) {
        forwarding = ForwardingFromSettings(settings, m_forwardingProblem);
        // Forwarding is asked for only when settings.sids is set and the settings are complete.
        // The flag is written before the opening lambda is queued, so the store thread sees it.
        m_store->forward = m_forwardingProblem.isEmpty();
    }
    // Opened at once, so that a file that cannot be used is told before the first paste.
    QMetaObject::invokeMethod(m_storeContext,
        [this, store = m_store, path = m_path.toStdString(), forwarding] {
            // StartForwarding is posted back to the window's thread only after the archive opened
            // here. When opening fails, store->archive stays null and every later Keep lambda
            // returns at once.
            try {
                store->archive = std::make_unique<archive::Archive>(path);
                if (store->forward)
                    QMetaObject::invokeMethod(
                        this, [this, forwarding] { StartForwarding(forwarding); });
            } catch (const std::exception &error) {
                QMetaObject::invokeMethod(
                    this, [this, message = MessageOf(error)] { Fail(message); });
            }
        });
}

FrameKeeper::~FrameKeeper()
{
    // What was decoded last is kept too, then each thread ends after its queued work.
    Flush();
    // Quitting is queued to the thread's own context, so it runs only after every lambda queued
    // before it. wait() then blocks until the thread has ended, and only after that is the context
    // deleted.
    for (auto [thread, context] :
        { std::pair { m_storeThread, m_storeContext }, std::pair { m_sendThread, m_sendContext } }) {
        if (!thread)
            continue;
        QMetaObject::invokeMethod(context, [thread] { thread->quit(); });
        thread->wait();
        delete context;
    }
}

// Both functions are called on the window's thread, in Flush. Without a source function the
// records are named "pasted".
void FrameKeeper::Watch(std::function<QString()> text, std::function<QString()> source)
{
    m_text = std::move(text);
    m_source = std::move(source);
}

void FrameKeeper::TextChanged()
{
    if (!m_keeping || !m_text)
        return;
    // Each change restarts the timer, so while someone keeps typing nothing is stored until the
    // text rests for kSettleMillis.
    m_pending = true;
    m_settle->start();
}

// Called by the settle timer, by Sync and by the destructor. Stopping the timer keeps a flush
// asked for directly from being followed by a second one.
void FrameKeeper::Flush()
{
    if (!m_pending || !m_keeping)
        return;
    m_pending = false;
    m_settle->stop();
    // The text is copied on the window's thread, but FramesFromText runs later on the store
    // thread, so parsing never blocks the window.
    Keep([text = m_text().toStdString(),
              source = m_source ? m_source().toStdString() : std::string("pasted")] {
        return archive::FramesFromText(text, source);
    });
}

void FrameKeeper::KeepHeard(std::vector<archive::NewFrame> frames)
{
    if (!m_keeping || frames.empty())
        return;
    // Heard frames go in as given, with their own source and certainties, without being parsed
    // again.
    Keep([frames = std::move(frames)] { return frames; });
}

void FrameKeeper::Keep(std::function<std::vector<archive::NewFrame>()> frames)
{
    // Runs frames() on the store thread. A record that is not a correction and whose key is
    // already in "seen" is only counted. Keys are inserted after Add succeeds, so a failed add
    // leaves its records unmarked. Example: of 5 records 2 were seen, and the archive adds 2 and
    // finds 1 duplicate, which gives kept(2, 3).
    QMetaObject::invokeMethod(m_storeContext, [this, store = m_store, frames = std::move(frames)] {
        if (!store->archive)
            return;
        std::vector<archive::NewFrame> fresh;
        std::vector<std::string> keys;
        std::size_t seen = 0;
        for (archive::NewFrame &frame : frames()) {
            std::string key = SeenKey(frame);
            // A correction replaces what was kept under its time, so it is never passed over.
            if (!frame.correction && store->seen.count(key) != 0) {
                ++seen;
                continue;
            }
            keys.push_back(std::move(key));
            fresh.push_back(std::move(frame));
        }
        try {
            archive::AddOptions options;
            options.forward = store->forward;
            const archive::AddResult result
                = fresh.empty() ? archive::AddResult {} : store->archive->Add(fresh, options);
            store->seen.insert(keys.begin(), keys.end());
            // Queued frames start a forwarding round at once instead of waiting for the 30 s
            // timer; Forward returns when forwarding is off.
            QMetaObject::invokeMethod(this, [this, result, seen] {
                emit kept(static_cast<int>(result.added), static_cast<int>(result.duplicates + seen));
                if (result.queued != 0)
                    Forward();
            });
        } catch (const std::exception &error) {
            // The window goes on without the archive; the file is left as it is.
            store->archive.reset();
            // The store's archive is already null here, so every later Keep lambda returns without
            // storing.
            QMetaObject::invokeMethod(this, [this, message = MessageOf(error)] { Fail(message); });
        }
    });
}

void FrameKeeper::Sync()
{
    Flush();
    if (m_storeThread && m_storeThread->isRunning())
        QMetaObject::invokeMethod(m_storeContext, [] {}, Qt::BlockingQueuedConnection);
}

void FrameKeeper::Fail(const QString &message)
{
    // Only the first failure is reported; later ones find m_keeping false. m_settle exists
    // whenever m_keeping was true.
    if (!m_keeping)
        return;
    m_keeping = false;
    m_pending = false;
    m_settle->stop();
    // The file is named once, whether or not the archive's message names it.
    m_problem = message.contains(m_path)
        ? QStringLiteral("Frames are not kept: %1").arg(message)
        : QStringLiteral("Frames are not kept in %1: %2").arg(m_path, message);
    emit failed(m_problem);
}

void FrameKeeper::StartForwarding(const archive::ForwardSettings &settings)
{
    // Runs on the window's thread, posted from the store thread after the archive opened. The
    // timer drives a round every kForwardMillis, and the call at the end runs the first round at
    // once.
    m_forwarding = true;
    m_sendThread = new QThread(this);
    m_sendContext = new QObject;
    m_sendContext->moveToThread(m_sendThread);
    m_sender = std::make_shared<Sender>();
    m_sender->path = m_path.toStdString();
    m_sender->settings = settings;
    m_sendThread->start();
    m_forwardTimer = new QTimer(this);
    m_forwardTimer->setInterval(kForwardMillis);
    connect(m_forwardTimer, &QTimer::timeout, this, &FrameKeeper::Forward);
    m_forwardTimer->start();
    Forward();
}

void FrameKeeper::Forward()
{
    if (!m_forwarding)
        return;
    // Rounds run one after another on the sender's thread; the forwarder backs off by itself
    // after a failure, so a round that finds nothing due costs one query.
    QMetaObject::invokeMethod(m_sendContext, [this, sender = m_sender] {
        QString problem;
        archive::ForwardCounts counts;
        try {
            // An archive of its own: this thread may wait for the server while frames go in.
            if (!sender->archive) {
                sender->archive = std::make_unique<archive::Archive>(
                    sender->path, archive::Archive::Mode::Existing);
                sender->forwarder
                    = std::make_unique<archive::Forwarder>(*sender->archive, sender->settings);
            }
            sender->forwarder->RunOnce();
            counts = sender->archive->ForwardingCounts();
        } catch (const std::exception &error) {
            sender->forwarder.reset();
            sender->archive.reset();
            problem = QStringLiteral("Frames are not forwarded: %1").arg(MessageOf(error));
        }
        QMetaObject::invokeMethod(this, [this, counts, problem] {
            if (problem.isEmpty())
                m_counts = counts;
            m_forwardingProblem = problem;
            emit forwardingChanged();
        });
    });
}

} // namespace shell
