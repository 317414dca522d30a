#pragma once

#include "archive/archive.h"

#include <cstddef>
#include <functional>
#include <string>

// Passes heard frames on to a telemetry database in the SiDS form: one HTTP POST per frame,
// form-encoded. The queue lives in the archive, so what could not be sent waits across runs, and
// a frame is marked sent in the same transaction that records the server's yes.
namespace archive {

// SatNOGS DB's endpoint, the usual destination.
inline constexpr std::string_view kSatnogsTelemetryUrl = "https://db.satnogs.org/api/telemetry/";

struct ForwardSettings
{
    std::string url;
    std::string callSign; // the station's, sent as "source"
    double latitude = 0; // degrees, north positive
    double longitude = 0; // degrees, east positive
    std::string locator = "longLat"; // SiDS's name for a position given as longitude/latitude
    std::string version; // sent as "version"; empty: Vantrel's own
    long timeoutMillis = 15000; // per request
    std::size_t batch = 100; // frames tried per round at most
    decoding::UtcMillis firstBackoffMillis = 60 * 1000; // after the first failure, doubled each
    decoding::UtcMillis longestBackoffMillis = 6 * 60 * 60 * 1000; // ... up to this

    // A URL, a call sign and a position on the globe: forwarding is off without them.
    bool Complete() const;
};

// "45.6N" / "12.3E" as SiDS writes positions.
std::string SidsLatitude(double latitude);
std::string SidsLongitude(double longitude);
// "425231" for "BJ": each character as two upper-case hex digits.
std::string HexOfText(std::string_view text);

// The form body of one frame: fields noradID, source, timestamp, frame, locator, longitude,
// latitude, version, URL-encoded.
std::string SidsForm(const ForwardSettings &settings, const StoredFrame &frame);

struct ForwardRound
{
    std::size_t sent = 0;
    std::size_t rejected = 0; // HTTP 400: the server will not take it
    std::size_t failed = 0; // the server could not be reached or failed: tried again later
    std::string error; // the last failure, for the user
};

// What the forwarder sends through: returns the HTTP status, or 0 with "error" set when there
// was no answer. Tests and other transports stand in for libcurl here.
using HttpPost = std::function<int(
    const std::string &url, const std::string &body, long timeoutMillis, std::string &error)>;

// libcurl's POST with "Content-Type: application/x-www-form-urlencoded".
HttpPost CurlPost();

class Forwarder
{
public:
    // "archive" must outlive the forwarder and is used from the caller's thread only.
    Forwarder(Archive &archive, ForwardSettings settings, HttpPost post = CurlPost());

    // Sends what is due at "now" (0: the clock's), up to settings.batch frames, and stops at the
    // first failure of the server, putting every waiting frame off by the back-off. Frames
    // claimed by another forwarder on the same archive are left to it.
    ForwardRound RunOnce(decoding::UtcMillis now = 0);

private:
    Archive &m_archive;
    ForwardSettings m_settings;
    HttpPost m_post;
};

} // namespace archive
