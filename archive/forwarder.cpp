/*
 * Sends queued archive frames to a telemetry server as form-encoded SiDS posts and writes each
 * outcome back into the archive's forward table. RunOnce first claims up to a batch of due frames
 * in one transaction by pushing their next_try past a lease. It then reads each frame, builds its
 * body with SidsForm and posts it through the HttpPost given at construction. A 2xx marks the
 * frame sent, and a 400 or an unfit frame marks it rejected. Any other answer records the attempt,
 * puts the waiting frames off by an exponential back-off and ends the round; each outcome is its
 * own transaction, so a round cut short keeps what it already recorded.
 */
#include "archive/forwarder.h"

#include "archive/archive_impl.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace archive {
namespace {

using decoding::UtcMillis;

// Milliseconds on the system clock, the scale that next_try, sent and rejected are compared and
// stored in.
UtcMillis Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Percent-encodes every byte except ASCII letters, digits and - . _ ~, one %XX per byte, so a
// UTF-8 character of two bytes becomes two escapes; a space becomes "%20", never '+'.
std::string UrlEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // High nibble first: the byte 0xC3 gives "%C3".
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

// Degrees with up to four decimals (about 10 m), no trailing zeros, and the hemisphere's letter.
std::string Degrees(double value, char positive, char negative)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::fabs(value));
    std::string degrees = text;
    // Trailing zeros go: -12.5 prints "12.5000" and becomes "12.5".
    while (degrees.back() == '0')
        degrees.pop_back();
    // A whole number keeps one zero: 12 prints "12.0000", trims to "12." and becomes "12.0".
    if (degrees.back() == '.')
        degrees.push_back('0');
    // fabs dropped the sign, so the letter carries it; exactly 0 takes the positive letter.
    degrees.push_back(value < 0 ? negative : positive);
    return degrees;
}

// Reads the claimed frame: satellite, time and text.
std::optional<StoredFrame> ReadQueued(Archive::Impl &impl, std::int64_t id)
{
    // Resets the statement on every way out, the throw included, so no read snapshot is held while
    // the post runs.
    const ReadDone done(impl);
    Statement &read = impl.Prepared("SELECT satellite, time, text FROM frame WHERE id = ?1");
    read.Bind(1, id);
    const int code = read.Step();
    // The claimed row may have been deleted since the claim; RunOnce rejects it.
    if (code == SQLITE_DONE)
        return std::nullopt;
    if (code != SQLITE_ROW)
        throw impl.Error(code, "cannot read the forwarding queue");
    StoredFrame frame;
    frame.id = id;
    frame.satellite = static_cast<int>(read.Int(0));
    frame.time = read.OptionalInt(1);
    // Copied into the frame here, before ReadDone's reset ends the life of the view.
    frame.text = read.Text(2);
    return frame;
}

// Runs one of RunOnce's updates in its own transaction; "sql" takes the frame id as ?1, the time
// as ?2 and the error as ?3.
void Update(Archive::Impl &impl, std::string_view sql, std::int64_t id, UtcMillis when,
    const std::string &error)
{
    Transaction transaction(impl, "cannot update the forwarding queue");
    Statement &update = impl.Prepared(sql);
    update.Bind(1, id);
    update.Bind(2, when);
    if (error.empty())
        update.BindNull(3);
    else
        update.Bind(3, std::string_view(error));
    if (const int code = update.Step(); code != SQLITE_DONE)
        throw impl.Error(code, "cannot update the forwarding queue");
    transaction.Commit();
}

// libcurl's write callback: keeps only the first 300 bytes of the answer but reports the whole
// piece as taken, since reporting less would make libcurl abort the transfer with an error.
std::size_t KeepBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &body = *static_cast<std::string *>(user);
    // Enough of an error page to tell the user why.
    if (body.size() < 300)
        body.append(data, std::min(size * count, 300 - body.size()));
    return size * count;
}

} // namespace

bool ForwardSettings::Complete() const
{
    // NaN fails isfinite, so a position never filled in turns forwarding off; both ends of each
    // range are allowed, and the default 0, 0 passes.
    return !url.empty() && !callSign.empty() && std::isfinite(latitude)
        && std::fabs(latitude) <= 90 && std::isfinite(longitude) && std::fabs(longitude) <= 180;
}

std::string SidsLatitude(double latitude)
{
    // -33.5 gives "33.5S".
    return Degrees(latitude, 'N', 'S');
}

