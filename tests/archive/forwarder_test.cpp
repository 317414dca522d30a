/*
 * Tests the forwarder, which posts queued archive frames as HTTP forms and records in the archive
 * what was sent, refused or still waiting. A LocalServer answers and keeps each request, so tests
 * read the posted bodies back through Form(). A post function passed to a Forwarder lets a test
 * count or step into posts while curl still does the sending. RunOnce takes the current time, so
 * back-off is driven by the times the test passes in, not by waiting.
 */
#include "archive/forwarder.h"

#include "tests/archive/archive_fixture.h"
#include "tests/archive/local_server.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>


#include <map>

namespace {

using archive::Archive;
using decoding::UtcMillis;

constexpr UtcMillis kNoon = 1765627200120; // 2025-12-13T12:00:00.120Z


// Splits a form body at '&' and '=' and undoes %XX escapes: e.g. "12.25W" stays as it is and "%3A"
// becomes ':'. A '+' is kept as it is.
std::map<std::string, std::string> Form(const std::string &body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        for (std::size_t i = equals + 1; i < pair.size(); ++i) {
            if (pair[i] == '%') {
                // The two hex digits after '%' give one byte, and the index then skips past them.
                value.push_back(static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                value.push_back(pair[i]);
            }
        }
        fields[pair.substr(0, equals)] = value;
        start = end + 1;
    }
    return fields;
}

// These settings are where the expected form fields below come from: call sign, position and
// version.
archive::ForwardSettings Station(const std::string &url)
{
    archive::ForwardSettings settings;
    settings.url = url;
    settings.callSign = "N0CALL";
    settings.latitude = 45.6;
    settings.longitude = -12.25;
    settings.version = "Vantrel test";
    settings.timeoutMillis = 5000;
    return settings;
}

archive::NewFrame Frame(int satellite, std::optional<UtcMillis> time, const char *field = "000")
{
    archive::NewFrame frame;
    frame.text = TelemetryLine({ { 76, std::to_string(satellite) }, { 30, field } });
    frame.source = "pass.ogg";
    frame.time = time;
    return frame;
}

// Three timed frames queued, one without a time not; all three sent once, in the SiDS form.
TEST(Forwarder, SendsEachTimedFrameOnce)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive::AddOptions forward;
    forward.forward = true;
    const auto added = archive.Add({ Frame(1, kNoon), Frame(2, kNoon + 1000), Frame(6, kNoon + 2000),
                                       Frame(3, std::nullopt) },
        forward);
    EXPECT_EQ(added.queued, 3u);
    LocalServer server;
    archive::Forwarder forwarder(archive, Station(server.Url()));
    // Everything queued is due at once, so one round sends all three.
    const archive::ForwardRound round = forwarder.RunOnce(kNoon + 60000);
    EXPECT_EQ(round.sent, 3u);
    EXPECT_EQ(round.failed, 0u);
    // A later round finds nothing left to send.
    EXPECT_EQ(forwarder.RunOnce(kNoon + 120000).sent, 0u);
    EXPECT_EQ(archive.QueueForForwarding(), 0u); // each timed frame was queued already
    EXPECT_EQ(forwarder.RunOnce(kNoon + 180000).sent, 0u);

    const std::vector<std::string> bodies = server.Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    const auto first = Form(bodies[0]);
    // The SiDS fields: the time to the millisecond, the frame as hexadecimal text, and the
    // position as degrees with a hemisphere letter.
    const std::map<std::string, std::string> expected {
        { "noradID", "40903" },
        { "source", "N0CALL" },
        { "timestamp", "2025-12-13T12:00:00.120Z" },
        { "frame", archive::HexOfText(Frame(1, kNoon).text) },
        { "locator", "longLat" },
        { "longitude", "12.25W" },
        { "latitude", "45.6N" },
        { "version", "Vantrel test" },
    };
    EXPECT_EQ(first, expected);
    // Satellites 2 and 6 must map to these NORAD ids, in the order sent.
    EXPECT_EQ(Form(bodies[1])["noradID"], "40911");
    EXPECT_EQ(Form(bodies[2])["noradID"], "40910");
    EXPECT_NE(server.Requests()[0].find("Content-Type: application/x-www-form-urlencoded"),
        std::string::npos)
        << server.Requests()[0];
    EXPECT_TRUE(server.Requests()[0].starts_with("POST /api/telemetry/ HTTP/1.1\r\n"));

    const archive::ForwardCounts counts = archive.ForwardingCounts();
    EXPECT_EQ(counts.sent, 3u);
    EXPECT_EQ(counts.waiting, 0u);
    // lastSent is the time passed to the round, not a frame's time.
    EXPECT_EQ(counts.lastSent, kNoon + 60000);
}

// HTTP 400 refuses one frame for good; the others go on.
TEST(Forwarder, RefusedFrameIsNotTriedAgain)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive::AddOptions forward;
    forward.forward = true;
    archive.Add({ Frame(1, kNoon), Frame(1, kNoon + 60 * 60000), Frame(1, kNoon + 120 * 60000) },
        forward);
    // The server answers 200, 400 and 200 in order, so the middle frame is refused.
    LocalServer server({ 200, 400, 200 });
    archive::Forwarder forwarder(archive, Station(server.Url()));
    const archive::ForwardRound round = forwarder.RunOnce(kNoon);
    EXPECT_EQ(round.sent, 2u);
    EXPECT_EQ(round.rejected, 1u);
    EXPECT_EQ(round.error, "HTTP 400: frame rejected");
    // A day later the sum stays at 3 only if the round posts nothing: the refused frame is never
    // queued again.
    EXPECT_EQ(forwarder.RunOnce(kNoon + 24 * 3600000LL).sent + server.Bodies().size(), 3u);
    const archive::ForwardCounts counts = archive.ForwardingCounts();
    EXPECT_EQ(counts.sent, 2u);
    EXPECT_EQ(counts.rejected, 1u);
    EXPECT_EQ(counts.waiting, 0u);
}

