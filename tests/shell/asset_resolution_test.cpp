/*
 * Tests how request paths resolve against the packed fixture page's asset table. The cases cover
 * percent decoding, dropping one trailing slash, the .html and /index.html fallbacks, and falling
 * back to the page document. They also cover how the content type is chosen from the bytes'
 * signature or the requested extension. Further tests check that every packed file unpacks to its
 * source bytes and that a damaged or mis-sized stream is treated as missing. The last tests cover
 * asset_content_type and percent_decode directly.
 */
#include "fixture_page.h"
#include "shell/assets/asset_resolution.h"
#include "shell/assets/content_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace reeltwine {
namespace {

struct RequestCase {
    std::string request;
    std::string key;
    std::string content_type;
};

// gtest prints parameters with PrintTo in failure messages. Cutting the request to 40 characters
// keeps the 100000-character case readable.
void PrintTo(RequestCase const& request_case, std::ostream* out)
{
    *out << '"' << request_case.request.substr(0, 40) << '"';
}

class AssetRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(AssetRequest, resolves_to_the_expected_asset_and_type)
{
    auto const& expected = GetParam();
    auto served = resolve_asset_request(fixture_page_assets(), expected.request);
    ASSERT_TRUE(served.has_value()) << served.error().message;
    EXPECT_EQ(served->key, expected.key);
    EXPECT_EQ(served->content_type, expected.content_type);
}

// Tests are named by index because request strings such as "/" cannot be used as test names.
INSTANTIATE_TEST_SUITE_P(
    Rules, AssetRequest,
    ::testing::Values(
        RequestCase{"/", "/index.html", "text/html"},
        RequestCase{"", "/index.html", "text/html"},
        RequestCase{"/index.html", "/index.html", "text/html"},
        RequestCase{"/assets/main.js", "/assets/main.js", "text/javascript"},
        RequestCase{"/assets/main.js/", "/assets/main.js", "text/javascript"},
        RequestCase{"/assets/style.css", "/assets/style.css", "text/css"},
        RequestCase{"/with%20space.txt", "/with space.txt", "text/plain"},
        RequestCase{"/robots.txt", "/robots.txt", "text/plain"},
        RequestCase{"/placeholder.svg", "/placeholder.svg", "image/svg+xml"},
        // A JPEG under a .png name: the bytes' signature wins over the extension.
        RequestCase{"/splash.png", "/splash.png", "image/jpeg"},
        RequestCase{"/icon.png", "/icon.png", "image/png"},
        RequestCase{"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
        // Fallbacks: path + ".html", path + "/index.html", then the page document.
        RequestCase{"/about", "/about.html", "text/html"},
        RequestCase{"/docs", "/docs/index.html", "text/html"},
        RequestCase{"/docs/", "/docs/index.html", "text/html"},
        RequestCase{"/no/such/thing", "/index.html", "text/html"},
        // The type comes from the requested path, not the fallback's: ".svg" first.
        RequestCase{"/drawing.svg", "/drawing.svg.html", "image/svg+xml"},
        // An unknown extension and no signature give "text/html".
        RequestCase{"/notes.weird", "/notes.weird", "text/html"},
        // Only one trailing slash is dropped.
        RequestCase{"/assets/main.js//", "/index.html", "text/html"},
        // Escapes that decode to ".." or to invalid UTF-8 just miss.
        RequestCase{"/%2e%2e/%2E%2E/etc/passwd", "/index.html", "text/html"},
        RequestCase{"/..%2frobots.txt", "/index.html", "text/html"},
        RequestCase{"/%ff%fe", "/index.html", "text/html"},
        RequestCase{"/%zz%", "/index.html", "text/html"},
        RequestCase{"/" + std::string(100000, 'a'), "/index.html", "text/html"}),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST(AssetTable, every_packed_file_unpacks_to_its_source_bytes)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(REELTWINE_SOURCE_DIR) / "tests/shell/fixture_page";
    std::size_t files = 0;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        // The key is the path relative to the fixture folder with forward slashes and a leading
        // slash. For example, fixture_page/assets/main.js gives "/assets/main.js".
        std::string key = "/" + fs::relative(entry.path(), folder).generic_string();
        auto const* asset = fixture_page_assets().find(key);
        ASSERT_NE(asset, nullptr) << key;
        std::ifstream stream(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        auto unpacked = unpack_asset(*asset);
        ASSERT_TRUE(unpacked.has_value()) << key;
        EXPECT_EQ(unpacked.value(), source) << key;
    }
    // Every source file was found in the table, and the counts are equal, so the table holds no
    // entries beyond the source files.
    EXPECT_EQ(fixture_page_assets().assets.size(), files);
    EXPECT_EQ(fixture_page_assets().find("/missing"), nullptr);
    EXPECT_EQ(fixture_page_assets().find("/INDEX.HTML"), nullptr); // exact keys only
}

// Streams of the packed fixture page: the generator's own, so the test needs no encoder.
std::span<std::uint8_t const> packed(std::string_view key)
{
    auto const* asset = fixture_page_assets().find(key);
    return asset ? asset->compressed : std::span<std::uint8_t const>{};
}

TEST(AssetTable, a_damaged_stream_counts_as_missing_and_the_next_fallback_answers)
{
    auto page = packed("/index.html");
    auto script = packed("/robots.txt"); // 23 bytes
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(script.empty());
    // Half of the compressed stream, so unpacking it cannot succeed whole.
    auto cut_short = script.first(script.size() / 2);
    std::vector<EmbeddedAsset> assets{{"/index.html", page, 99}, {"/app.js", cut_short, 23}};
    // Builds the table's slot index by hand: four slots with -1 as empty. Each key's hash is
    // masked to 0–3, and on a collision the key moves to the next slot, wrapping around. If both
    // keys hashed to 3, the first would take slot 3 and the second slot 0.
    std::vector<std::int32_t> slots(4, -1);
    for (std::int32_t index = 0; index < 2; ++index) {
        auto slot = asset_key_hash(assets[static_cast<std::size_t>(index)].key) & 3;
        while (slots[slot] >= 0)
            slot = (slot + 1) & 3;
        slots[slot] = index;
    }
    AssetTable table{assets, slots};

    // /app.js, then /app.js.html and /app.js/index.html, all miss, so the page document answers.
    auto served = resolve_asset_request(table, "/app.js");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");

    // A stream that unpacks to another size than recorded is as damaged.
    assets[1] = {"/app.js", script, 24};
    EXPECT_EQ(resolve_asset_request(table, "/app.js")->key, "/index.html");
    assets[1] = {"/app.js", script, 22};
    EXPECT_EQ(resolve_asset_request(table, "/app.js")->key, "/index.html");
    assets[1] = {"/app.js", script, 23};
    EXPECT_EQ(resolve_asset_request(table, "/app.js")->key, "/app.js");

    // Without a page document nothing can be served.
    EXPECT_TRUE(resolve_asset_request(AssetTable{}, "/").is_error());
}

TEST(ContentType, signature_before_extension_and_svg_first)
{
    auto bytes = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_EQ(asset_content_type("/a.txt", bytes("GIF89a....")), "image/gif");
    // An .svg extension wins even over a PNG signature in the bytes.
    EXPECT_EQ(asset_content_type("/a.SVG", bytes("\x89PNG\r\n\x1a\n")), "image/svg+xml");
    EXPECT_EQ(asset_content_type("/A.JS", bytes("const a = 1;")), "text/javascript");
    // Leading blanks before <!DOCTYPE still read as HTML.
    EXPECT_EQ(asset_content_type("/page", bytes("  <!DOCTYPE html><html>")), "text/html");
    // <header> is not taken as an HTML signature, so the .js extension decides.
    EXPECT_EQ(asset_content_type("/header.js", bytes("<header>not html</header>")), "text/javascript");
    EXPECT_EQ(asset_content_type("/empty.css", bytes("")), "text/css");
    // With no extension and no signature, the type defaults to text/html.
    EXPECT_EQ(asset_content_type("/no-extension", bytes("plain words")), "text/html");
}

TEST(PercentDecode, decodes_escapes_and_keeps_stray_percent_signs)
{
    // Hex digits are accepted in either case.
    EXPECT_EQ(percent_decode("%41%4a%4A"), "AJJ");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    // A % not followed by two hex digits stays as it is, and decoding resumes at the next
    // character, so %41 still becomes A.
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode("a%2Fb"), "a/b");
}

} // namespace
} // namespace reeltwine
