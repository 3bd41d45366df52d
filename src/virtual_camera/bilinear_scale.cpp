#include "virtual_camera/bilinear_scale.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Built with -ffp-contract=off: a fused multiply-add would change the rounding of the
// blends and with it the bytes. Every operation below is one IEEE single-precision step
// in the order of the reference arithmetic, so the separable form gives the same bytes
// as the per-pixel one.

namespace reeltwine {

namespace {

// Where one target coordinate samples the source: the two neighbours and their weights.
struct Sample {
    std::uint32_t first;
    std::uint32_t second;
    float first_weight;  // 1 - fraction
    float second_weight; // fraction
};

Sample sample_at(std::uint32_t target_position, std::uint32_t source_size, std::uint32_t target_size)
{
    float position = static_cast<float>(target_position) * static_cast<float>(source_size) / static_cast<float>(target_size);
    auto whole = static_cast<std::uint32_t>(position);
    float fraction = position - static_cast<float>(whole);
    return Sample{
        .first = std::min(whole, source_size - 1),
        .second = std::min(whole + 1, source_size - 1),
        .first_weight = 1.0f - fraction,
        .second_weight = fraction,
    };
}

// Source and blended rows carry this many spare floats: the wide loads and stores below
// may run past a row's end, never past its buffer.
constexpr std::size_t row_spare = 8;

void row_to_floats(std::uint8_t const* source_row, std::size_t count, float* source_floats)
{
    for (std::size_t i = 0; i < count; ++i)
        source_floats[i] = static_cast<float>(source_row[i]);
}

// One source row (as floats) blended horizontally at every target column: the "top" or
// "bottom" value of the reference for each channel. Each pixel is blended as a group of
// four lanes, three channels and one that the next pixel overwrites.
void blend_row(float const* source_floats, Sample const* columns, std::size_t column_count, float* blended)
{
#if defined(__SSE2__)
    for (std::size_t x = 0; x < column_count; ++x) {
        Sample const& column = columns[x];
        __m128 first = _mm_loadu_ps(source_floats + std::size_t{column.first} * 3);
        __m128 second = _mm_loadu_ps(source_floats + std::size_t{column.second} * 3);
        __m128 left = _mm_mul_ps(first, _mm_set1_ps(column.first_weight));
        __m128 right = _mm_mul_ps(second, _mm_set1_ps(column.second_weight));
        _mm_storeu_ps(blended, _mm_add_ps(left, right));
        blended += 3;
    }
#else
    for (std::size_t x = 0; x < column_count; ++x) {
        Sample const& column = columns[x];
        float const* first = source_floats + std::size_t{column.first} * 3;
        float const* second = source_floats + std::size_t{column.second} * 3;
        for (int channel = 0; channel < 3; ++channel) {
            float left = first[channel] * column.first_weight;
            float right = second[channel] * column.second_weight;
            blended[channel] = left + right;
        }
        blended += 3;
    }
#endif
}

// v = top x (1 - fy) + bottom x fy, rounded half away from zero and clamped. v is never
// negative, so the rounding is truncation plus one when the exact remainder is >= 0.5;
// written this way the loop vectorises.
void blend_vertically(float const* top, float const* bottom, float top_weight, float bottom_weight, std::uint8_t* out,
                      std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        float value = top[i] * top_weight + bottom[i] * bottom_weight;
        int whole = static_cast<int>(value);
        float remainder = value - static_cast<float>(whole);
        int rounded = whole + (remainder >= 0.5f ? 1 : 0);
        out[i] = static_cast<std::uint8_t>(std::clamp(rounded, 0, 255));
    }
}

// Eight consecutive floats of a blended row when enlarging: all their first neighbours lie
// within eight source floats from `first_base`, and so do their second ones, so a block
// is two loads, two lane permutations and the blend (instead of a pixel at a time).
struct LaneBlock {
    std::uint32_t first_base;
    std::uint32_t second_base;
    std::array<std::uint8_t, 8> first_lanes;
    std::array<std::uint8_t, 8> second_lanes;
    std::array<float, 8> first_weights;
    std::array<float, 8> second_weights;
};

// The blocks of a whole row, or nothing when some block's neighbours spread wider (a
// reduction, or a slight enlargement).
std::vector<LaneBlock> lane_blocks(std::vector<Sample> const& columns)
{
    std::size_t const lanes = columns.size() * 3;
    std::vector<LaneBlock> blocks((lanes + 7) / 8);
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        auto& out = blocks[block];
        std::size_t const start = block * 8;
        auto neighbour = [&](std::size_t lane, bool second) {
            auto const& column = columns[std::min(lane, lanes - 1) / 3];
            return (second ? column.second : column.first) * 3 + std::uint32_t(std::min(lane, lanes - 1) % 3);
        };
        out.first_base = neighbour(start, false);
        out.second_base = neighbour(start, true);
        for (std::size_t lane = start; lane < start + 8; ++lane) {
            out.first_base = std::min(out.first_base, neighbour(lane, false));
            out.second_base = std::min(out.second_base, neighbour(lane, true));
        }
        for (std::size_t i = 0; i < 8; ++i) {
            std::size_t lane = start + i;
            std::uint32_t first = neighbour(lane, false) - out.first_base;
            std::uint32_t second = neighbour(lane, true) - out.second_base;
            if (first >= 8 || second >= 8)
                return {};
            out.first_lanes[i] = static_cast<std::uint8_t>(first);
            out.second_lanes[i] = static_cast<std::uint8_t>(second);
            // Lanes past the row's end are blended too but never read.
            Sample const& column = columns[std::min(lane, lanes - 1) / 3];
            out.first_weights[i] = column.first_weight;
            out.second_weights[i] = column.second_weight;
        }
    }
    return blocks;
}

