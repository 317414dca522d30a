/*
 * Shows a window that charts the ticked channels of a frame archive, against UTC time or frame
 * order, with a status line and CSV export. Each control change calls Reload, which reads through
 * the static Load: in place for small archives, or on a QThread that opens its own Archive. Apply
 * then gives the result to the plot and keeps m_shown, indexed like the plot's frames, for
 * tooltips and export. A generation counter is bumped by each Reload and by the destructor, so
 * results that a newer request has overtaken are dropped. m_loading stops changes made by code
 * from reloading once per change.
 */
#include "shell/history_window.h"

#include "archive/archive.h"
#include "decoding/channel_table.h"
#include "decoding/numbers.h"
#include "presentation/history_plot.h"
#include "presentation/value_text.h"
#include "shell/frame_keeper.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QThread>
#include <QTimeZone>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace shell {
namespace {

// Reload compares m_axis's currentIndex against this, so the constructor must keep adding the time
// choice first.
constexpr int kTimeAxis = 0; // index in the axis choice; 1 is frame order

QString Text(std::string_view text)
{
    // Converts by pointer and length, so the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text)
{
    // A field without a delimiter goes out unchanged; otherwise each quote is doubled and the
    // whole is wrapped, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

QDateTime UtcDateTime(decoding::UtcMillis time)
{
    // Reads the milliseconds since the epoch in UTC, so the labels and date edits never shift with
    // the local zone.
    return QDateTime::fromMSecsSinceEpoch(time, QTimeZone::utc());
}

QString UtcLabel(decoding::UtcMillis time)
{
    return UtcDateTime(time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"));
}

QString SatelliteLabel(int satellite)
{
    const QString name = presentation::SatelliteName(satellite);
    // An empty name from SatelliteName falls back to a fixed phrase.
    return name.isEmpty() ? QStringLiteral("satellite unknown") : name;
}

QString Frames(std::size_t count)
{
    // Only exactly one is singular; every other count, zero included, uses the locale's digit
    // grouping.
    return count == 1 ? QStringLiteral("1 frame")
                      : QStringLiteral("%1 frames").arg(QLocale().toString(qulonglong(count)));
}

} // namespace

HistoryWindow::HistoryWindow(const QString &path, const FrameKeeper *keeper, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_path(path)
    , m_keeper(keeper)
{
    setWindowTitle(QStringLiteral("History"));
    setObjectName(QStringLiteral("History"));
    resize(1100, 680);

    // Each item stores its channel index under Qt::UserRole, which CheckedChannels and SetChannels
    // read back; only the primary voltage channel starts ticked.
    m_channels = new QListWidget(this);
    m_channels->setObjectName(QStringLiteral("HistoryChannels"));
    m_channels->setToolTip(QStringLiteral("Tick the channels to chart, one strip each"));
    for (const decoding::Channel &channel : decoding::kChannels) {
        auto *item = new QListWidgetItem(Text(channel.caption), m_channels);
        item->setData(Qt::UserRole, channel.index);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(channel.index == decoding::kPrimaryVoltChannel ? Qt::Checked
                                                                             : Qt::Unchecked);
    }
    // Fixes the list's width to its widest caption plus room for the check box.
    m_channels->setFixedWidth(m_channels->sizeHintForColumn(0) + 40);

    m_whole = new QCheckBox(QStringLiteral("Whole archive"), this);
    // The whole-archive box starts ticked, so both date edits start disabled and Reload passes no
    // range.
    m_whole->setChecked(true);
    m_from = new QDateTimeEdit(this);
    m_to = new QDateTimeEdit(this);
    for (QDateTimeEdit *edit : { m_from, m_to }) {
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm 'UTC'"));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    // The last 30 days are only a fallback; when the archive has timed frames, its own span
    // replaces them below.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_from->setDateTime(now.addDays(-30));
    m_to->setDateTime(now);
    m_axis = new QComboBox(this);
    m_axis->addItems({ QStringLiteral("UTC time"), QStringLiteral("Frame order") });
    m_axis->setToolTip(QStringLiteral("Frames without a time are charted in frame order only"));
    m_export = new QPushButton(QStringLiteral("Export CSV…"), this);
    m_export->setToolTip(QStringLiteral("The frames in view with the channels shown (Ctrl+S)"));

    m_plot = new presentation::HistoryPlot(this);
    m_plot->setObjectName(QStringLiteral("HistoryPlot"));
    m_plot->setMinimumSize(500, 300);
    // Hover text comes from the frameHovered handler instead of a fixed plot tooltip.
    m_plot->setToolTip({});
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("HistoryStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_whole);
    bar->addWidget(new QLabel(QStringLiteral("From"), this));
    bar->addWidget(m_from);
    bar->addWidget(new QLabel(QStringLiteral("To"), this));
    bar->addWidget(m_to);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Axis"), this));
    bar->addWidget(m_axis);
    bar->addStretch();
    bar->addWidget(m_export);
    auto *right = new QVBoxLayout;
    right->addLayout(bar);
    right->addWidget(m_plot, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(m_channels);
    body->addLayout(right, 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addWidget(m_status);

    // The export action goes on the window, so its Save shortcut works while the window is active,
    // and also on the plot for its context menu.
    auto *exportAction = new QAction(QStringLiteral("Export CSV…"), this);
    exportAction->setShortcut(QKeySequence::Save);
    exportAction->setShortcutVisibleInContextMenu(true);
    addAction(exportAction);
    auto *allAction = new QAction(QStringLiteral("Show All"), this);
    allAction->setShortcutVisibleInContextMenu(true);
    allAction->setShortcut(Qt::Key_Home);
    // With WidgetShortcut, Home resets the view only while the plot has focus.
    allAction->setShortcutContext(Qt::WidgetShortcut);
    m_plot->addAction(allAction);
    m_plot->addAction(exportAction);
    m_plot->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(allAction, &QAction::triggered, m_plot, &presentation::HistoryPlot::ShowAll);
    connect(exportAction, &QAction::triggered, this, &HistoryWindow::AskForCsvFile);
    connect(m_export, &QPushButton::clicked, this, &HistoryWindow::AskForCsvFile);

    // SetChannels and Apply hold m_loading while items change, so those changes do not start one
    // reload each.
    connect(m_channels, &QListWidget::itemChanged, this, [this] {
        if (!m_loading)
            Reload();
    });
    // Toggling enables the date edits only for a range, then reloads at once.
    connect(m_whole, &QCheckBox::toggled, this, [this](bool whole) {
        m_from->setEnabled(!whole);
        m_to->setEnabled(!whole);
        Reload();
    });
    // The date edits reload only when editing ends, not on every keystroke.
    for (QDateTimeEdit *edit : { m_from, m_to })
        connect(edit, &QDateTimeEdit::editingFinished, this, &HistoryWindow::Reload);
    connect(m_axis, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            Reload();
    });
    // Panning or zooming refreshes the status line, because its frame and satellite counts cover
    // only the frames in view.
    connect(m_plot, &presentation::HistoryPlot::xRangeChanged, this, &HistoryWindow::ShowStatus);
    connect(m_plot, &presentation::HistoryPlot::frameHovered, this,
        [this](int frame, const QPoint &where) {
            // A negative frame means the pointer is over no point.
            if (frame < 0)
                QToolTip::hideText();
            else
                QToolTip::showText(where, FrameToolTip(frame), m_plot);
        });
    // Without a keeper, the forwarding parts of the status line never appear.
    if (m_keeper)
        connect(m_keeper, &FrameKeeper::forwardingChanged, this, &HistoryWindow::ShowStatus);

    // The axis follows the archive: time when its frames have one, frame order otherwise.
    if (OpenArchive()) {
        try {
            std::optional<decoding::UtcMillis> first, last;
            // Takes the earliest first time and the latest last time over all satellites, skipping
            // satellites that lack either.
            for (const archive::SatelliteStats &stats : m_archive->Stats()) {
                if (stats.first && (!first || *stats.first < *first))
                    first = stats.first;
                if (stats.last && (!last || *stats.last > *last))
                    last = stats.last;
            }
            if (first && last) {
                m_from->setDateTime(UtcDateTime(*first));
                // The range's end is exclusive: a minute on, so the last frame is in it.
                m_to->setDateTime(UtcDateTime(*last + 60'000));
            } else {
                // With no timed span at all, the chart switches to frame order.
                m_axis->setCurrentIndex(1);
            }
        } catch (const archive::ArchiveError &error) {
            // A stats failure is kept for the status line, and the window still opens.
            m_archiveProblem = QString::fromStdString(error.what());
        }
    }
    // Charts whatever the controls now hold; if the archive failed to open, this shows its problem
    // instead.
    Reload();
    m_plot->setFocus();
}

HistoryWindow::~HistoryWindow()
{
    // A read still running posts its result to this window: let it end first.
    ++m_generation;
    // m_readers holds only readers whose finished handler has not yet run; each is waited for and
    // deleted here, before the window's members go away.
    for (QThread *reader : std::as_const(m_readers)) {
        reader->wait();
        delete reader;
    }
}

bool HistoryWindow::OpenArchive()
{
    // An open archive is kept. After a failure, each call tries again, and a success clears the
    // earlier problem.
    if (m_archive)
        return true;
    try {
        m_archive = std::make_unique<archive::Archive>(
            m_path.toStdString(), archive::Archive::Mode::ReadOnly);
        m_archiveProblem.clear();
        return true;
    } catch (const archive::ArchiveError &error) {
        // A CannotOpen error is prefixed with the no-frames-yet text; any other kind shows its
        // message alone.
        m_archiveProblem = error.kind() == archive::ArchiveError::Kind::CannotOpen
            ? QStringLiteral("No frames kept yet: %1").arg(QString::fromStdString(error.what()))
            : QString::fromStdString(error.what());
        return false;
    }
}

std::vector<int> HistoryWindow::CheckedChannels() const
{
    // Channels come back in list order, not tick order, and the first of them is the one Load
    // reads first.
    std::vector<int> channels;
    for (int row = 0; row < m_channels->count(); ++row) {
        const QListWidgetItem *item = m_channels->item(row);
        if (item->checkState() == Qt::Checked)
            channels.push_back(item->data(Qt::UserRole).toInt());
    }
    return channels;
}

void HistoryWindow::SetChannels(const std::vector<int> &channels)
{
    // Held while the items change, so one Reload follows instead of one per item. Indices not in
    // the list are ignored, and duplicates tick their row once.
    m_loading = true;
    for (int row = 0; row < m_channels->count(); ++row) {
        QListWidgetItem *item = m_channels->item(row);
        const int channel = item->data(Qt::UserRole).toInt();
        item->setCheckState(std::find(channels.begin(), channels.end(), channel) != channels.end()
                ? Qt::Checked
                : Qt::Unchecked);
    }
    m_loading = false;
    Reload();
}

void HistoryWindow::SetDateRange(
    std::optional<decoding::UtcMillis> since, std::optional<decoding::UtcMillis> until)
{
    // Held while the edits are set; a null bound leaves its edit as it was.
    m_loading = true;
    if (since)
        m_from->setDateTime(UtcDateTime(*since));
    if (until)
        m_to->setDateTime(UtcDateTime(*until));
    m_loading = false;
    // Both bounds null means the whole archive. If the box already has the wanted state, toggled
    // would not fire, so Reload is called directly; otherwise setChecked fires toggled, whose
    // handler reloads.
    if (m_whole->isChecked() == (!since && !until))
        Reload();
    else
        m_whole->setChecked(!since && !until);
}

HistoryWindow::Loaded HistoryWindow::Load(const archive::Archive &archive,
    const std::vector<int> &channels, std::optional<decoding::UtcMillis> since,
    std::optional<decoding::UtcMillis> until, bool timeAxis)
{
    // One empty value vector per channel, so an empty channel list still gives a consistent empty
    // chart.
    Loaded loaded;
    presentation::HistoryData &plotted = loaded.data;
    plotted.channels = channels;
    plotted.timeAxis = timeAxis;
    plotted.values.resize(channels.size());
    if (channels.empty())
        return loaded;

    // Read per satellite and channel, then put in the axis's order.
    std::vector<Shown> frames;
    std::vector<std::vector<double>> values(channels.size());
    try {
        // For each satellite, the first channel decides which frames exist. On a time axis, its
        // untimed frames are counted in untimed and dropped.
        for (const archive::SatelliteStats &stats : archive.Stats()) {
            const int satellite = stats.satellite;
            const archive::ChannelSeries first
                = archive.ReadChannel(satellite, channels.front(), since, until);
            for (std::size_t i = 0; i < first.id.size(); ++i) {
                if (timeAxis && !first.time[i]) {
                    ++loaded.untimed;
                    continue;
                }
                frames.push_back({ first.id[i], first.time[i], satellite });
                values.front().push_back(first.value[i]);
            }
            for (std::size_t c = 1; c < channels.size(); ++c) {
                const archive::ChannelSeries series
                    = archive.ReadChannel(satellite, channels[c], since, until);
                // Each read lists the same frames; join by id all the same.
                std::unordered_map<std::int64_t, double> byId;
                // If a later channel lists exactly the same ids, values are taken by position;
                // otherwise they go through a map by id, and a frame the channel lacks gets NaN.
                const bool same = series.id == first.id;
                if (!same) {
                    for (std::size_t i = 0; i < series.id.size(); ++i)
                        byId.emplace(series.id[i], series.value[i]);
                }
                for (std::size_t i = 0; i < first.id.size(); ++i) {
                    // Skips the same untimed frames as the first pass, so every values[c] stays as
                    // long as frames and lines up with it.
                    if (timeAxis && !first.time[i])
                        continue;
                    double value = std::numeric_limits<double>::quiet_NaN();
                    if (same)
                        value = series.value[i];
                    else if (const auto found = byId.find(first.id[i]); found != byId.end())
                        value = found->second;
                    values[c].push_back(value);
                }
            }
        }
    } catch (const archive::ArchiveError &error) {
        // On any read error, the frames gathered so far are dropped and only the problem is
        // returned.
        loaded.problem = QString::fromStdString(error.what());
        return loaded;
    }

    // Indices into frames are sorted instead of frames themselves, so values[c] stays reachable
    // through the same index.
    std::vector<std::uint32_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0U);
    if (timeAxis) {
        // The time axis sorts by time, then by id for ties. For example (time 5000, id 7), (5000,
        // id 3) and (1000, id 9) sort to ids 9, 3, 7 with x of 1, 5 and 5 seconds.
        std::sort(order.begin(), order.end(), [&frames](std::uint32_t a, std::uint32_t b) {
            return std::pair(*frames[a].time, frames[a].id) < std::pair(*frames[b].time, frames[b].id);
        });
    } else {
        // Frame order sorts by id alone.
        std::sort(order.begin(), order.end(),
            [&frames](std::uint32_t a, std::uint32_t b) { return frames[a].id < frames[b].id; });
    }
    plotted.x.reserve(order.size());
    plotted.satellite.reserve(order.size());
    loaded.shown.reserve(order.size());
    for (std::vector<double> &channel : plotted.values)
        channel.reserve(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        const Shown &frame = frames[order[n]];
        // Time x is in seconds since the epoch. Frame-order x counts from 1 by position, so three
        // frames get 1, 2 and 3 whatever their ids.
        plotted.x.push_back(timeAxis ? static_cast<double>(*frame.time) / 1000
                                     : static_cast<double>(n + 1));
        plotted.satellite.push_back(frame.satellite);
        for (std::size_t c = 0; c < plotted.values.size(); ++c)
            plotted.values[c].push_back(values[c][order[n]]);
        // shown takes the plot's order, which FrameToolTip and ShownCsv rely on when they index it
        // by plot frame.
        loaded.shown.push_back(frame);
    }
    return loaded;
}

void HistoryWindow::Reload()
{
    const std::vector<int> channels = CheckedChannels();
    const bool timeAxis = m_axis->currentIndex() == kTimeAxis;
    std::optional<decoding::UtcMillis> since, until;
    if (!m_whole->isChecked()) {
        // Bounds come from the edits only when the whole-archive box is unticked; otherwise both
        // stay empty.
        since = m_from->dateTime().toMSecsSinceEpoch();
        until = m_to->dateTime().toMSecsSinceEpoch();
    }
    // A read still running is not wanted any more.
    const std::uint64_t generation = ++m_generation;
    // With no channels or no archive, an empty result is applied at once: the chart clears and
    // ShowStatus explains why.
    if (channels.empty() || !OpenArchive()) {
        Loaded empty;
        empty.data.channels = channels;
        empty.data.timeAxis = timeAxis;
        empty.data.values.resize(channels.size());
        Apply(std::move(empty));
        return;
    }
    std::size_t frames = 0;
    try {
        // A failed count leaves 0, so the read happens in place and Load's own error reaches the
        // status line.
        frames = m_archive->FrameCount();
    } catch (const archive::ArchiveError &) {
        // The read below tells what went wrong.
    }
    // The threshold is compared with the whole archive's frame count, not the frames in the chosen
    // range.
    if (frames <= m_readAtOnce) {
        Apply(Load(*m_archive, channels, since, until, timeAxis));
        return;
    }
    // A large archive is read on a thread of its own, with a connection of its own: the window
    // stays usable and shows what it had until the new frames are there.
    m_reading = true;
    m_note.clear();
    ShowStatus();
    // The thread copies the path and the request and opens its own read-only Archive, so it uses
    // no object of the window except as the context below.
    QThread *reader = QThread::create([this, path = m_path.toStdString(), channels, since,
                                          until, timeAxis, generation] {
        Loaded loaded;
        try {
            const archive::Archive archive(path, archive::Archive::Mode::ReadOnly);
            loaded = Load(archive, channels, since, until, timeAxis);
        } catch (const archive::ArchiveError &error) {
            loaded.problem = QString::fromStdString(error.what());
        }
        auto result = std::make_shared<Loaded>(std::move(loaded));
        // With the window as context, the lambda runs on the window's thread. It applies the
        // result only if no later Reload and no destructor has bumped m_generation. The shared_ptr
        // carries the result in a copyable lambda.
        QMetaObject::invokeMethod(this, [this, result, generation] {
            if (generation == m_generation)
                Apply(std::move(*result));
        });
    });
    // A finished reader leaves m_readers and is deleted later from the event loop.
    connect(reader, &QThread::finished, this, [this, reader] {
        m_readers.removeOne(reader);
        reader->deleteLater();
    });
    m_readers.append(reader);
    reader->start();
}

void HistoryWindow::Apply(Loaded result)
{
    // m_loading is held while the plot takes the new data. m_archiveProblem is overwritten only
    // when the result carries a problem.
    m_loading = true;
    m_reading = false;
    // m_shown is replaced together with the plot's data, so the two stay parallel.
    m_shown = std::move(result.shown);
    m_untimed = result.untimed;
    if (!result.problem.isEmpty())
        m_archiveProblem = result.problem;
    m_plot->SetData(std::move(result.data));
    m_loading = false;
    ShowStatus();
    // Emitted for in-place and threaded reads alike.
    emit loaded();
}

bool HistoryWindow::IsReading() const
{
    return m_reading;
}

void HistoryWindow::ShowStatus()
{
    QStringList parts;
    QStringList details;
    // The first match wins: reading, then an archive problem, then no channels, then the frame
    // counts.
    if (m_reading) {
        parts << QStringLiteral("Reading the archive…");
    } else if (!m_archiveProblem.isEmpty()) {
        parts << m_archiveProblem;
    } else if (m_plot->Data().channels.empty()) {
        parts << QStringLiteral("Tick a channel to chart it");
    } else {
        const std::vector<int> visible = m_plot->VisibleFrames();
        // One flag per satellite number from 0 to kSatelliteCount, with numbers outside clamped to
        // the ends. For example, visible frames of satellites 2, 2 and 3 set two flags and read "2
        // satellites".
        std::vector<bool> satellites(archive::kSatelliteCount + 1);
        for (const int frame : visible) {
            const int satellite = m_plot->Data().satellite[static_cast<std::size_t>(frame)];
            satellites[static_cast<std::size_t>(std::clamp(satellite, 0, archive::kSatelliteCount))]
                = true;
        }
        const auto count = std::count(satellites.begin(), satellites.end(), true);
        parts << QStringLiteral("%1 of %2 in view, %3")
                     .arg(Frames(visible.size()), QLocale().toString(m_plot->Data().FrameCount()),
                         count == 1 ? QStringLiteral("1 satellite")
                                    : QStringLiteral("%1 satellites").arg(count));
        // Load counts untimed frames only on a time axis, so this part appears only there.
        if (m_untimed != 0)
            parts << QStringLiteral("%1 without a time left out (Frame order shows them)")
                         .arg(Frames(m_untimed));
    }
    details << QStringLiteral("Archive: %1").arg(m_path);
    if (m_keeper) {
        if (!m_keeper->Problem().isEmpty())
            details << m_keeper->Problem();
        // Short counts go in the status line; the fuller counts, the last send and the last
        // failure go in its tooltip.
        if (m_keeper->IsForwarding()) {
            const archive::ForwardCounts &counts = m_keeper->ForwardCounts();
            parts << QStringLiteral("forwarding: %1 waiting, %2 sent")
                         .arg(QLocale().toString(qulonglong(counts.waiting)),
                             QLocale().toString(qulonglong(counts.sent)));
            details << QStringLiteral("Forwarded: %1 waiting, %2 sent, %3 refused by the server")
                           .arg(counts.waiting)
                           .arg(counts.sent)
                           .arg(counts.rejected);
            if (counts.lastSent)
                details << QStringLiteral("Last sent %1").arg(UtcLabel(*counts.lastSent));
            if (!counts.lastError.empty())
                details << QStringLiteral("Last failure: %1")
                               .arg(QString::fromStdString(counts.lastError));
        }
        if (!m_keeper->ForwardingProblem().isEmpty()) {
            parts << QStringLiteral("not forwarding");
            details << m_keeper->ForwardingProblem();
        }
    }
    // m_note, set by ExportCsv, comes last.
    if (!m_note.isEmpty())
        parts << m_note;
    // Parts are joined by a middle dot on one line; details become the tooltip, one per line.
    m_status->setText(parts.join(QStringLiteral(" · ")));
    m_status->setToolTip(details.join(u'\n'));
}

QString HistoryWindow::FrameToolTip(int frame) const
{
    // An out-of-range index gives empty text.
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_shown.size())
        return {};
    const Shown &shown = m_shown[static_cast<std::size_t>(frame)];
    QStringList lines;
    lines << SatelliteLabel(shown.satellite);
    lines << (shown.time ? UtcLabel(*shown.time) : QStringLiteral("no time"));
    // Source and line are looked up by frame id; a read error or a missing frame just leaves that
    // line out.
    if (m_archive) {
        try {
            if (const std::optional<archive::StoredFrame> stored = m_archive->ReadFrame(shown.id))
                lines << QStringLiteral("from %1, line %2")
                             .arg(QString::fromStdString(stored->source))
                             .arg(stored->line);
        } catch (const archive::ArchiveError &) {
            // The values below are worth telling without the source.
        }
    }
    const presentation::HistoryData &plotted = m_plot->Data();
    // One line per charted channel, in the plot's order. trimmed drops the trailing space when a
    // channel has no unit.
    for (std::size_t c = 0; c < plotted.channels.size(); ++c) {
        const decoding::Channel &channel
            = decoding::kChannels.at(static_cast<std::size_t>(plotted.channels[c]));
        const QString value
            = presentation::ValueText(channel, plotted.values[c][static_cast<std::size_t>(frame)]);
        lines << QStringLiteral("%1: %2 %3").arg(Text(channel.caption), value, Text(channel.unit))
                     .trimmed();
    }
    return lines.join(u'\n');
}

std::string HistoryWindow::ShownCsv() const
{
    const presentation::HistoryData &plotted = m_plot->Data();
    const std::vector<int> visible = m_plot->VisibleFrames();
    // The sources of the frames in view, read in one pass.
    std::unordered_map<std::int64_t, std::string> sources;
    // Collects the ids of the frames in view, then fills in their sources during one ForEachFrame
    // pass instead of one read per frame.
    if (m_archive && !visible.empty()) {
        for (const int frame : visible)
            sources.emplace(m_shown[static_cast<std::size_t>(frame)].id, std::string());
        try {
            m_archive->ForEachFrame({}, [&sources](const archive::StoredFrame &stored) {
                if (const auto found = sources.find(stored.id); found != sources.end())
                    found->second = stored.source;
                return true;
            });
        } catch (const archive::ArchiveError &) {
            // The rows go out without their source.
        }
    }
    // The header is time, satellite and source, then each channel's caption, quoted as needed.
    std::string csv = "time,satellite,source";
    for (const int channel : plotted.channels)
        csv += ',' + CsvField(decoding::kChannels.at(static_cast<std::size_t>(channel)).caption);
    csv += '\n';
    for (const int frame : visible) {
        const Shown &shown = m_shown[static_cast<std::size_t>(frame)];
        // An untimed frame leaves the time column empty, and a source not found stays an empty
        // field.
        csv += shown.time ? decoding::UtcText(*shown.time) : std::string();
        csv += ',';
        csv += archive::SatelliteName(shown.satellite);
        csv += ',' + CsvField(sources[shown.id]);
        for (const std::vector<double> &channel : plotted.values)
            csv += ',' + decoding::NumberText(channel[static_cast<std::size_t>(frame)]);
        csv += '\n';
    }
    return csv;
}

bool HistoryWindow::ExportCsv(const QString &path)
{
    const std::string csv = ShownCsv();
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves any old file as it was.
    const bool written = file.open(QIODevice::WriteOnly)
        && file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size())
        && file.commit();
    // Rows are newlines minus the header: a header plus 3 rows has 4 newlines and reports 3
    // frames.
    const std::size_t rows = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) - 1;
    m_note = written ? QStringLiteral("%1 saved in %2").arg(Frames(rows), QFileInfo(path).fileName())
                     : QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
    ShowStatus();
    return written;
}

void HistoryWindow::AskForCsvFile()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
        QStringLiteral("history.csv"), QStringLiteral("CSV files (*.csv);;All files (*)"));
    // A cancelled dialog gives an empty path, and nothing is written.
    if (!path.isEmpty())
        ExportCsv(path);
}

} // namespace shell
