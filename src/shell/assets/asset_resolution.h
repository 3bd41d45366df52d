#pragma once

#include "common/result.h"
#include "shell/assets/asset_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine {

// One answer of the asset protocol.
struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
    // The key that was found (after the fallbacks).
    std::string key;
};

// Resolves a request path of the asset protocol against the table: one trailing slash
// dropped, percent-decoded, the leading slash dropped ("" is "index.html"), then the
// first of path, path + ".html", path + "/index.html" and "index.html" that is in the
// table and unpacks. The content type comes from the requested path, not the fallback's.
// Fails only when not even "index.html" can be served.
Result<ServedAsset> resolve_asset_request(AssetTable const& table, std::string_view request_path);

// %XX escapes decoded to bytes; a '%' that starts no escape stays as it is.
std::string percent_decode(std::string_view text);

// The asset's bytes, unpacked from its brotli stream.
Result<std::vector<std::uint8_t>> unpack_asset(EmbeddedAsset const& asset);

} // namespace reeltwine
