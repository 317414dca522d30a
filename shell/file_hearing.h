#pragma once

// Hearing a recording on several cores: the file is cut into overlapping stretches, each heard by
// its own listener on its own thread, and the records come out in time order as they are heard,
// the ones heard twice in an overlap once. Plain C++ apart from the threads; the window wraps it.
//
//   stretch 0: [0 ............ split+overlap/2]            -> records streamed at once
//   stretch 1:         [split-overlap/2 ............ end]  -> held until stretch 0 is done

#include "listening/heard_record.h"
#include "listening/listener.h"
#include "listening/spectrogram.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One stretch of the file: the listener hears from readFrom until it has reported a record that
// ends past "handOver" (where the next stretch has begun to hear), at most until readTo; the
// waterfall's part of it is [ownFrom, ownTo), the stretches' parts meeting without overlap.
// So every record lies whole inside at least one stretch, whatever its length.
struct FileStretch
{
    double readFrom = 0, readTo = 0;
    double handOver = 0;
    double ownFrom = 0, ownTo = 0;
};

// A stretch begins to hear this long before its own part, for the tone to be found.
inline constexpr double kStretchLeadSeconds = 10;
// Longer than any record at the slowest keying the listener accepts (all digits 0 at 18 WPM),
// with the pause that confirms it.
inline constexpr double kLongestRecordSeconds = 160;

// Stretches for a file of "seconds" heard by "workers" threads: one when the length is unknown
// (0) or too short for the overlap to pay.
std::vector<FileStretch> PlanStretches(double seconds, int workers);

struct FileHearingResult
{
    std::vector<listening::TonePoint> track; // in time order
    // The waterfall in parts, one per stretch, each starting at its stretch's ownFrom.
    std::vector<std::unique_ptr<listening::Spectrogram>> pictures;
    std::vector<double> pictureStarts;
    std::string diagnosis; // why nothing was heard, when nothing was
    std::string error; // the file could not be opened or read at all
    std::string cut; // the file ends early or is damaged: the reason, after what was heard
    double seconds = 0; // audio heard
    int records = 0;
    // Processor time each stretch's thread took: the longest is the wall time on free cores.
    std::vector<double> stretchProcessorSeconds;
};

struct FileHearingControl
{
    std::atomic<bool> cancel { false };
    std::atomic<int> permille { 0 };
};

// Hears the file at "path" with "workers" threads (the caller's among them) and returns when all
// is heard, or soon after "control.cancel" is set. "heard" gets the records in time order as they
// come, their times from the start of the file, numbered over the file from 1, from any of the
// threads but never two at once; a correction carries the number of the record it corrects.
FileHearingResult HearFileInStretches(const std::string &path, int workers,
    FileHearingControl &control,
    const std::function<void(std::vector<listening::HeardRecord>)> &heard);

} // namespace shell
