/*
 * Parses a release listing and returns the download address of the first asset whose name ends in
 * ".zip".
 */
#include "softcam_manager/release_listing.h"

#include "common/json_reader.h"

namespace reeltwine {

Result<std::string> zip_asset_download_url(std::string listing_json)
{
    auto document = json::Document::parse(std::move(listing_json));
    if (document.is_error())
        return Error{"Failed to decode the response body: " + document.error().message};
    auto assets = document->root().member("assets");
    if (!assets || assets->kind() != json::Kind::Array)
        return Error{"No assets found in release"};
    for (auto const& asset : assets->elements()) {
        auto name = asset.member("name");
        if (!name || name->kind() != json::Kind::String || !name->as_string().ends_with(".zip"))
            continue;
        auto url = asset.member("browser_download_url");
        if (!url || url->kind() != json::Kind::String)
            return Error{"No download URL found"};
        return url->as_string();
    }
    return Error{"No ZIP file found in release assets"};
}

} // namespace reeltwine
