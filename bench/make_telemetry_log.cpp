// Writes copied telemetry for the throughput harness and the samples:
//
//   make_telemetry_log LINES [SEED]     passes of all six satellites, LINES lines in all
//   make_telemetry_log --line BYTES     one line of BYTES bytes without a line break
//
// examples/xw2-several.txt is "make_telemetry_log 70 28".

#include "bench/telemetry_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage()
{
    std::fputs("usage: make_telemetry_log LINES [SEED] | --line BYTES\n", stderr);
    return 2;
}

void Write(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    if (std::string(argv[1]) == "--line") {
        if (argc != 3)
            return Usage();
        // Record-like groups, so that the line is read like copy that never ends.
        bench::TelemetryWriter writer;
        std::string chunk;
        while (chunk.size() < (1 << 16))
            chunk += writer.Record(writer.Uniform(1, 6)) + ' ';
        for (long long left = std::atoll(argv[2]); left > 0;) {
            const auto size = static_cast<std::size_t>(std::min<long long>(left, chunk.size()));
            Write(chunk.substr(0, size));
            left -= static_cast<long long>(size);
        }
        return 0;
    }
    const long long lines = std::atoll(argv[1]);
    bench::TelemetryWriter writer(argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 2015);
    std::string text;
    for (long long written = 0; written < lines;) {
        const int satellite = writer.Uniform(1, 6);
        const int records
            = static_cast<int>(std::min<long long>(writer.Uniform(6, 20), lines - written - 1));
        text += writer.Pass(satellite, records, "\n");
        written += records + 1;
        if (written < lines) {
            text += '\n';
            ++written;
        }
        if (text.size() > (1 << 20)) {
            Write(text);
            text.clear();
        }
    }
    Write(text);
    return 0;
}