std::string SidsLongitude(double longitude)
{
    return Degrees(longitude, 'E', 'W');
}

std::string HexOfText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Byte by byte, so the result is always twice the input's length; an empty text gives an empty
    // string.
    std::string hex;
    hex.reserve(2 * text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}

// A 92-character record becomes 184 hex digits in "frame". A frame without a time or satellite
// would send an empty timestamp or noradID 0; RunOnce rejects such frames before it gets here.
std::string SidsForm(const ForwardSettings &settings, const StoredFrame &frame)
{
    const std::string version
        = settings.version.empty() ? std::string("Vantrel ") + VANTREL_VERSION : settings.version;
    std::string form;
    const auto field = [&](std::string_view name, std::string_view value) {
        // '&' only between fields: the body starts with "noradID=" and has no trailing separator.
        if (!form.empty())
            form.push_back('&');
        form.append(name).push_back('=');
        form.append(UrlEncoded(value));
    };
    field("noradID", std::to_string(NoradId(frame.satellite)));
    field("source", settings.callSign);
    field("timestamp", frame.time ? decoding::UtcText(*frame.time) : std::string());
    field("frame", HexOfText(frame.text));
    field("locator", settings.locator);
    field("longitude", SidsLongitude(settings.longitude));
    field("latitude", SidsLatitude(settings.latitude));
    field("version", version);
    return form;
}

HttpPost CurlPost()
{
    static std::once_flag once;
    // curl_global_init must not run on several threads at once; call_once runs it a single time,
    // whichever thread asks first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return [](const std::string &url, const std::string &body, long timeoutMillis,
               std::string &error) -> int {
        // Each call makes and cleans up its own handle, so calls share no libcurl state.
        CURL *curl = curl_easy_init();
        if (curl == nullptr) {
            error = "cannot start an HTTP request";
            return 0;
        }
        char message[CURL_ERROR_SIZE] = {};
        std::string answer;
        const std::string agent = std::string("Vantrel/") + VANTREL_VERSION;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Restricts the URL to http and https.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl does not copy POSTFIELDS; "body" outlives curl_easy_perform because it is this
        // call's parameter. Its size is given so it is not measured with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMillis);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        // Keeps libcurl from using signals for its timeouts, which matters on threads other than
        // the main one.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        // After a failed transfer the status stays 0 and "error" holds libcurl's reason, the "no
        // answer" case of HttpPost.
        if (code == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        else
            error = message[0] != '\0' ? message : curl_easy_strerror(code);
        curl_easy_cleanup(curl);
        // Redirects are not followed, so 3xx counts here too: a 503 with the body "down" gives
        // "HTTP 503: down".
        if (status >= 300) {
            error = "HTTP ";
            error.append(std::to_string(status));
            if (!answer.empty())
                error.append(": ").append(answer);
        }
        return static_cast<int>(status);
    };
}

Forwarder::Forwarder(Archive &archive, ForwardSettings settings, HttpPost post)
    : m_archive(archive)
    , m_settings(std::move(settings))
    , m_post(std::move(post))
{
}

