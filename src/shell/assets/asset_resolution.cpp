/*
 * Turns a request path of the asset protocol into served bytes. resolve_asset_request normalises
 * the path with percent_decode, looks up candidate keys in the AssetTable, unpacks the first one
 * found with unpack_asset through brotli, and asks asset_content_type for a type from the
 * requested path and the unpacked bytes. An asset whose stream fails to unpack is passed over like
 * a missing one, so the next candidate answers.
 */
#include "shell/assets/asset_resolution.h"

#include "shell/assets/content_type.h"

#include <array>
#include <string>
#include <brotli/decode.h>
#include <memory>

namespace reeltwine {

namespace {

// Value of one hex digit in either case, or -1 for any other character, which leaves the '%' as it
// is.
int hex_digit(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

} // namespace

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The test needs two characters after the '%': "a%2Fb" decodes to "a/b", while "%zz" or a
        // trailing "%4" stays literal.
        if (text[index] == '%' && index + 2 < text.size()) {
            int high = hex_digit(text[index + 1]);
            int low = hex_digit(text[index + 2]);
            if (high >= 0 && low >= 0) {
                // High digit times 16 plus low digit: "%2F" gives 2 * 16 + 15 = 47, the byte '/'.
                // Decoding is done in one pass only, so "%252F" becomes "%2F" and is not decoded
                // again.
                decoded.push_back(static_cast<char>(high * 16 + low));
                index += 2;
                continue;
            }
        }
        decoded.push_back(text[index]);
    }
    return decoded;
}

Result<std::vector<std::uint8_t>> unpack_asset(EmbeddedAsset const& asset)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return Error{"cannot create a brotli decoder"};
    // One byte beyond the expected size, so that a stream longer than recorded shows.
    std::vector<std::uint8_t> unpacked(asset.unpacked_size + 1);
    std::size_t available_in = asset.compressed.size();
    std::uint8_t const* next_in = asset.compressed.data();
    std::size_t available_out = unpacked.size();
    std::uint8_t* next_out = unpacked.data();
    // One call with the whole input and the whole output buffer: a stream cut short or longer than
    // the buffer does not end in success and falls to the size error below.
    auto status =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    std::size_t produced = unpacked.size() - available_out;
    // Success alone is not enough: a stream that decodes to fewer bytes than recorded, or to
    // exactly one more, also succeeds, and only the size check rejects it.
    if (status == BROTLI_DECODER_RESULT_SUCCESS && produced == asset.unpacked_size) {
        unpacked.resize(produced);
        return unpacked;
    }
    if (status == BROTLI_DECODER_RESULT_ERROR)
        return Error{"the brotli stream of " + std::string(asset.key) + " is damaged: " +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    return Error{"the brotli stream of " + std::string(asset.key) + " does not hold " +
                 std::to_string(asset.unpacked_size) + " bytes"};
}

Result<ServedAsset> resolve_asset_request(AssetTable const& table, std::string_view request_path)
{
    // The slash is dropped before decoding, so "docs/" tries "/docs", "/docs.html" and
    // "/docs/index.html"; an encoded "%2F" at the end stays.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.starts_with('/'))
        path.erase(0, 1);
    // An empty path, from "" or "/", asks for the root page.
    if (path.empty())
        path = "index.html";

    // Keys carry a leading slash. The last candidate is the root page, so a path with no asset of
    // its own is answered with index.html.
    std::array<std::string, 4> const candidates{
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/index.html",
    };
    for (auto const& key : candidates) {
        auto const* asset = table.find(key);
        if (!asset)
            continue;
        auto bytes = unpack_asset(*asset);
        if (bytes.is_error())
            continue; // counts as missing: the next fallback answers
        std::string content_type(asset_content_type(path, bytes.value()));
        return ServedAsset{.bytes = bytes.release_value(), .content_type = std::move(content_type), .key = key};
    }
    // Reached only when every candidate, the root page included, is absent or fails to unpack.
    return Error{"the page has no index.html"};
}

} // namespace reeltwine
