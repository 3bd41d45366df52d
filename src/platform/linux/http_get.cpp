#include "platform/http_get.h"

#include "common/text_format.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

namespace reeltwine::platform {

namespace {

void initialise_curl_once()
{
    static bool const initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What one transfer learns as it goes. curl reports every response it meets (redirects
// and 1xx included), so the final head is the last one that is neither.
struct Transfer {
    CURL* handle = nullptr;
    bool block_has_location = false;
    std::optional<long> final_status;
    std::vector<std::uint8_t> body;
    bool body_too_large = false;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index])
            return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.block_has_location = false;
        transfer.final_status.reset();
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.block_has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        bool informational = status / 100 == 1;
        bool followed = status / 100 == 3 && transfer.block_has_location;
        if (!informational && !followed)
            transfer.final_status = status;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    // Nobody reads the body of a failed status; stop the transfer instead.
    if (!transfer.final_status || *transfer.final_status / 100 != 2)
        return 0;
    std::size_t length = size * count;
    if (length > http_body_limit - transfer.body.size()) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body.insert(transfer.body.end(), data, data + length);
    return length;
}

std::string failure_text(CURLcode code, char const* detail)
{
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

} // namespace

Result<HttpResponse> http_get(std::string const& url, std::string const& user_agent, TransferLimits const& limits)
{
    initialise_curl_once();
    std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
    if (!handle)
        return Error{"Failed to create the HTTP client"};
    Transfer transfer;
    transfer.handle = handle.get();
    char detail[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // The address and every redirect may come from outside: never file: or other schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(http_body_limit));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return HttpResponse{.status = status, .body = std::move(transfer.body)};
    }
    // A declared length beyond the limit stops the transfer while the head is still read.
    if (code == CURLE_FILESIZE_EXCEEDED && !transfer.final_status) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.final_status = status;
    }
    // The address may come from a release listing, and a camera start prints this message
    // whole, line breaks of its own included: the address's control characters are escaped.
    if (!transfer.final_status)
        return Error{"Request to " + log_text(url) + " failed: " + failure_text(code, detail)};

    HttpResponse response{.status = *transfer.final_status};
    if (response.status / 100 != 2)
        return response;
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
        response.body = Error{"Response body is larger than 256 MiB"};
    else
        response.body = Error{"Failed to read the response body: " + failure_text(code, detail)};
    return response;
}

} // namespace reeltwine::platform
