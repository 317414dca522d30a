#include "shell/file_hearing.h"

#include "listening/audio_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <time.h>

namespace shell {
namespace {

constexpr std::size_t kBlockSamples = 1 << 14;
constexpr double kEndless = std::numeric_limits<double>::infinity();
// A stretch that starts inside a record hears its tail only: whatever it makes of it is dropped.
constexpr double kColdStartSeconds = 0.5;
// A record that runs into the end of a stretch (not of the file) is heard whole by the next.
constexpr double kCutOffSeconds = 1.0;
// Two stretches place the same record's start this close.
constexpr double kSameRecordSeconds = 3.0;

// Hands the stretches' records on in time order: the first stretch's at once, each later one's
// once every earlier stretch has finished, dropping what an earlier stretch already gave. Records
// are numbered over the whole file; a correction of a record given already goes out with its
// number, one of a record not given yet takes its place, one of a record dropped is dropped.
class Merger
{
public:
    Merger(std::size_t stretches, const std::function<void(std::vector<listening::HeardRecord>)> &heard)
        : m_stretches(stretches)
        , m_heard(heard)
    {
    }

    // "keep" says whether the stretch vouches for the record (false: cut off at its edges).
    void Add(std::size_t stretch, listening::HeardRecord record, bool keep)
    {
        const std::lock_guard lock(m_mutex);
        Stretch &from = m_stretches[stretch];
        if (record.correction) {
            const auto entry = from.entries.find(record.number);
            if (entry == from.entries.end() || entry->second.dropped)
                return;
            if (!entry->second.given) {
                record.correction = false;
                from.pending[entry->second.pending] = std::move(record);
                return;
            }
            record.number = entry->second.number;
            std::vector<listening::HeardRecord> out;
            out.push_back(std::move(record));
            m_heard(std::move(out));
            return;
        }
        Entry &entry = from.entries[record.number];
        if (!keep) {
            entry.dropped = true;
            return;
        }
        entry.pending = from.pending.size();
        from.pending.push_back(std::move(record));
        Flush();
    }

    void Done(std::size_t stretch)
    {
        const std::lock_guard lock(m_mutex);
        m_stretches[stretch].done = true;
        Flush();
    }

    int Count() const
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(m_count);
    }

private:
    struct Entry
    {
        std::size_t pending = 0; // index in the stretch's pending records
        std::uint64_t number = 0; // over the whole file, once given
        bool given = false, dropped = false;
    };
    struct Stretch
    {
        std::vector<listening::HeardRecord> pending;
        std::size_t given = 0; // pending records handed on or dropped
        std::map<std::uint64_t, Entry> entries; // by the stretch listener's record number
        bool done = false;
    };

    void Flush()
    {
        while (m_next < m_stretches.size()) {
            Stretch &stretch = m_stretches[m_next];
            std::vector<listening::HeardRecord> out;
            for (; stretch.given < stretch.pending.size(); ++stretch.given) {
                listening::HeardRecord record = stretch.pending[stretch.given];
                Entry &entry = stretch.entries[record.number];
                const bool twice = std::any_of(m_earlier.begin(), m_earlier.end(), [&](double start) {
                    return std::abs(start - record.startSeconds) < kSameRecordSeconds;
                });
                if (twice) {
                    entry.dropped = true;
                    continue;
                }
                entry.given = true;
                entry.number = ++m_count;
                record.number = entry.number;
                m_current.push_back(record.startSeconds);
                out.push_back(std::move(record));
            }
            if (!out.empty())
                m_heard(std::move(out));
            if (!stretch.done)
                return;
            // The next stretch overlaps this one only: what came before it cannot come twice.
            m_earlier = std::move(m_current);
            m_current.clear();
            ++m_next;
        }
    }

