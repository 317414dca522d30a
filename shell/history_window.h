#pragma once

#include "decoding/record_time.h"

#include "presentation/history_plot.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QThread;

namespace archive {
class Archive;
}

namespace shell {

class FrameKeeper;

// The History window: any channels over the whole archive, one series per satellite.
//
//   channel list (tick several) / date range / axis -> Reload: the archive's series of each
//       channel and satellite -> HistoryPlot (zoom and pan by mouse and keys, hover a point)
//   "Export CSV…" -> the frames in view, the channels shown
//   status line: frames shown, frames without a time, what waits to be forwarded
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // Reads the archive at "path"; "keeper" (may be null) tells about forwarding.
    HistoryWindow(const QString &path, const FrameKeeper *keeper, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    presentation::HistoryPlot *Plot() const { return m_plot; }
    QListWidget *Channels() const { return m_channels; }
    QCheckBox *WholeArchive() const { return m_whole; }
    QDateTimeEdit *From() const { return m_from; }
    QDateTimeEdit *To() const { return m_to; }
    // "UTC time" or "Frame order".
    QComboBox *Axis() const { return m_axis; }
    QPushButton *ExportButton() const { return m_export; }
    QLabel *Status() const { return m_status; }

    // Ticks exactly "channels" in the list and charts them.
    void SetChannels(const std::vector<int> &channels);
    // Limits the frames to [since, until); nothing: the whole archive.
    void SetDateRange(std::optional<decoding::UtcMillis> since,
        std::optional<decoding::UtcMillis> until);
    // Reads the archive again, keeping the channels and the range. An archive of more than
    // ReadAtOnce() frames is read on a thread of its own: loaded() tells when it is charted.
    void Reload();
    std::size_t ReadAtOnce() const { return m_readAtOnce; }
    void SetReadAtOnce(std::size_t frames) { m_readAtOnce = frames; }
    // A read on its own thread is under way.
    bool IsReading() const;

    // What hovering the point of "frame" (an index into the plot's data) tells.
    QString FrameToolTip(int frame) const;
    // The frames in view as CSV: time, satellite, source, then one column per channel shown.
    std::string ShownCsv() const;
    // Writes ShownCsv() to "path" and says so in the status line; false when it could not.
    bool ExportCsv(const QString &path);

signals:
    // What Reload read is charted.
    void loaded();

private:
    struct Shown
    {
        std::int64_t id;
        std::optional<decoding::UtcMillis> time;
        int satellite;
    };
    struct Loaded
    {
        presentation::HistoryData data;
        std::vector<Shown> shown;
        std::size_t untimed = 0;
        QString problem;
    };
    // The frames of "channels" in [since, until) as charted; on any thread.
    static Loaded Load(const archive::Archive &archive, const std::vector<int> &channels,
        std::optional<decoding::UtcMillis> since, std::optional<decoding::UtcMillis> until,
        bool timeAxis);
    void Apply(Loaded result);
    void AskForCsvFile();
    void ShowStatus();
    std::vector<int> CheckedChannels() const;
    bool OpenArchive();

    QString m_path;
    const FrameKeeper *m_keeper;
    std::unique_ptr<archive::Archive> m_archive;
    QString m_archiveProblem;
    std::vector<Shown> m_shown; // parallel to the plot's frames
    std::size_t m_untimed = 0; // frames left out of a time axis
    bool m_loading = false; // the controls are being set: no reload for each
    bool m_reading = false;
    std::size_t m_readAtOnce = 200'000;
    std::uint64_t m_generation = 0;
    QList<QThread *> m_readers;
    QString m_note; // what the last export or failure said

    presentation::HistoryPlot *m_plot = nullptr;
    QListWidget *m_channels = nullptr;
    QCheckBox *m_whole = nullptr;
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QComboBox *m_axis = nullptr;
    QPushButton *m_export = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace shell
