#include "listening/record_reader.h"

#include "decoding/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace listening {
namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
// Dots of key-up that follow every record: its pause is 5 s, 75 dots even at 18 WPM.
constexpr int kPauseSlots = 40;

float LogAdd(float a, float b)
{
    if (a == kNone)
        return b;
    if (b == kNone)
        return a;
    const float hi = std::max(a, b);
    return hi + std::log1p(std::exp(std::min(a, b) - hi));
}

} // namespace

RecordReading ReadRecord(std::span<const float> llr,
    const std::array<RecordPosition, kRecordLength> &layout, bool withCertainty,
    const std::vector<std::vector<float>> *prior)
{
    auto priorOf = [prior](std::size_t position, std::size_t c) {
        if (!prior || position >= prior->size() || c >= (*prior)[position].size())
            return 0.0f;
        return (*prior)[position][c];
    };
    // Per position, its characters' keying.
    std::vector<std::vector<MorseChar>> chars(kRecordLength);
    int horizon = 0;
    for (int i = 0; i < kRecordLength; ++i) {
        int longest = 0;
        for (const char c : layout[static_cast<std::size_t>(i)].alphabet) {
            chars[static_cast<std::size_t>(i)].push_back(MorseOf(c));
            longest = std::max(longest, chars[static_cast<std::size_t>(i)].back().length);
        }
        horizon += layout[static_cast<std::size_t>(i)].gapBefore + longest;
    }
    const std::size_t slots = static_cast<std::size_t>(horizon) + 1;
    std::vector<double> prefix(slots + 1, 0.0);
    for (std::size_t k = 0; k < slots; ++k)
        prefix[k + 1] = prefix[k] + (k < llr.size() ? static_cast<double>(llr[k]) : 0.0);
    // A record is followed by a pause; whatever is keyed after it (the next record) is no
    // record's business, so every reading gets it for free. Otherwise a reading stretched by
    // long characters could claim the next record's key-downs. All of "llr" counts, whatever the
    // layout's longest span, or layouts of different spans would score differently.
    std::vector<float> after(std::max(slots + static_cast<std::size_t>(kPauseSlots), llr.size()) + 1, 0.0f);
    for (std::size_t k = std::min(llr.size(), after.size() - 1); k-- > 0;)
        after[k] = after[k + 1] + std::max(llr[k], 0.0f);
    auto endScore = [&after](int end) { return after[static_cast<std::size_t>(end + kPauseSlots)]; };
    auto charScore = [&prefix](const MorseChar &m, int start) {
        double sum = 0;
        for (const MorseRun &run : m.runs)
            sum += prefix[static_cast<std::size_t>(start + run.start + run.length)]
                - prefix[static_cast<std::size_t>(start + run.start)];
        return static_cast<float>(sum);
    };

    // best[i][o]: best score with characters 0..i-1 placed, the last ending at slot o.
    std::vector<std::vector<float>> best(kRecordLength + 1, std::vector<float>(slots, kNone));
    std::vector<std::vector<std::uint8_t>> choice(kRecordLength, std::vector<std::uint8_t>(slots));
    std::vector<std::vector<std::int32_t>> from(kRecordLength, std::vector<std::int32_t>(slots));
    std::vector<int> lo(kRecordLength + 1), hi(kRecordLength + 1);
    best[0][0] = 0;
    lo[0] = hi[0] = 0;
    for (int i = 0; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int gap = layout[ui].gapBefore;
        // No pruning by score here: a path that has covered more time has summed more evidence,
        // so scores at different slots do not compare.
        int newLo = std::numeric_limits<int>::max(), newHi = 0;
        for (int o = lo[i]; o <= hi[i]; ++o) {
            const float here = best[ui][static_cast<std::size_t>(o)];
            if (here == kNone)
                continue;
            const int start = o + gap;
            for (std::size_t c = 0; c < chars[ui].size(); ++c) {
                const MorseChar &m = chars[ui][c];
                const int end = start + m.length;
                const float score = here + charScore(m, start) + priorOf(ui, c);
                float &slot = best[ui + 1][static_cast<std::size_t>(end)];
                if (score > slot) {
                    slot = score;
                    choice[ui][static_cast<std::size_t>(end)] = static_cast<std::uint8_t>(c);
                    from[ui][static_cast<std::size_t>(end)] = o;
                }
                newLo = std::min(newLo, end);
                newHi = std::max(newHi, end);
            }
        }
        lo[i + 1] = newLo;
        hi[i + 1] = newHi;
    }

    RecordReading reading;
    int end = lo[kRecordLength];
    for (int o = lo[kRecordLength]; o <= hi[kRecordLength]; ++o)
        if (best[kRecordLength][static_cast<std::size_t>(o)] + endScore(o)
            > best[kRecordLength][static_cast<std::size_t>(end)] + endScore(end))
            end = o;
    reading.score = best[kRecordLength][static_cast<std::size_t>(end)] + endScore(end);
    reading.endSlot = end;
    reading.text.assign(kRecordLength, '?');
    reading.charStart.assign(kRecordLength, 0);
    reading.keyed.assign(slots, 0);
    std::vector<std::uint8_t> picked(kRecordLength);
    for (int i = kRecordLength - 1, o = end; i >= 0; --i) {
        const auto ui = static_cast<std::size_t>(i);
        const std::uint8_t c = choice[ui][static_cast<std::size_t>(o)];
        picked[ui] = c;
        const MorseChar &m = chars[ui][c];
        const int start = o - m.length;
        reading.text[ui] = m.letter;
        reading.charStart[ui] = start;
        for (const MorseRun &run : m.runs)
            std::fill_n(reading.keyed.begin() + start + run.start, run.length, 1);
        o = from[ui][static_cast<std::size_t>(o)];
    }
    if (!withCertainty)
        return reading;

    // Forward-backward over the same lattice, in the log domain.
    std::vector<std::vector<float>> alpha(kRecordLength + 1, std::vector<float>(slots, kNone));
    alpha[0][0] = 0;
    for (int i = 0; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int gap = layout[ui].gapBefore;
        for (int o = lo[i]; o <= hi[i]; ++o) {
            const float here = alpha[ui][static_cast<std::size_t>(o)];
            if (here == kNone)
                continue;
            for (std::size_t c = 0; c < chars[ui].size(); ++c) {
                const MorseChar &m = chars[ui][c];
                float &slot = alpha[ui + 1][static_cast<std::size_t>(o + gap + m.length)];
                slot = LogAdd(slot, here + charScore(m, o + gap) + priorOf(ui, c));
            }
        }
    }
    std::vector<float> beta(slots, kNone), nextBeta(slots, kNone);
    for (int o = lo[kRecordLength]; o <= hi[kRecordLength]; ++o)
        nextBeta[static_cast<std::size_t>(o)] = endScore(o);
    float total = kNone;
    for (int o = lo[kRecordLength]; o <= hi[kRecordLength]; ++o)
        total = LogAdd(total, alpha[kRecordLength][static_cast<std::size_t>(o)] + endScore(o));
    reading.certainty.assign(kRecordLength, 0.0f);
    std::vector<float> posterior;
    for (int i = kRecordLength - 1; i >= 0; --i) {
        const auto ui = static_cast<std::size_t>(i);
        const int gap = layout[ui].gapBefore;
        posterior.assign(chars[ui].size(), kNone);
        std::fill(beta.begin(), beta.end(), kNone);
        for (int o = lo[i]; o <= hi[i]; ++o) {
            const float a = alpha[ui][static_cast<std::size_t>(o)];
            float b = kNone;
            for (std::size_t c = 0; c < chars[ui].size(); ++c) {
                const MorseChar &m = chars[ui][c];
                const float rest = nextBeta[static_cast<std::size_t>(o + gap + m.length)];
                if (rest == kNone)
                    continue;
                const float path = charScore(m, o + gap) + priorOf(ui, c) + rest;
                b = LogAdd(b, path);
                if (a != kNone)
                    posterior[c] = LogAdd(posterior[c], a + path);
            }
            beta[static_cast<std::size_t>(o)] = b;
        }
        reading.certainty[ui]
            = std::clamp(std::exp(posterior[picked[ui]] - total), 0.0f, 1.0f);
        std::swap(beta, nextBeta);
    }
    return reading;
}