    mutable std::mutex m_mutex;
    std::vector<Stretch> m_stretches;
    std::size_t m_next = 0;
    std::vector<double> m_earlier, m_current; // starts given by the previous and this stretch
    std::uint64_t m_count = 0;
    const std::function<void(std::vector<listening::HeardRecord>)> &m_heard;
};

double ThreadProcessorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct StretchOutcome
{
    double processorSeconds = 0;
    std::vector<listening::TonePoint> track;
    std::unique_ptr<listening::Spectrogram> picture;
    std::string diagnosis, error, cut;
    double reached = 0; // seconds from the file's start
};

void HearStretch(const std::string &path, const std::vector<FileStretch> &plan, std::size_t index,
    double planned, FileHearingControl &control, std::atomic<long long> &fed, Merger &merger, StretchOutcome &out)
{
    const double processorStart = ThreadProcessorSeconds();
    struct Clocked
    {
        double start;
        double &out;
        ~Clocked() { out = ThreadProcessorSeconds() - start; }
    } clocked { processorStart, out.processorSeconds };
    const FileStretch &stretch = plan[index];
    const bool first = index == 0;
    const bool last = index + 1 == plan.size();
    std::unique_ptr<listening::AudioSource> source;
    std::unique_ptr<listening::Listener> listener;
    try {
        source = listening::OpenAudioFile(path);
        const double rate = source->SampleRate();
        // The spectrogram first: it makes planning safe for the listener's transforms too.
        out.picture = std::make_unique<listening::Spectrogram>(rate);
        listener = std::make_unique<listening::Listener>(rate);
    } catch (const std::exception &error) {
        out.error = error.what();
        merger.Done(index);
        return;
    }
    const double rate = source->SampleRate();
    const auto sampleAt = [rate](double seconds) {
        return std::isinf(seconds) ? std::numeric_limits<long long>::max()
                                   : static_cast<long long>(std::llround(seconds * rate));
    };
    const long long readFrom = sampleAt(stretch.readFrom);
    const long long readTo = sampleAt(stretch.readTo);
    const long long handOver = sampleAt(stretch.handOver);
    bool handedOver = last; // a record ending past handOver was reported
    const long long ownFrom = sampleAt(stretch.ownFrom);
    const long long ownTo = sampleAt(stretch.ownTo);
    const double offset = static_cast<double>(readFrom) / rate;
    long long position = 0;
    bool stretchEnded = false; // stopped at readTo rather than at the file's end

    const auto take = [&](bool ending) {
        for (listening::HeardRecord &record : listener->TakeRecords()) {
            record.startSeconds += offset;
            record.endSeconds += offset;
            const bool keep = (first || record.startSeconds >= stretch.readFrom + kColdStartSeconds)
                && !(ending && stretchEnded && !last && record.endSeconds > stretch.readTo - kCutOffSeconds);
            if (record.endSeconds >= stretch.handOver)
                handedOver = true;
            merger.Add(index, std::move(record), keep);
        }
        for (listening::TonePoint point : listener->TakeToneTrack()) {
            point.seconds += offset;
            if (point.seconds >= stretch.ownFrom && point.seconds < stretch.ownTo)
                out.track.push_back(point);
        }
    };

    std::vector<float> block(kBlockSamples);
    try {
        // No seeking: every format reads forward, and a pipe-like file could not seek anyway.
        while (position < readFrom && !control.cancel) {
            const auto want = static_cast<std::size_t>(
                std::min<long long>(static_cast<long long>(block.size()), readFrom - position));
            const std::size_t got = source->Read(std::span(block).first(want));
            if (got == 0)
                break;
            position += static_cast<long long>(got);
        }
        while (position < readTo && !(handedOver && position >= handOver) && !control.cancel) {
            std::size_t got = source->Read(block);
            if (got == 0)
                break;
            if (position + static_cast<long long>(got) >= readTo) {
                got = static_cast<std::size_t>(readTo - position);
                stretchEnded = true;
            }
            const std::span<const float> samples(block.data(), got);
            const long long end = position + static_cast<long long>(got);
            // The waterfall's part: only this stretch's own time.
            const long long from = std::max(position, ownFrom);
            const long long to = std::min(end, ownTo);
            if (from < to)
                out.picture->Feed(samples.subspan(static_cast<std::size_t>(from - position),
                    static_cast<std::size_t>(to - from)));
            listener->Feed(samples);
            fed += static_cast<long long>(got);
            if (planned > 0)
                control.permille = static_cast<int>(
                    std::min(999.0, 1000 * static_cast<double>(fed) / (planned * rate)));
            position = end;
            take(false);
        }
    } catch (const listening::AudioError &error) {
        // What came before the damage is heard all the same.
        out.cut = error.what();
    }
    if (!control.cancel) {
        listener->Finish();
        take(true);
        out.diagnosis = listener->Diagnosis();
    }
    out.reached = static_cast<double>(position) / rate;
    merger.Done(index);
}

} // namespace

