/*
 * Maps UTF-8 text to lower or upper case through the tables of unicode_case_data.inc. map_case
 * walks the text with step_at, which decodes one well-formed character or marks a maximal
 * ill-formed run that is copied unchanged; each character is found by binary search and replaced
 * by its mapped code points, or copied when it has no entry. When lowering, a capital sigma first
 * goes through is_final_sigma, which looks backward with start_before and forward with step_at,
 * skipping case-ignorable characters. The binary searches need every table sorted by code point.
 */
#include "common/unicode_case_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace reeltwine {

namespace {

// One table entry: the first `length` code points of `mapped` replace code_point, so a mapping has
// at most three code points.
struct CaseMapping {
    char32_t code_point;
    std::uint8_t length;
    std::array<char32_t, 3> mapped;
};

// An inclusive range; in_ranges needs each list sorted by first and free of overlaps.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "unicode_case_data.inc"

constexpr char32_t capital_sigma = 0x3A3;
constexpr char32_t final_small_sigma = 0x3C2;

// One step through UTF-8: a well-formed character, or the maximal ill-formed run of
// bytes that is kept unchanged (and ends a final sigma's context, as the end does).
struct Step {
    std::size_t length;
    bool well_formed;
    char32_t code_point;
};

Step step_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return {1, true, lead};
    std::size_t length = 0;
    char32_t code_point = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0; // no overlong forms
        if (lead == 0xED)
            second_high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F; // nothing above U+10FFFF
    } else {
        return {1, false, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text returns the bytes read so far as one
        // ill-formed run.
        if (at + i >= text.size())
            return {i, false, 0};
        std::uint8_t next = byte(at + i);
        std::uint8_t low = i == 1 ? second_low : 0x80;
        std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (next < low || next > high)
            return {i, false, 0};
        // Builds the code point from the lead's payload bits and six bits per continuation byte:
        // C3 9F gives (0x03 << 6) | 0x1F = 0xDF.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {length, true, code_point};
}

// The start of the character or ill-formed run that ends just before `at`.
std::size_t start_before(std::string_view text, std::size_t at)
{
    // Needs at > 0. Backs over at most three continuation bytes, then steps forward so the start
    // matches a boundary step_at itself produces; when no step ends exactly at `at`, the single
    // byte before it is used.
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
        --start;
    while (start < at) {
        Step step = step_at(text, start);
        if (start + step.length == at)
            return start;
        start += step.length;
    }
    return at - 1;
}

bool in_ranges(std::span<CodePointRange const> ranges, char32_t code_point)
{
    auto after = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                                  [](char32_t value, CodePointRange const& range) { return value < range.first; });
    // upper_bound finds the first range starting after the code point, so only the range before it
    // can hold it: with a range 0x41..0x5A, 0x4D is found there.
    return after != ranges.begin() && code_point <= std::prev(after)->last;
}

enum class Neighbour { cased, ignorable, other };

Neighbour neighbour_kind(Step const& step)
{
    if (!step.well_formed)
        return Neighbour::other;
    // Ignorable is tested first, so a code point in both lists counts as ignorable.
    if (in_ranges(case_ignorable_ranges, step.code_point))
        return Neighbour::ignorable;
    if (in_ranges(cased_ranges, step.code_point))
        return Neighbour::cased;
    return Neighbour::other;
}

// Final_Sigma: a cased letter before it, and none after it, case-ignorable characters
// skipped on both sides.
bool is_final_sigma(std::string_view text, std::size_t start, std::size_t end)
{
    bool cased_before = false;
    // Ill-formed bytes count as other, so, like the start of the text, they end the search for a
    // cased letter.
    for (std::size_t at = start; at > 0;) {
        at = start_before(text, at);
        auto kind = neighbour_kind(step_at(text, at));
        if (kind == Neighbour::ignorable)
            continue;
        cased_before = kind == Neighbour::cased;
        break;
    }
    if (!cased_before)
        return false;
    // Reaching the end after only ignorable characters counts as final.
    for (std::size_t at = end; at < text.size();) {
        Step step = step_at(text, at);
        auto kind = neighbour_kind(step);
        if (kind != Neighbour::ignorable)
            return kind != Neighbour::cased;
        at += step.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        // Encodes by range in 1 to 4 bytes: 0x3C2 gives CF 82.
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

enum class Direction { lower, upper };

std::string map_case(std::string_view text, Direction direction)
{
    std::span<CaseMapping const> mappings =
        direction == Direction::lower ? std::span<CaseMapping const>(lowercase_mappings) : uppercase_mappings;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Step step = step_at(text, at);
        std::size_t end = at + step.length;
        if (!step.well_formed) {
            out.append(text.substr(at, step.length));
        } else if (direction == Direction::lower && step.code_point == capital_sigma && is_final_sigma(text, at, end)) {
            append_utf8(out, final_small_sigma);
        } else {
            auto found = std::lower_bound(mappings.begin(), mappings.end(), step.code_point,
                                          [](CaseMapping const& mapping, char32_t value) { return mapping.code_point < value; });
            // Code points without an entry keep their original bytes rather than being re-encoded.
            if (found != mappings.end() && found->code_point == step.code_point) {
                for (std::size_t i = 0; i < found->length; ++i)
                    append_utf8(out, found->mapped[i]);
            } else {
                out.append(text.substr(at, step.length));
            }
        }
        at = end;
    }
    return out;
}

} // namespace

std::string lowercase_by_table(std::string_view text) { return map_case(text, Direction::lower); }

std::string uppercase_by_table(std::string_view text) { return map_case(text, Direction::upper); }

} // namespace reeltwine
