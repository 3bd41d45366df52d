#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reeltwine {

// The final response of a GET. The body is only read for a 2xx status; its error is
// the client's text for a body that could not be read whole.
struct HttpResponse {
    long status = 0;
    Result<std::vector<std::uint8_t>> body = Error{"body not read"};
};

// Bodies beyond this are refused instead of held in memory.
inline constexpr std::size_t http_body_limit = std::size_t{256} << 20;

// A blocking GET over http or https: redirects followed (at most 10, never to another
// scheme), TLS verified, no time limit. The error is the client's text for a request
// that got no final response.
Result<HttpResponse> http_get(std::string const& url, std::string const& user_agent);

// "404 Not Found"; a status without a standard reason shows "<unknown status code>".
std::string status_with_reason(long status);

} // namespace reeltwine
