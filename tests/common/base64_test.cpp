/*
 * Checks the base64 encoder and decoder in three ways: fixed encodings with padding, a table of
 * texts giving the exact success or error message each decode must yield, and a round trip over
 * random bytes of every length from 0 to 99. The helpers turn text into byte vectors and fold each
 * decode result into one string, so success and error cases share one table.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace reeltwine;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Successes get an "ok:" prefix so a decoded payload can never be mistaken for an error message;
// the "AAA=" case needs this to compare its two zero bytes.
std::string decoded_or_error(std::string_view text)
{
    auto decoded = base64_decode(text);
    if (!decoded)
        return decoded.error().message;
    return "ok:" + std::string(decoded->begin(), decoded->end());
}

} // namespace

TEST(Base64, EncodesWithPadding)
{
    struct Case {
        char const* bytes;
        char const* text;
    };
    Case const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (auto const& [bytes, text] : cases)
        EXPECT_EQ(base64_encode(bytes_of(bytes)), text);
}

// Expected results are those of Rust's base64 0.22 STANDARD engine, whose check order
// decides which error a bad text gets.
TEST(Base64, DecodesAndRefusesLikeTheRustStandardEngine)
{
    struct Case {
        std::string text;
        std::string result;
    };
    std::vector<Case> const cases = {
        {"", "ok:"},
        {"Zm9vYmFy", "ok:foobar"},
        {"Zm9vYg==", "ok:foob"},
        {"Zm9vYmE=", "ok:fooba"},
        {"QQ==", "ok:A"},
        {"AAA=", std::string("ok:\0\0", 5)},
        {"A", "Invalid input length: 1"},
        {"AAAAA", "Invalid input length: 5"},
        {"Zm9vZ", "Invalid input length: 5"},
        {"AA", "Invalid padding"},
        {"AA=", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm9vZg", "Invalid padding"},
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
        {"=AAA", "Invalid symbol 61, offset 0."},
        {"A===", "Invalid symbol 61, offset 1."},
        {"AA=A", "Invalid symbol 61, offset 2."},
        {"AAAA=", "Invalid symbol 61, offset 4."},
        {"Zm9v====", "Invalid symbol 61, offset 4."},
        {"AA==AA==", "Invalid symbol 61, offset 2."},
        {"A\n==", "Invalid symbol 10, offset 1."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},      // stray last byte reported first
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9vZ\n", "Invalid symbol 10, offset 5."},
        {"Zm-_", "Invalid symbol 45, offset 2."},        // URL-safe alphabet refused
        {"\xFF", "Invalid symbol 255, offset 0."},
        {"Zm9vYmFyZm9vYmF\x80", "Invalid symbol 128, offset 15."},
    };
    for (auto const& [text, result] : cases)
        EXPECT_EQ(decoded_or_error(text), result) << "text: " << text;
}

TEST(Base64, RoundTripsEveryLength)
{
    // A fixed seed gives the same random bytes on every run, so a failure repeats.
    std::mt19937 random(99);
    for (std::size_t length = 0; length < 100; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        std::string text = base64_encode(bytes);
        // Each started group of three bytes takes four characters: length 4 gives (4 + 2) / 3 * 4
        // = 8, one full quad and one ending in "==".
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        auto decoded = base64_decode(text);
        // ASSERT ends the test when a decode fails, so the comparison below only runs on a decoded
        // value.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(*decoded, bytes);
    }
}
