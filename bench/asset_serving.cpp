// Figures for serving the embedded page: what one request of each asset costs (the
// asset protocol unpacks the brotli stream on every request, with no cache). Prints
// medians; asserts nothing.
#include "shell/assets/asset_resolution.h"
#include "shell/assets/embedded_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    using namespace reeltwine;
    using Clock = std::chrono::steady_clock;
    auto const& table = embedded_page_assets();
    std::size_t packed_total = 0;
    std::size_t unpacked_total = 0;
    std::printf("%-40s %10s %10s %12s\n", "asset", "packed", "unpacked", "median ms");
    for (auto const& asset : table.assets) {
        std::vector<double> times;
        std::size_t unpacked = 0;
        for (int run = 0; run < 21; ++run) {
            auto start = Clock::now();
            auto served = resolve_asset_request(table, asset.key);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            unpacked = served.has_value() ? served->bytes.size() : 0;
        }
        std::sort(times.begin(), times.end());
        packed_total += asset.compressed.size();
        unpacked_total += unpacked;
        std::printf("%-40.*s %10zu %10zu %12.3f\n", static_cast<int>(asset.key.size()), asset.key.data(),
                    asset.compressed.size(), unpacked, times[times.size() / 2]);
    }
    std::printf("%-40s %10zu %10zu\n", "all assets", packed_total, unpacked_total);
}