std::vector<FileStretch> PlanStretches(double seconds, int workers)
{
    // Stretches of a few records at least, or the overlap (the lead and the record under way at
    // the hand-over, about a minute) costs more than the cores bring.
    constexpr double kShortestStretchSeconds = 150;
    const int stretches = seconds > 0
        ? std::clamp(static_cast<int>(seconds / kShortestStretchSeconds), 1, std::max(1, workers))
        : 1;
    // A stretch hears on past its part for the record under way there (half a record on
    // average) and the next begins a little early: the parts are placed so that each thread has
    // about as much to hear.
    constexpr double kHandOverSeconds = 45;
    const auto split = [&](int k) {
        return k == 0 ? 0.0 : seconds * k / stretches - kHandOverSeconds + kStretchLeadSeconds * k / stretches;
    };
    std::vector<FileStretch> plan;
    for (int k = 0; k < stretches; ++k) {
        FileStretch stretch;
        stretch.ownFrom = split(k);
        stretch.ownTo = k + 1 == stretches ? kEndless : split(k + 1);
        stretch.readFrom = k == 0 ? 0 : stretch.ownFrom - kStretchLeadSeconds;
        // The record under way where the next stretch begins, which that one drops, is heard
        // here to its end; a record can be no longer than this.
        stretch.handOver = stretch.ownTo - kStretchLeadSeconds + kColdStartSeconds;
        stretch.readTo = k + 1 == stretches ? kEndless : stretch.handOver + kLongestRecordSeconds;
        plan.push_back(stretch);
    }
    return plan;
}

FileHearingResult HearFileInStretches(const std::string &path, int workers,
    FileHearingControl &control,
    const std::function<void(std::vector<listening::HeardRecord>)> &heard)
{
    FileHearingResult result;
    std::optional<double> duration;
    try {
        duration = listening::OpenAudioFile(path)->DurationSeconds();
    } catch (const std::exception &error) {
        result.error = error.what();
        return result;
    }
    const std::vector<FileStretch> plan = PlanStretches(duration.value_or(0), workers);
    double planned = 0;
    for (const FileStretch &stretch : plan)
        // A stretch usually hands over within half a record's length.
        planned += std::min(std::min(stretch.readTo, stretch.ownTo + 40), duration.value_or(0)) - stretch.readFrom;

    Merger merger(plan.size(), heard);
    std::atomic<long long> fed { 0 };
    std::vector<StretchOutcome> outcomes(plan.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < plan.size(); ++k)
        threads.emplace_back(
            [&, k] { HearStretch(path, plan, k, planned, control, fed, merger, outcomes[k]); });
    HearStretch(path, plan, 0, planned, control, fed, merger, outcomes[0]);
    for (std::thread &thread : threads)
        thread.join();

    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        StretchOutcome &outcome = outcomes[k];
        if (result.error.empty() && !outcome.error.empty())
            result.error = outcome.error;
        if (result.cut.empty() && !outcome.cut.empty())
            result.cut = outcome.cut;
        if (result.diagnosis.empty())
            result.diagnosis = outcome.diagnosis;
        result.track.insert(result.track.end(), outcome.track.begin(), outcome.track.end());
        result.seconds = std::max(result.seconds, outcome.reached);
        result.stretchProcessorSeconds.push_back(outcome.processorSeconds);
        if (outcome.picture) {
            result.pictures.push_back(std::move(outcome.picture));
            result.pictureStarts.push_back(plan[k].ownFrom);
        }
    }
    result.records = merger.Count();
    return result;
}

} // namespace shell
