/*
 * Collects frames parsed from incoming text and adds them to an archive in batches, keeping
 * running totals of added and duplicate frames. Take parses lines with a reader bound to one
 * source and first stores the pending frames when the source changes. Store sends a batch, Finish
 * stores the rest and reports. After the first archive error nothing more is stored, and Finish
 * prints that error.
 */
#include "cli/archive_sink.h"

#include <ostream>

namespace cli {
namespace {

// A long log is stored in parts, so memory stays bounded; each part is one transaction.
constexpr std::size_t kFramesPerAdd = 100000;

} // namespace

ArchiveSink::ArchiveSink(const std::string &path)
    : m_archive(std::make_unique<archive::Archive>(path))
{
}

void ArchiveSink::Take(std::string_view source, std::string_view lines, std::size_t firstLine)
{
    // Storing before replacing the reader sends the previous source's frames in as their own
    // batch.
    if (!m_reader || m_reader->Source() != source) {
        Store();
        m_reader = std::make_unique<archive::FrameReader>(std::string(source));
    }
    m_reader->Read(lines, firstLine, m_frames);
    if (m_frames.size() >= kFramesPerAdd)
        Store();
}

void ArchiveSink::Store()
{
    // Once an error is recorded, later batches are dropped rather than retried.
    if (m_frames.empty() || !m_error.empty())
        return;
    try {
        const archive::AddResult result = m_archive->Add(m_frames);
        m_total.added += result.added;
        m_total.duplicates += result.duplicates;
    } catch (const archive::ArchiveError &e) {
        m_error = e.what();
    }
    // Cleared even after a failure, so a failed batch is not resent.
    m_frames.clear();
}

bool ArchiveSink::Finish(std::ostream &err, bool quiet)
{
    Store();
    if (!m_error.empty()) {
        err << "vantrel-decode: " << m_error << '\n';
        return false;
    }
    if (!quiet)
        err << m_total.added << (m_total.added == 1 ? " frame" : " frames")
            << " added to the archive, " << m_total.duplicates << " already there\n";
    return true;
}

} // namespace cli
