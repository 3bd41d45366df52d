#pragma once

#include "platform/http_get.h"

#include <string>

namespace reeltwine {

using platform::http_body_limit;
using platform::http_get;
using platform::HttpResponse;
using platform::TransferLimits;

// "404 Not Found"; a status without a standard reason shows "<unknown status code>".
std::string status_with_reason(long status);

} // namespace reeltwine
