#pragma once

#include "common/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reeltwine::platform {

// The final response of a GET. The body is only read for a 2xx status; its error is
// the client's text for a body that could not be read whole.
struct HttpResponse {
    long status = 0;
    Result<std::vector<std::uint8_t>> body = Error{"body not read"};
};

// Bodies beyond this are refused instead of held in memory.
inline constexpr std::size_t http_body_limit = std::size_t{256} << 20;

// When a transfer counts as stalled. There is no limit on the whole transfer: a slow
// download that keeps moving still ends.
struct TransferLimits {
    // Name look-up, TCP and TLS handshakes together: generous for a poor link, short
    // enough that an address nobody answers fails while the user still waits for it.
    std::chrono::seconds connect_timeout{30};
    // Below 1 KiB/s for 30 s in a row: a link that slow would take hours for the driver
    // archive, and a server that accepted and went quiet is given up on.
    long low_speed_bytes_per_second = 1024;
    std::chrono::seconds low_speed_time{30};
};

// A blocking GET over http or https: redirects followed (at most 10, never to another
// scheme), TLS verified, stalls ended by `limits`. The error is the client's text for a
// request that got no final response. libcurl on Linux, WinHTTP on Windows.
Result<HttpResponse> http_get(std::string const& url, std::string const& user_agent, TransferLimits const& limits);

} // namespace reeltwine::platform