namespace {

constexpr std::size_t kLetterAt = 4, kNumberAt = 75; // 0-based
// How often the satellite number agrees with the call sign in a record as sent.
constexpr double kAgreement = 0.95;

// The log-prior, over an even guess, of character "c" as the satellite number of satellite
// "index" (0 for B): its own number in any spelling is likely, every other character is not.
double NumberPrior(std::size_t index, char c)
{
    const std::string &numbers = RecordLayout()[kNumberAt].alphabet;
    const char digit = static_cast<char>('1' + index);
    const auto m = static_cast<double>(numbers.size());
    const auto k = static_cast<double>(std::count_if(numbers.begin(), numbers.end(),
        [digit](char n) { return decoding::CutToDigit(n) == digit; }));
    return decoding::CutToDigit(c) == digit ? std::log(kAgreement * m / k) : std::log((1 - kAgreement) * m / (m - k));
}

// "prior" with the call sign's letter fixed to satellite "index" and the satellite number
// leaning towards that satellite's.
std::vector<std::vector<float>> AgreeingPrior(const std::vector<std::vector<float>> *prior, std::size_t index)
{
    const auto &layout = RecordLayout();
    std::vector<std::vector<float>> agreeing = prior ? *prior : std::vector<std::vector<float>> {};
    agreeing.resize(kRecordLength);
    auto entry = [&](std::size_t position) -> std::vector<float> & {
        agreeing[position].resize(layout[position].alphabet.size(), 0.0f);
        return agreeing[position];
    };
    const std::string &letters = layout[kLetterAt].alphabet;
    std::vector<float> &letter = entry(kLetterAt);
    for (std::size_t c = 0; c < letters.size(); ++c)
        if (letters[c] != kSatelliteLetters[index])
            letter[c] = -1e4f;
    const std::string &numbers = layout[kNumberAt].alphabet;
    std::vector<float> &number = entry(kNumberAt);
    for (std::size_t c = 0; c < numbers.size(); ++c)
        number[c] += static_cast<float>(NumberPrior(index, numbers[c]));
    return agreeing;
}

} // namespace