ForwardRound Forwarder::RunOnce(UtcMillis now)
{
    ForwardRound round;
    // Returns an empty round without touching the queue.
    if (!m_settings.Complete())
        return round;
    if (now == 0)
        now = Now();
    Archive::Impl &impl = m_archive.Internals();
    // Claim the frames first, so another forwarder on the same archive (the window and the
    // command line at once) leaves them alone until this round is over or long past.
    const UtcMillis lease = static_cast<UtcMillis>(m_settings.batch) * m_settings.timeoutMillis
        + 60 * 1000;
    std::vector<std::int64_t> claimed;
    {
        // BEGIN IMMEDIATE takes the write lock before the select, so two forwarders cannot both
        // pick the same frames before either writes its claim.
        Transaction transaction(impl, "cannot read the forwarding queue");
        // Oldest frames first; sent and rejected rows are never picked again.
        Statement &due = impl.Prepared("SELECT frame FROM forward WHERE sent IS NULL AND"
                                       " rejected IS NULL AND next_try <= ?1 ORDER BY frame LIMIT ?2");
        due.Bind(1, now);
        due.Bind(2, static_cast<std::int64_t>(m_settings.batch));
        int code;
        while ((code = due.Step()) == SQLITE_ROW)
            claimed.push_back(due.Int(0));
        if (code != SQLITE_DONE)
            throw impl.Error(code, "cannot read the forwarding queue");
        Statement &claim = impl.Prepared("UPDATE forward SET next_try = ?2 WHERE frame = ?1");
        for (const std::int64_t id : claimed) {
            claim.Reset();
            claim.Bind(1, id);
            // A next_try past "now" hides the frame from any other forwarder's due query until the
            // lease ends.
            claim.Bind(2, now + lease);
            if ((code = claim.Step()) != SQLITE_DONE)
                throw impl.Error(code, "cannot read the forwarding queue");
        }
        transaction.Commit();
    }
    // The claim transaction is already committed, so no transaction stays open across the posts,
    // each of which may take up to timeoutMillis.
    for (std::size_t i = 0; i < claimed.size(); ++i) {
        const std::int64_t id = claimed[i];
        const std::optional<StoredFrame> frame = ReadQueued(impl, id);
        if (!frame || !frame->time || NoradId(frame->satellite) == 0) {
            // Deleted since, or never fit to send: nothing a retry would change.
            Update(impl, "UPDATE forward SET rejected = ?2, error = ?3 WHERE frame = ?1", id, now,
                "not a frame with a satellite and a UTC time");
            ++round.rejected;
            continue;
        }
        std::string error;
        const int status
            = m_post(m_settings.url, SidsForm(m_settings, *frame), m_settings.timeoutMillis, error);
        if (status >= 200 && status < 300) {
            Update(impl,
                "UPDATE forward SET sent = ?2, attempts = attempts + 1, error = ?3 WHERE frame = ?1",
                id, now, {});
            ++round.sent;
        } else if (status == 400) {
            Update(impl,
                "UPDATE forward SET rejected = ?2, attempts = attempts + 1, error = ?3"
                " WHERE frame = ?1",
                id, now, error);
            ++round.rejected;
            round.error = error;
        } else {
            if (error.empty())
                error.append("HTTP ").append(std::to_string(status));
            round.error = error;
            // This frame and every one after it: failing at i = 3 of 10 claimed gives 7.
            round.failed = claimed.size() - i;
            // Everything waits: the server is down or failing, and hammering it helps nobody.
            Transaction transaction(impl, "cannot update the forwarding queue");
            Statement &attempt = impl.Prepared(
                "UPDATE forward SET attempts = attempts + 1, error = ?2 WHERE frame = ?1"
                " RETURNING attempts");
            attempt.Bind(1, id);
            attempt.Bind(2, std::string_view(error));
            int code = attempt.Step();
            if (code != SQLITE_ROW)
                throw impl.Error(code, "cannot update the forwarding queue");
            const std::int64_t attempts = attempt.Int(0);
            attempt.Reset(); // the RETURNING statement must finish before the commit
            // This frame's attempts set the delay: firstBackoff × 2^(attempts − 1), capped. With
            // the defaults, 60 s, 120 s, 240 s … until the tenth attempt reaches the 6-hour cap.
            // The shift stops at 30 so it cannot overflow.
            const UtcMillis backoff = std::min(m_settings.longestBackoffMillis,
                m_settings.firstBackoffMillis
                    << std::min<std::int64_t>(attempts - 1, 30));
            // Moves to now + backoff every waiting frame due sooner, unclaimed ones included, and
            // the rest of this round's claims, whose lease may end later. Another forwarder's
            // claims stay put only when their lease ends after the back-off.
            Statement &later = impl.Prepared(
                "UPDATE forward SET next_try = ?1 WHERE sent IS NULL AND rejected IS NULL"
                " AND (next_try < ?1 OR frame IN (SELECT value FROM json_each(?2)))");
            // One bound parameter carries any number of ids, read back by json_each: "[17,18,19]".
            std::string ids = "[";
            for (std::size_t k = i; k < claimed.size(); ++k) {
                if (k > i)
                    ids.push_back(',');
                ids.append(std::to_string(claimed[k]));
            }
            ids += "]";
            later.Bind(1, now + backoff);
            later.Bind(2, std::string_view(ids));
            if ((code = later.Step()) != SQLITE_DONE)
                throw impl.Error(code, "cannot update the forwarding queue");
            transaction.Commit();
            // Frames after this one are not tried this round.
            break;
        }
    }
    return round;
}

} // namespace archive
