#pragma once

#include "archive/archive.h"
#include "archive/forwarder.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace shell {

struct StartSettings;

// "48.1N", "48.1 n", "-48.1" or "48.1" as degrees, north (east) positive; "negative" is the
// letter for south (west). Nothing for any other text or beyond "limit" degrees.
std::optional<double> ReadDegrees(const QString &text, QChar positive, QChar negative, double limit);

// What conf.ini says about forwarding, as the forwarder takes it; "problem" names what is missing
// or wrong when forwarding is asked for but cannot run.
archive::ForwardSettings ForwardingFromSettings(const StartSettings &settings, QString &problem);

// Keeps every frame decoded in the window: once the paste box's text has settled, the records
// not kept yet go into the archive on a thread of their own, under the source they came from.
// The archive's own test for repeats makes a second copy harmless. When forwarding is set up, a
// second thread passes queued frames on to the telemetry database, backing off when it fails.
// Any failure of the archive (a read-only or full disk, a damaged or foreign file) is told once
// through failed(), and the window goes on without it.
class FrameKeeper : public QObject
{
    Q_OBJECT

public:
    // How long the text must stay unchanged before its frames are stored.
    static constexpr int kSettleMillis = 400;
    // How often the forwarder looks for frames that are due.
    static constexpr int kForwardMillis = 30'000;

    explicit FrameKeeper(const StartSettings &settings, QObject *parent = nullptr);
    ~FrameKeeper() override;

    // False when conf.ini turned keeping off or after a failure.
    bool IsKeeping() const { return m_keeping; }
    bool IsForwarding() const { return m_forwarding; }
    // The archive's file.
    QString Path() const { return m_path; }
    // Why frames are not kept or not forwarded; empty when all is well or nothing was asked.
    QString Problem() const { return m_problem; }
    QString ForwardingProblem() const { return m_forwardingProblem; }
    // The latest counts of the forwarding queue.
    const archive::ForwardCounts &ForwardCounts() const { return m_counts; }

    // Where the text comes from and what names the source of records new to it; both are read
    // when the text has settled.
    void Watch(std::function<QString()> text, std::function<QString()> source);
    // The text changed: its frames are stored once it has settled.
    void TextChanged();
    // Stores what waits without waiting for the text to settle.
    void Flush();
    // Records heard in a recording or live, stored at once under their own source with their
    // certainties; when their text reaches the paste box it is not stored again as pasted.
    void KeepHeard(std::vector<archive::NewFrame> frames);
    // Flush(), then waits until every store asked for is done (not for forwarding).
    void Sync();

signals:
    // The frames of one settled text went in: "added" new, "duplicates" kept before.
    void kept(int added, int duplicates);
    // The archive cannot be used; "message" says why, naming the file.
    void failed(const QString &message);
    // The forwarding queue changed.
    void forwardingChanged();

private:
    struct Store;
    struct Sender;
    // Stores "frames" (made on the archive's thread) that were not kept in this run yet.
    void Keep(std::function<std::vector<archive::NewFrame>()> frames);
    void Fail(const QString &message);
    void StartForwarding(const archive::ForwardSettings &settings);
    void Forward();

    QString m_path;
    bool m_keeping = false;
    bool m_forwarding = false;
    QString m_problem;
    QString m_forwardingProblem;
    archive::ForwardCounts m_counts;

    QTimer *m_settle = nullptr;
    std::function<QString()> m_text;
    std::function<QString()> m_source;
    bool m_pending = false;

    QThread *m_storeThread = nullptr;
    QObject *m_storeContext = nullptr; // lives on m_storeThread
    std::shared_ptr<Store> m_store; // used on m_storeThread only
    QThread *m_sendThread = nullptr;
    QObject *m_sendContext = nullptr;
    std::shared_ptr<Sender> m_sender;
    QTimer *m_forwardTimer = nullptr;
};

} // namespace shell