RecordReading ReadBeaconRecord(std::span<const float> llr, const std::vector<std::vector<float>> *prior,
    const std::array<RecordPosition, kRecordLength> &layout)
{
    RecordReading heard = ReadRecord(llr, layout, true, prior);
    const std::size_t byLetter = kSatelliteLetters.find(heard.text[kLetterAt]);
    const char digit = decoding::CutToDigit(heard.text[kNumberAt]);
    const std::size_t byNumber = digit >= '1' && digit <= '6' ? static_cast<std::size_t>(digit - '1') : std::string_view::npos;
    if (byLetter == byNumber || byLetter == std::string_view::npos)
        return heard;
    // What the disagreeing reading would have scored with the agreement prior in place.
    const double disagreeing = heard.score + NumberPrior(byLetter, heard.text[kNumberAt]);
    double bestScore = disagreeing;
    std::size_t bestIndex = byLetter;
    std::vector<std::vector<float>> bestPrior;
    std::vector<std::pair<std::size_t, double>> scores { { byLetter, disagreeing } };
    for (const std::size_t index : { byLetter, byNumber }) {
        if (index == std::string_view::npos)
            continue;
        std::vector<std::vector<float>> agreeing = AgreeingPrior(prior, index);
        const RecordReading r = ReadRecord(llr, layout, false, &agreeing);
        scores.emplace_back(index, r.score);
        if (r.score > bestScore) {
            bestScore = r.score;
            bestIndex = index;
            bestPrior = std::move(agreeing);
        }
    }
    if (bestPrior.empty())
        return heard;
    RecordReading agreed = ReadRecord(llr, layout, true, &bestPrior);
    // The letter was fixed for that reading; how sure it is comes from the readings weighed.
    double same = 0, all = 0;
    for (const auto &[index, score] : scores) {
        const double w = std::exp(score - bestScore);
        all += w;
        same += index == bestIndex ? w : 0;
    }
    agreed.certainty[kLetterAt] = static_cast<float>(same / all);
    return agreed;
}

} // namespace listening
