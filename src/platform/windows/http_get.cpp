/*
 * Performs one blocking HTTP or HTTPS GET with WinHTTP. The address is split into host, port and
 * path, and a session, connection and request are opened in that order, then closed in reverse as
 * their owners go. Redirects are followed inside WinHTTP and the final status is read. The body is
 * read only for a 2xx status and stops with an error when it grows too large or moves too slowly.
 * Failures before the body name the address.
 */
#include "platform/http_get.h"

#include "common/os_error.h"
#include "common/text_format.h"
#include "platform/windows/common/wide_text.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <string_view>
#include <windows.h>
#include <winhttp.h>

namespace reeltwine::platform {

namespace {

struct HandleClose {
    void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleClose>;

// WinHTTP's message texts live in its own module, and Wine has none: compose ours, in
// the project's one form for system errors.
std::string_view winhttp_message(DWORD code)
{
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_INVALID_URL: return "The address is not a valid URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The address's scheme is not http or https";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Could not resolve the server's name";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "Could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection to the server was reset or ended";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was cancelled";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server's response could not be parsed";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "A redirect could not be followed";
    case ERROR_WINHTTP_RESEND_REQUEST: return "The request had to be sent again";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "The server's headers are too large";
    case ERROR_WINHTTP_SECURE_FAILURE: return "The secure connection failed";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The server's certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The server's certificate is for another name";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The server's certificate is not from a trusted authority";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return "The server's certificate revocation could not be checked";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "The server's certificate has been revoked";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "The server's certificate is not valid";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "The secure channel failed";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "The server asks for a client certificate";
    // An empty view tells failure_text to fall back to the system's own message.
    default: return {};
    }
}

std::string failure_text(DWORD code)
{
    auto message = winhttp_message(code);
    if (message.empty())
        return os_error_text(static_cast<int>(code));
    // This gives the same form as os_error_text, so WinHTTP errors and system errors read alike.
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// Call this straight after the failing WinHTTP call, before anything else can change the thread's
// last error.
std::string last_failure_text() { return failure_text(::GetLastError()); }

// WINHTTP_QUERY_FLAG_NUMBER makes WinHTTP parse the header into a DWORD; a missing or unparsable
// header gives nullopt.
std::optional<DWORD> number_header(HINTERNET request, DWORD query)
{
    DWORD value = 0, size = sizeof value;
    if (!::WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value,
                               &size, WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> content_length(HINTERNET request)
{
    // `size` is in bytes, as WinHTTP counts. A value longer than the buffer fails the query and
    // counts as no length.
    wchar_t text[32];
    DWORD size = sizeof text;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    wchar_t* end = nullptr;
    auto length = std::wcstoull(text, &end, 10);
    // Digits are parsed from the start and trailing text is ignored; no digits at all count as no
    // length.
    if (end == text)
        return std::nullopt;
    return length;
}

// The body, ended when it grows past the limit or moves slower than `limits` allow.
Result<std::vector<std::uint8_t>> read_body(HINTERNET request, TransferLimits const& limits)
{
    // A declared length over the limit is refused before any byte is read; without one, the check
    // happens as bytes arrive.
    if (auto length = content_length(request); length && *length > http_body_limit)
        return Error{"Response body is larger than 256 MiB"};
    std::vector<std::uint8_t> body;
    auto window_start = std::chrono::steady_clock::now();
    std::uint64_t window_bytes = 0;
    // A window must carry this many bytes: for example, 1000 bytes a second with a low_speed_time
    // count of 30 gives 30000.
    std::uint64_t const window_least =
        static_cast<std::uint64_t>(limits.low_speed_bytes_per_second) * static_cast<std::uint64_t>(limits.low_speed_time.count());
    std::uint8_t buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::WinHttpReadData(request, buffer, sizeof buffer, &count))
            return Error{"Failed to read the response body: " + last_failure_text()};
        if (count == 0)
            return body;
        // Written as a subtraction so nothing overflows. body.size() never passes the limit, so
        // the difference cannot wrap.
        if (count > http_body_limit - body.size())
            return Error{"Response body is larger than 256 MiB"};
        body.insert(body.end(), buffer, buffer + count);
        window_bytes += count;
        auto const now = std::chrono::steady_clock::now();
        // Speed is judged per window, not per read: only once a full low_speed_time has passed are
        // its bytes compared, and then a fresh window starts.
        if (now - window_start >= limits.low_speed_time) {
            if (window_bytes < window_least)
                return Error{"Failed to read the response body: the transfer moved slower than " +
                             std::to_string(limits.low_speed_bytes_per_second) + " bytes a second for " +
                             std::to_string(limits.low_speed_time.count()) + " seconds"};
            window_start = now;
            window_bytes = 0;
        }
    }
}

} // namespace

Result<HttpResponse> http_get(std::string const& url, std::string const& user_agent, TransferLimits const& limits)
{
    // The address may come from a release listing, and a camera start prints this message
    // whole: the address's control characters are escaped.
    auto fail = [&url](std::string const& reason) { return Error{"Request to " + log_text(url) + " failed: " + reason}; };

    std::wstring const wide_url = wide_from_utf8(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Nonzero lengths with null pointers make WinHttpCrackUrl point into wide_url, so host and
    // path below must be copied while it lives.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
        return fail(last_failure_text());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return fail(failure_text(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    std::wstring const host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";

    InternetHandle session(::WinHttpOpen(wide_from_utf8(user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return fail(last_failure_text());
    // Name look-up and connection within the connect limit; a server quiet for the
    // low-speed time is given up on.
    auto const connect_ms = static_cast<int>(std::chrono::milliseconds(limits.connect_timeout).count());
    // WinHttpSetTimeouts takes int milliseconds for resolving, connecting, sending and receiving,
    // in that order.
    auto const quiet_ms = static_cast<int>(std::chrono::milliseconds(limits.low_speed_time).count());
    ::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, quiet_ms, quiet_ms);
    DWORD redirects = 10;
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection)
        return fail(last_failure_text());
    DWORD const flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request)
        return fail(last_failure_text());
    // Sending and receiving the headers share one failure path; either one leaves its code as the
    // last error.
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr))
        return fail(last_failure_text());
    // Redirects are followed inside the client: this is the final response.
    auto status = number_header(request.get(), WINHTTP_QUERY_STATUS_CODE);
    if (!status)
        return fail(last_failure_text());
    HttpResponse response{.status = static_cast<long>(*status)};
    // Other statuses return without a body. A failed body read is kept in response.body rather
    // than failing the call, so callers check both.
    if (response.status / 100 == 2)
        response.body = read_body(request.get(), limits);
    return response;
}

} // namespace reeltwine::platform
