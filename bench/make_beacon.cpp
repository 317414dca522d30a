// Writes a synthesized beacon recording as a 16-bit WAV file, for listening tests and for running
// other decoders on the very same audio. Records come from a text file (one per line, grouped or
// not) or are generated; the sent records are written beside the WAV as text.
#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"

#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace {

// Drops blanks and the carriage return that getline leaves on CRLF lines, so a grouped record such
// as "BJ1SB DFH XW2 …" becomes one bare string.
std::string WithoutSpaces(std::string text)
{
    std::erase(text, ' ');
    std::erase(text, '\r');
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "Synthesize the XW-2 CW beacon keying a list of records, as a sound file." };
    // The options write straight into these fields, so whatever the fields start as is the default
    // that capture_default_str shows in the help text.
    bench::BeaconOptions o;
    std::string recordsPath, outPath, textPath;
    // A generate value of 0 still yields one record (see the std::max below); satellite is only
    // used for generated records and the second beacon.
    int generate = 0, satellite = 1;
    app.add_option("output", outPath, "file to write: WAV, or Ogg/Vorbis, FLAC or MP3 when its name ends in .ogg, .flac or .mp3")->required();
    app.add_option("--records", recordsPath,
        "text file of records, one per line (92 characters, spaces optional); '-' reads stdin");
    app.add_option("--generate", generate, "generate this many plausible records instead");
    app.add_option("--satellite", satellite, "satellite of generated records, 1 (XW-2A) to 6")
        ->check(CLI::Range(1, 6));
    app.add_option("--sent", textPath, "write the sent records here, one per line, no spaces");
    app.add_option("--rate", o.sampleRate, "sample rate, Hz")->capture_default_str();
    app.add_option("--wpm", o.wpm, "keying speed, words per minute (dot = 1.2/WPM s)")
        ->capture_default_str();
    app.add_option("--tone", o.toneHz, "tone frequency, Hz")->capture_default_str();
    app.add_option("--drift", o.driftHz, "peak Doppler-like deviation over the file, Hz")
        ->capture_default_str();
    app.add_option("--drift-period", o.driftPeriodSeconds,
        "0: one S-curve over the file; else a sinusoidal swing with this period, s")
        ->capture_default_str();
    app.add_option("--fade", o.fadeDb, "depth of fading, dB")->capture_default_str();
    app.add_flag("--phase-jumps", o.phaseJumps, "each key-down starts at a random phase");
    app.add_option("--snr", o.snrDb, "key-down tone power over white noise in 2,500 Hz, dB (omit: no noise)");
    app.add_option("--interferer-hz", o.interfererHz, "steady carrier at this frequency (0: none)")
        ->capture_default_str();
    app.add_option("--interferer-db", o.interfererDb, "carrier level relative to the tone, dB")
        ->capture_default_str();
    app.add_option("--pause", o.pauseSeconds, "seconds between records")->capture_default_str();
    app.add_option("--lead", o.leadSeconds, "seconds before the first and after the last record")
        ->capture_default_str();
    app.add_option("--edge-ms", o.edgeMs, "keying edge (raised cosine), ms")->capture_default_str();
    app.add_option("--jitter", o.jitterDots, "standard deviation of each element and gap, dots")
        ->capture_default_str();
    app.add_option("--dash", o.dashDots, "dash length, dots")->capture_default_str();
    app.add_option("--char-gap", o.charGapDots, "gap between characters, dots")->capture_default_str();
    app.add_option("--group-gap", o.groupGapDots, "gap between groups, dots (at most --char-gap: none)")
        ->capture_default_str();
    app.add_option("--weight", o.weightDots, "added to every key-down and taken from every key-up, dots")
        ->capture_default_str();
    app.add_option("--speed-drift", o.speedDriftPercent, "the keyer's speed swings by this many percent")
        ->capture_default_str();
    app.add_option("--speed-drift-period", o.speedDriftPeriodSeconds, "over this many seconds")
        ->capture_default_str();
    app.add_option("--seed", o.seed, "noise, fading and generated-record seed")->capture_default_str();
    app.add_option("--flutter", o.flutterFadesPerSecond, "Rayleigh flutter, deep fades per second (0: none)")
        ->capture_default_str();
    app.add_option("--noise-ramp", o.noiseRampDb, "noise floor rises by this much over the file, dB")
        ->capture_default_str();
    app.add_option("--agc", o.agcDb, "receiver AGC lifts the gaps by up to this much, dB")->capture_default_str();
    app.add_option("--clicks", o.clicksPerSecond, "impulse clicks per second")->capture_default_str();
    app.add_option("--click-db", o.clickDb, "click peak over the tone's peak, dB")->capture_default_str();
    app.add_option("--drop-ms", o.dropMs, "blocks of this many ms of samples lost (0: none)")->capture_default_str();
    app.add_option("--drop-every", o.dropEverySeconds, "one block lost every this many seconds")
        ->capture_default_str();
    // A value of 0 for either tone turns that extra station off.
    double secondHz = 0, secondDb = 0, foreignHz = 0, foreignDb = 0, foreignWpm = 20;
    std::string secondTextPath, backgroundPath;
    app.add_option("--background", backgroundPath,
        "key the records into this recording instead (mono or mixed down, its own rate), each at --snr "
        "against its noise near the tone");
    app.add_option("--second-tone", secondHz, "a second XW-2 beacon at this tone (0: none)");
    app.add_option("--second-db", secondDb, "its level relative to the first, dB")->capture_default_str();
    app.add_option("--second-sent", secondTextPath, "write the second beacon's records here");
    app.add_option("--foreign-hz", foreignHz, "a foreign CW station keying random text at this tone (0: none)");
    app.add_option("--foreign-db", foreignDb, "its level relative to the beacon, dB")->capture_default_str();
    app.add_option("--foreign-wpm", foreignWpm, "its speed")->capture_default_str();
    // On a parse error or --help this returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    std::vector<std::string> sent;
    // --records takes precedence: when it is given, --generate is ignored.
    if (!recordsPath.empty()) {
        std::ifstream file;
        std::istream *in = &std::cin;
        if (recordsPath != "-") {
            file.open(recordsPath);
            if (!file) {
                std::cerr << "make_beacon: cannot read " << recordsPath << '\n';
                return 1;
            }
            in = &file;
        }
        // Lines that are blank or only spaces are dropped; lengths are not checked, so any
        // non-empty line is keyed.
        for (std::string line; std::getline(*in, line);) {
            line = WithoutSpaces(line);
            if (!line.empty())
                sent.push_back(line);
        }
    } else {
        // Seeded from --seed, so the same seed reproduces the same generated records.
        bench::TelemetryWriter writer(o.seed);
        for (int i = 0; i < std::max(generate, 1); ++i)
            sent.push_back(WithoutSpaces(writer.Record(satellite)));
    }
    // sent keeps each bare record for the --sent file, while keyed holds the text actually keyed
    // into the audio.
    std::vector<std::string> keyed;
    for (const std::string &record : sent)
        keyed.push_back(bench::KeyedGroups(record));

    std::vector<float> audio;
    if (!backgroundPath.empty()) {
        SF_INFO in {};
        // A zeroed SF_INFO lets libsndfile fill in the frame count, channels and sample rate when
        // reading.
        SNDFILE *file = sf_open(backgroundPath.c_str(), SFM_READ, &in);
        if (!file) {
            std::cerr << "make_beacon: cannot read " << backgroundPath << '\n';
            return 1;
        }
        // libsndfile returns interleaved samples, frames × channels of them.
        std::vector<float> frames(static_cast<std::size_t>(in.frames) * static_cast<std::size_t>(in.channels));
        sf_readf_float(file, frames.data(), in.frames);
        sf_close(file);
        std::vector<float> background(static_cast<std::size_t>(in.frames));
        // Averages the channels of each frame: a stereo frame (0.2, 0.4) becomes 0.3.
        for (std::size_t i = 0; i < background.size(); ++i) {
            float sum = 0;
            for (int c = 0; c < in.channels; ++c)
                sum += frames[i * static_cast<std::size_t>(in.channels) + static_cast<std::size_t>(c)];
            background[i] = sum / static_cast<float>(in.channels);
        }
        // The background's own rate overrides --rate, so the keying, the added stations and the
        // written file all follow its timeline.
        o.sampleRate = in.samplerate;
        // Without --snr the records are keyed at 0 dB against the background's noise near the
        // tone.
        if (!std::isfinite(o.snrDb))
            o.snrDb = 0;
        audio = bench::KeyIntoBackground(background, keyed, o);
    } else {
        audio = bench::SynthesizeBeacon(keyed, o);
    }
    if (secondHz > 0) {
        // Another satellite of the group, its own records, keyed on its own schedule.
        bench::BeaconOptions s;
        // Same rate and speed as the first beacon, but a lead 2.3 s longer, so its records start
        // offset from the first beacon's.
        s.sampleRate = o.sampleRate;
        s.wpm = o.wpm;
        s.toneHz = secondHz;
        s.leadSeconds = o.leadSeconds + 2.3;
        s.fadeDb = o.fadeDb;
        s.flutterFadesPerSecond = o.flutterFadesPerSecond;
        // A fixed offset from --seed gives different but still reproducible noise, fading and
        // records.
        s.seed = o.seed + 101;
        bench::TelemetryWriter writer(s.seed);
        std::vector<std::string> secondSent, secondKeyed;
        // As many records as the first beacon sends.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // Picks the next satellite, wrapping around: 1 gives 2, 6 gives 1.
            secondSent.push_back(WithoutSpaces(writer.Record(satellite % 6 + 1)));
            secondKeyed.push_back(bench::KeyedGroups(secondSent.back()));
        }
        // Mixes the second beacon into audio at secondDb relative to the first beacon.
        bench::AddStation(audio, o, bench::SynthesizeBeacon(secondKeyed, s), s, secondDb);
        if (!secondTextPath.empty()) {
            std::ofstream text(secondTextPath);
            for (const std::string &record : secondSent)
                text << record << '\n';
        }
    }
    if (foreignHz > 0) {
        bench::BeaconOptions f;
        f.sampleRate = o.sampleRate;
        f.wpm = foreignWpm;
        f.toneHz = foreignHz;
        f.pauseSeconds = 1;
        f.seed = o.seed + 202;
        // Length of the audio built so far, in seconds, which the foreign text must cover.
        const auto seconds = static_cast<double>(audio.size()) / o.sampleRate;
        std::vector<std::string> text = bench::RandomCwText(f.seed, 1);
        // Adds one random piece at a time until the last keyed span ends at or after the audio's
        // end; each piece is seeded with f.seed plus the current count, so the pieces differ.
        while (bench::KeyedSpans(text, f).back().endSeconds < seconds)
            text.push_back(bench::RandomCwText(f.seed + static_cast<unsigned>(text.size()), 1)[0]);
        std::vector<float> foreign = bench::SynthesizeBeacon(text, f);
        // Cuts the foreign signal, or pads it with zeros, to exactly the beacon audio's length
        // before mixing.
        foreign.resize(audio.size());
        bench::AddStation(audio, o, foreign, f, foreignDb);
    }
    SF_INFO info {};
    // The rate is o.sampleRate, which is the background's rate when --background was given.
    info.samplerate = static_cast<int>(o.sampleRate);
    info.channels = 1;
    // The name's ending picks the format: a SatNOGS-like Ogg/Vorbis, FLAC, MP3 or WAV.
    const auto endsWith = [&](const char *ending) { return outPath.ends_with(ending); };
    // The endings are matched case-sensitively, so "out.OGG" or any other name is written as
    // 16-bit WAV.
    info.format = endsWith(".ogg")  ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
        : endsWith(".flac")         ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
        : endsWith(".mp3")          ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                                    : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(outPath.c_str(), SFM_WRITE, &info);
    if (!sf) {
        // sf_strerror(nullptr) reports the error of the failed sf_open.
        std::cerr << "make_beacon: cannot write " << outPath << ": " << sf_strerror(nullptr) << '\n';
        return 1;
    }
    // In blocks: the Vorbis encoder takes a whole write on its stack.
    for (std::size_t at = 0; at < audio.size(); at += 4096)
        sf_write_float(sf, audio.data() + at, static_cast<sf_count_t>(std::min<std::size_t>(4096, audio.size() - at)));
    // Closing finalizes the headers and flushes the encoder; the file is incomplete before this.
    sf_close(sf);
    // The sent records are written without spaces, one per line, in the order they were keyed.
    if (!textPath.empty()) {
        std::ofstream text(textPath);
        for (const std::string &record : sent)
            text << record << '\n';
    }
    // Duration is the final sample count over the output rate, so it includes the lead and any
    // background length.
    std::cout << outPath << ": " << sent.size() << " records, "
              << static_cast<double>(audio.size()) / o.sampleRate << " s, " << o.wpm << " WPM, "
              << o.toneHz << " Hz, drift " << o.driftHz << " Hz, fade " << o.fadeDb << " dB, "
              << bench::kSnrDefinition << ": "
              << (std::isfinite(o.snrDb) ? std::to_string(o.snrDb) + " dB" : "no noise") << '\n';
    return 0;
}
