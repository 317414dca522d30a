#pragma once

#include "archive/archive.h"

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What vantrel-decode --archive adds: the frames of the text it decodes, read from the same
// blocks of lines, stored one source at a time.
namespace cli {

class ArchiveSink
{
public:
    // Opens the archive at "path" (empty: the default one); throws archive::ArchiveError.
    explicit ArchiveSink(const std::string &path);

    // Whole lines of "source", the first being line "firstLine".
    void Take(std::string_view source, std::string_view lines, std::size_t firstLine);

    // Stores what is held and writes a summary line to "err" unless "quiet"; on a failure writes
    // the error and returns false.
    bool Finish(std::ostream &err, bool quiet);

private:
    // Stores the frames held; on a failure keeps the error for Finish.
    void Store();

    std::unique_ptr<archive::Archive> m_archive;
    std::unique_ptr<archive::FrameReader> m_reader;
    std::vector<archive::NewFrame> m_frames;
    archive::AddResult m_total;
    std::string m_error;
};

} // namespace cli
