#include "virtual_camera/bilinear_scale.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// One source row blended horizontally at every target column: the "top" or "bottom"
// value of the reference for each channel. `source_floats` holds the row as floats plus
// one spare, `blended` has one spare too: each pixel is blended as a group of four lanes
// (three channels and one that the next pixel overwrites).
void blend_row(std::uint8_t const* source_row, std::size_t source_count, std::vector<Sample> const& columns,
               float* source_floats, float* blended)
{
    for (std::size_t i = 0; i < source_count; ++i)
        source_floats[i] = static_cast<float>(source_row[i]);
#if defined(__SSE2__)
    for (auto const& column : columns) {
        __m128 first = _mm_loadu_ps(source_floats + std::size_t{column.first} * 3);
        __m128 second = _mm_loadu_ps(source_floats + std::size_t{column.second} * 3);
        __m128 left = _mm_mul_ps(first, _mm_set1_ps(column.first_weight));
        __m128 right = _mm_mul_ps(second, _mm_set1_ps(column.second_weight));
        _mm_storeu_ps(blended, _mm_add_ps(left, right));
        blended += 3;
    }
#else
    for (auto const& column : columns) {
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
// Cloned for AVX2 where the processor has it: twice the lanes, the same IEEE steps.
// Not under ThreadSanitizer: the clone's resolver runs during relocation, before the
// sanitizer's run time exists, and crashes the program at load.
#if defined(__SANITIZE_THREAD__)
#define REELTWINE_AVX2_CLONES
#else
#define REELTWINE_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
REELTWINE_AVX2_CLONES void blend_vertically(float const* top, float const* bottom, float top_weight, float bottom_weight, std::uint8_t* out,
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

} // namespace

void scale_bilinear(std::span<std::uint8_t const> source, std::uint32_t source_width, std::uint32_t source_height,
                    std::span<std::uint8_t> target, std::uint32_t target_width, std::uint32_t target_height)
{
    std::vector<Sample> columns(target_width);
    for (std::uint32_t x = 0; x < target_width; ++x)
        columns[x] = sample_at(x, source_width, target_width);

    std::size_t const source_stride = std::size_t{source_width} * 3;
    std::size_t const target_stride = std::size_t{target_width} * 3;
    // Two blended rows, each remembering which source row it holds: consecutive target
    // rows mostly share their source rows.
    std::vector<float> source_floats(source_stride + 1);
    std::vector<float> cache((target_stride + 1) * 2);
    float* rows[2] = {cache.data(), cache.data() + target_stride + 1};
    std::int64_t held[2] = {-1, -1};
    auto blended_row = [&](std::uint32_t source_row, std::uint32_t other_in_use) -> float* {
        for (int slot = 0; slot < 2; ++slot) {
            if (held[slot] == source_row)
                return rows[slot];
        }
        int slot = held[0] == other_in_use ? 1 : 0;
        blend_row(source.data() + source_row * source_stride, source_stride, columns, source_floats.data(), rows[slot]);
        held[slot] = source_row;
        return rows[slot];
    };

    for (std::uint32_t y = 0; y < target_height; ++y) {
        auto row = sample_at(y, source_height, target_height);
        float* top = blended_row(row.first, row.second);
        float* bottom = blended_row(row.second, row.first);
        blend_vertically(top, bottom, row.first_weight, row.second_weight, target.data() + y * target_stride,
                         target_stride);
    }
}

} // namespace reeltwine