// A server that is down: nothing is lost, tries wait longer each time, then all go.
TEST(Forwarder, ServerDownBacksOffAndLaterSends)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive::AddOptions forward;
    forward.forward = true;
    archive.Add({ Frame(1, kNoon), Frame(2, kNoon) }, forward);
    archive::ForwardSettings settings
        = Station("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api/telemetry/");
    settings.firstBackoffMillis = 60000;
    int posts = 0;
    const archive::HttpPost curl = archive::CurlPost();
    // Wraps the real curl post to count how often the forwarder posts.
    archive::Forwarder forwarder(archive, settings,
        [&](const std::string &url, const std::string &body, long timeout, std::string &error) {
            ++posts;
            return curl(url, body, timeout, error);
        });
    UtcMillis now = kNoon;
    archive::ForwardRound round = forwarder.RunOnce(now);
    EXPECT_EQ(posts, 1); // stops at the first failure
    EXPECT_EQ(round.failed, 2u);
    EXPECT_FALSE(round.error.empty());
    // Both frames stay waiting, and the archive keeps the error text.
    EXPECT_EQ(archive.ForwardingCounts().waiting, 2u);
    EXPECT_EQ(archive.ForwardingCounts().lastError, round.error);
    // Within the back-off nothing is tried; after it, once; the next wait is twice as long.
    forwarder.RunOnce(now + 59000);
    EXPECT_EQ(posts, 1);
    now += 61000;
    // 61 s after the first try, the 60 s back-off is over, so one post is made.
    forwarder.RunOnce(now);
    EXPECT_EQ(posts, 2);
    // The wait has doubled to 120 s, so 119 s after the second failure nothing is tried.
    forwarder.RunOnce(now + 119000);
    EXPECT_EQ(posts, 2);
    now += 121000;

    LocalServer server;
    settings.url = server.Url();
    // A new forwarder on the same archive, pointed at a working server, sends both frames; the
    // success clears the stored error.
    archive::Forwarder working(archive, settings);
    EXPECT_EQ(working.RunOnce(now).sent, 2u);
    EXPECT_EQ(server.Bodies().size(), 2u);
    EXPECT_EQ(archive.ForwardingCounts().waiting, 0u);
    EXPECT_EQ(archive.ForwardingCounts().lastError, "");
}

// Two forwarders on one archive (the window's and the command line's): a frame one of them is
// sending is left alone by the other.
TEST(Forwarder, TwoForwardersNeverSendOneFrameTwice)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    Archive archive(path);
    Archive other(path);
    archive::AddOptions forward;
    forward.forward = true;
    archive.Add({ Frame(1, kNoon), Frame(2, kNoon), Frame(3, kNoon) }, forward);
    LocalServer server;
    archive::Forwarder second(other, Station(server.Url()));
    std::size_t sentBySecond = 0;
    const archive::HttpPost curl = archive::CurlPost();
    // Each post of the first forwarder first runs a whole round of the second, so the second runs
    // while the first has a frame in flight.
    archive::Forwarder first(archive, Station(server.Url()),
        [&](const std::string &url, const std::string &body, long timeout, std::string &error) {
            sentBySecond += second.RunOnce(kNoon).sent;
            return curl(url, body, timeout, error);
        });
    EXPECT_EQ(first.RunOnce(kNoon).sent, 3u);
    // The second sends nothing: frames the first has taken are left alone.
    EXPECT_EQ(sentBySecond, 0u);
    EXPECT_EQ(server.Bodies().size(), 3u);
}

TEST(Forwarder, NothingWithoutAStation)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive::AddOptions forward;
    forward.forward = true;
    archive.Add({ Frame(1, kNoon) }, forward);
    archive::ForwardSettings settings = Station("http://127.0.0.1:9/");
    // Without a call sign there is no station, so nothing may be posted.
    settings.callSign.clear();
    int posts = 0;
    archive::Forwarder forwarder(archive, settings,
        [&](const std::string &, const std::string &, long, std::string &) { return ++posts, 200; });
    EXPECT_EQ(forwarder.RunOnce(kNoon).sent, 0u);
    EXPECT_EQ(posts, 0);
}

TEST(Forwarder, Positions)
{
    EXPECT_EQ(archive::SidsLatitude(45.6), "45.6N");
    // At most four decimals, rounded: -33.86786 gives 33.8679S.
    EXPECT_EQ(archive::SidsLatitude(-33.86786), "33.8679S");
    EXPECT_EQ(archive::SidsLongitude(12.3), "12.3E");
    EXPECT_EQ(archive::SidsLongitude(-0.0001), "0.0001W");
    // Zero keeps one decimal and is written as east.
    EXPECT_EQ(archive::SidsLongitude(0), "0.0E");
    // Each byte becomes two uppercase hex digits: 'B' is 0x42, 'J' 0x4A and '1' 0x31.
    EXPECT_EQ(archive::HexOfText("BJ1"), "424A31");
}

} // namespace