#if defined(__x86_64__)
// The hot loops eight lanes at a time where the processor has AVX2, written by hand (the
// compiler's version of blend_vertically spills and clamps twice). Chosen at run time, not
// through ifunc clones, whose resolver runs before ThreadSanitizer's run time exists.
// Without "fma" in the target no multiply-add can be fused.
#define REELTWINE_AVX2 __attribute__((target("avx2")))

REELTWINE_AVX2 inline __m256i lane_order(std::array<std::uint8_t, 8> const& order)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(order.data())));
}

REELTWINE_AVX2 void blend_row_avx2(float const* source_floats, LaneBlock const* blocks, std::size_t block_count,
                                   float* blended)
{
    for (std::size_t block = 0; block < block_count; ++block) {
        LaneBlock const& lanes = blocks[block];
        __m256 first = _mm256_permutevar8x32_ps(_mm256_loadu_ps(source_floats + lanes.first_base), lane_order(lanes.first_lanes));
        __m256 second = _mm256_permutevar8x32_ps(_mm256_loadu_ps(source_floats + lanes.second_base), lane_order(lanes.second_lanes));
        __m256 left = _mm256_mul_ps(first, _mm256_loadu_ps(lanes.first_weights.data()));
        __m256 right = _mm256_mul_ps(second, _mm256_loadu_ps(lanes.second_weights.data()));
        _mm256_storeu_ps(blended + block * 8, _mm256_add_ps(left, right));
    }
}

// Rounds eight values half away from zero (they are never negative): truncation plus one
// where the remainder is at least one half.
REELTWINE_AVX2 inline __m256i round_half_up(__m256 value)
{
    __m256i whole = _mm256_cvttps_epi32(value);
    __m256 remainder = _mm256_sub_ps(value, _mm256_cvtepi32_ps(whole));
    __m256 carry = _mm256_cmp_ps(remainder, _mm256_set1_ps(0.5f), _CMP_GE_OQ); // all ones: -1
    return _mm256_sub_epi32(whole, _mm256_castps_si256(carry));
}

// Thirty-two rounded values to bytes; the unsigned saturation of the packs is the clamp.
REELTWINE_AVX2 inline void store_bytes(std::uint8_t* out, __m256i a, __m256i b, __m256i c, __m256i d)
{
    __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    // The packs work within each 128-bit half: put the eight groups of four back in order.
    bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

REELTWINE_AVX2 inline __m256i blend_eight(float const* top, float const* bottom, __m256 top_weights, __m256 bottom_weights)
{
    return round_half_up(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top), top_weights),
                                       _mm256_mul_ps(_mm256_loadu_ps(bottom), bottom_weights)));
}

