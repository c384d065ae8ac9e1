#pragma once
// HTTP GET of manifests, segments and segment indexes: the whole body or one byte range, on the
// calling worker thread.
//
// Only http and https URLs are fetched, redirects included (a manifest cannot make the program
// read local files). Every transfer is bounded: 2 s connect time-out with one retry, a low-speed
// time-out, a largest body, and a cancel flag another thread can raise. TLS certificates are
// verified; the http_proxy, https_proxy and no_proxy environment variables choose the proxy.
// A host under the reserved top-level domain "invalid" is not looked up: it fails as a name that
// does not resolve (Quillonview/foundation/HostName.h).
//
// A transfer that fails before a complete response leaves the status untouched and gives one of
// the texts "Invalid url", "Could not resolve url" or "Unknown error" as body; a response with an
// error status still gives its body (the server's page).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Ott {

struct HttpLimits {
    std::chrono::milliseconds connectTimeout{2000};
    int connectRetries = 1;
    // A transfer that moves less than one byte per second for this long fails.
    std::chrono::milliseconds lowSpeedTime{10000};
    std::size_t maxBodyBytes = std::size_t{512} << 20;
    long maxRedirects = 10;
};

// Raised by any thread (a stop, a newer request for the same track); a transfer that sees it
// ends within about 100 ms.
class HttpCancel {
public:
    HttpCancel() = default;
    // Also cancelled whenever `also` answers true (a worker's cancel request, a stop flag). It is
    // asked on the transferring thread only.
    explicit HttpCancel(std::function<bool()> also) : m_also(std::move(also)) {}

    void Cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    void Reset() noexcept { m_cancelled.store(false, std::memory_order_relaxed); }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed) || (m_also && m_also()); }

private:
    std::atomic<bool> m_cancelled{false};
    std::function<bool()> m_also;
};

enum class HttpError {
    None,             // a complete response (any status)
    InvalidUrl,       // not an http or https URL (also after a redirect), or a malformed request
    CouldNotResolve,  // the host name did not resolve
    Cancelled,
    TooLarge,         // the body exceeds HttpLimits::maxBodyBytes
    TimedOut,         // connect or low-speed time-out
    Other,
};

struct HttpResponse {
    std::vector<std::uint8_t> body;  // the error text when `error` is not None
    std::int32_t status = 0;         // meaningful only when `error` is None
    HttpError error = HttpError::Other;

    // A complete response with a status in 200..206: the body is the resource (or the range).
    bool Succeeded() const { return error == HttpError::None && status >= 200 && status <= 206; }
};

// Servers that do not serve ranges answer a Range request with 200 and the whole resource. When
// `byteRange` ("bytes=first-last" or "bytes=first-") was asked and such an answer came, its body
// is cut to the range; a 200 body of just the range's length is taken as the range itself. False
// when the answer cannot be the range: the range cannot be read or starts past the body's end.
// Other answers are left as they are.
bool KeepAskedRange(HttpResponse& response, std::u16string_view byteRange);

// The transport, replaceable in tests by a fake.
class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // `byteRange` is empty (the whole resource) or a complete range value ("bytes=0-99").
    virtual HttpResponse Get(std::u16string_view url, std::u16string_view byteRange,
                             const HttpCancel* cancel) = 0;
};

class CurlHttpClient : public IHttpClient {
public:
    explicit CurlHttpClient(HttpLimits limits = {}) : m_limits(limits) {}
    HttpResponse Get(std::u16string_view url, std::u16string_view byteRange, const HttpCancel* cancel) override;

private:
    HttpLimits m_limits;
};

// The process-wide client the free functions use.
IHttpClient& DefaultHttpClient();

// The body of one GET, optionally of a byte range; `status` receives the HTTP status of a
// complete response and is left as it was otherwise.
std::vector<std::uint8_t> HttpGetFile(std::u16string_view url, std::u16string_view byteRange, std::int32_t& status,
                                      const HttpCancel* cancel = nullptr);

// HttpGetFile without a range, decoded by DecodeHttpText.
std::u16string HttpGetText(std::u16string_view url, std::int32_t& status, const HttpCancel* cancel = nullptr);

// FF FE: UTF-16 little-endian; FE FF: UTF-16 big-endian (the mark dropped, a trailing odd byte
// ignored); otherwise UTF-8, where a UTF-8 byte-order mark stays as U+FEFF.
std::u16string DecodeHttpText(const std::vector<std::uint8_t>& bytes);

// `url` with the password of its user information removed ("http://u:p@h/" -> "http://u@h/"),
// for log lines.
std::u16string UrlForLog(std::u16string_view url);

// True when the scheme is http or https (any case).
bool IsHttpUrl(std::u16string_view url);

}  // namespace Ott