REELTWINE_AVX2 void blend_vertically_avx2(float const* top, float const* bottom, float top_weight, float bottom_weight,
                                          std::uint8_t* out, std::size_t count)
{
    std::size_t i = 0;
    if (top_weight == 1.0f && bottom_weight == 0.0f) {
        // A row on a source row: top x 1 + bottom x 0 is top itself, bit for bit.
        for (; i + 32 <= count; i += 32) {
            store_bytes(out + i, round_half_up(_mm256_loadu_ps(top + i)), round_half_up(_mm256_loadu_ps(top + i + 8)),
                        round_half_up(_mm256_loadu_ps(top + i + 16)), round_half_up(_mm256_loadu_ps(top + i + 24)));
        }
    } else {
        __m256 const top_weights = _mm256_set1_ps(top_weight);
        __m256 const bottom_weights = _mm256_set1_ps(bottom_weight);
        for (; i + 32 <= count; i += 32) {
            store_bytes(out + i, blend_eight(top + i, bottom + i, top_weights, bottom_weights),
                        blend_eight(top + i + 8, bottom + i + 8, top_weights, bottom_weights),
                        blend_eight(top + i + 16, bottom + i + 16, top_weights, bottom_weights),
                        blend_eight(top + i + 24, bottom + i + 24, top_weights, bottom_weights));
        }
    }
    blend_vertically(top + i, bottom + i, top_weight, bottom_weight, out + i, count - i);
}

bool has_avx2()
{
    static bool const available = __builtin_cpu_supports("avx2");
    return available;
}
#else
bool has_avx2() { return false; }
#endif

} // namespace

void scale_bilinear(std::span<std::uint8_t const> source, std::uint32_t source_width, std::uint32_t source_height,
                    std::span<std::uint8_t> target, std::uint32_t target_width, std::uint32_t target_height)
{
    std::vector<Sample> columns(target_width);
    for (std::uint32_t x = 0; x < target_width; ++x)
        columns[x] = sample_at(x, source_width, target_width);
    bool const wide = has_avx2();
    auto const blocks = wide ? lane_blocks(columns) : std::vector<LaneBlock>{};

    std::size_t const source_stride = std::size_t{source_width} * 3;
    std::size_t const target_stride = std::size_t{target_width} * 3;
    // Two blended rows, each remembering which source row it holds: consecutive target
    // rows mostly share their source rows.
    std::vector<float> source_floats(source_stride + row_spare);
    std::vector<float> cache((target_stride + row_spare) * 2);
    float* rows[2] = {cache.data(), cache.data() + target_stride + row_spare};
    std::int64_t held[2] = {-1, -1};
    auto blended_row = [&](std::uint32_t source_row, std::uint32_t other_in_use) -> float* {
        for (int slot = 0; slot < 2; ++slot) {
            if (held[slot] == source_row)
                return rows[slot];
        }
        int slot = held[0] == other_in_use ? 1 : 0;
        row_to_floats(source.data() + source_row * source_stride, source_stride, source_floats.data());
#if defined(__x86_64__)
        if (!blocks.empty())
            blend_row_avx2(source_floats.data(), blocks.data(), blocks.size(), rows[slot]);
        else
#endif
            blend_row(source_floats.data(), columns.data(), columns.size(), rows[slot]);
        held[slot] = source_row;
        return rows[slot];
    };

    for (std::uint32_t y = 0; y < target_height; ++y) {
        auto row = sample_at(y, source_height, target_height);
        float* top = blended_row(row.first, row.second);
        float* bottom = blended_row(row.second, row.first);
        std::uint8_t* out = target.data() + y * target_stride;
#if defined(__x86_64__)
        if (wide) {
            blend_vertically_avx2(top, bottom, row.first_weight, row.second_weight, out, target_stride);
            continue;
        }
#endif
        blend_vertically(top, bottom, row.first_weight, row.second_weight, out, target_stride);
    }
}

} // namespace reeltwine
