/*
 * Fetches resources over HTTP or HTTPS with libcurl and turns each outcome into an HttpResponse.
 * CurlHttpClient::Get checks the URL, range and host, then hands each attempt to RunOnce, which
 * drives libcurl on the calling thread; Get repeats failed connections and maps the result code to
 * an HttpError. The libcurl callbacks work on a Transfer on RunOnce's stack, so concurrent fetches
 * share no transfer state. HttpGetFile and HttpGetText use the process-wide client and give an
 * error phrase as the body on failure, while KeepAskedRange works on a response already received.
 */
#include "Quillonview/ott/download/HttpFetch.h"

#include "Quillonview/foundation/HostName.h"
#include "Quillonview/foundation/WideString.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace Ott {
namespace {

constexpr std::string_view kInvalidUrl = "Invalid url";
constexpr std::string_view kCouldNotResolve = "Could not resolve url";
constexpr std::string_view kUnknownError = "Unknown error";
constexpr int kPollMs = 100;

void InitCurlOnce()
{
    // curl_global_init must finish before another thread uses libcurl; call_once makes concurrent
    // first fetches wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The callbacks reach this through a raw pointer, so it must outlive the easy handle. `cancel` may
// be null.
struct Transfer {
    std::vector<std::uint8_t> body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    const HttpCancel* cancel = nullptr;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Comparing with the room left cannot wrap, because the body never exceeds maxBody. With
    // maxBody 10 and 8 bytes held, a block of 2 is taken and a block of 3 is refused whole.
    if (n > t->maxBody - t->body.size()) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

// A non-zero answer makes libcurl abort the transfer, so a cancel is also noticed inside a call to
// curl_multi_perform.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* t = static_cast<const Transfer*>(user);
    return t->cancel && t->cancel->IsCancelled() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpResponse Failure(HttpError error, std::string_view text)
{
    HttpResponse r;
    r.error = error;
    r.body.assign(text.begin(), text.end());
    return r;
}

// A line break in a range would end its header line and begin another one in the request. A blank
// (0x20) passes.
bool HasControlCharacter(std::u16string_view text)
{
    for (const char16_t c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
    void operator()(char* p) const { curl_free(p); }
};

// True when the URL's host, as libcurl reads it, never resolves: the transfer then fails as a
// failed lookup without asking a name server. A URL libcurl cannot read is left to the transfer.
bool HostNeverResolves(const std::string& url)
{
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* host = nullptr;
    // Decoding percent escapes lets "%69nvalid" be judged as "invalid".
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, CURLU_URLDECODE) != CURLUE_OK || host == nullptr)
        return false;
    const std::unique_ptr<char, CurlTextDeleter> owned(host);
    return IsNeverResolvedHostName(host);
}

// Called by libcurl before each host-name resolution of the transfer, that of a redirect's target
// too: the URL it is about to fetch is checked as the first one was, and a host that never
// resolves fails the resolution before any name server is asked.
int OnResolverStart(void*, void*, void* user)
{
    const char* url = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(user), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
        return 0;
    return HostNeverResolves(url) ? 1 : 0;
}

// What remains of a transfer once its handles are gone. The flags exist because `code` alone does
// not tell a cancel or an oversized body from other aborts.
struct Attempt {
    CURLcode code = CURLE_OK;
    bool connected = false;
    bool cancelled = false;
    bool tooLarge = false;
    long status = 0;
    std::vector<std::uint8_t> body;
};

// One transfer through the multi interface, so that the cancel flag is looked at every
// kPollMs however long the server keeps quiet.
Attempt RunOnce(const std::string& url, curl_slist* headers, const HttpLimits& limits, const HttpCancel* cancel)
{
    Attempt a;
    Transfer t;
    t.maxBody = limits.maxBodyBytes;
    t.cancel = cancel;
    // Both handles are declared after `t`, so they are destroyed before the Transfer their
    // callbacks point to.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        a.code = CURLE_OUT_OF_MEMORY;
        return a;
    }
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "GetFile");
    // Keeps libcurl from using signals for time-outs; signals are process-wide and do not suit
    // worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds, so the time is rounded up: 1500 ms gives 2. The floor of 1
    // below matters because 0 would switch the check off.
    const long lowSpeedSeconds = static_cast<long>((limits.lowSpeedTime.count() + 999) / 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds < 1 ? 1L : lowSpeedSeconds);
    // Refuses a body whose announced length is too large; OnBody catches one whose length was not
    // announced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, &OnResolverStart);
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_DATA, h);

    curl_multi_add_handle(multi.get(), h);
    int running = 1;
    while (running) {
        if (cancel && cancel->IsCancelled()) {
            a.cancelled = true;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running && curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK)
            break;
    }
    // Stands when the loop ended before libcurl reported a result, so an unfinished transfer
    // cannot pass as CURLE_OK, the default of Attempt.
    a.code = CURLE_ABORTED_BY_CALLBACK;
    int pending = 0;
    // The messages belong to the multi handle and do not survive the removal of the easy handle,
    // so they are read first.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pending))
        if (msg->msg == CURLMSG_DONE)
            a.code = msg->data.result;
    // OnProgress may have ended the transfer on the same flag, which shows in `code` merely as an
    // abort. A flag raised just after completion also discards the finished body.
    if (a.cancelled || (cancel && cancel->IsCancelled()))
        a.cancelled = true;
    curl_off_t connectTime = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
    // The connect time stays 0 until a connection is made. Get uses this to tell a connect
    // time-out, which it repeats, from a stalled transfer, which it does not.
    a.connected = connectTime > 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
    a.tooLarge = t.tooLarge || a.code == CURLE_FILESIZE_EXCEEDED;
    curl_multi_remove_handle(multi.get(), h);
    a.body = std::move(t.body);
    return a;
}

}  // namespace

bool IsHttpUrl(std::u16string_view url)
{
    const std::size_t colon = url.find(u"://");
    if (colon == std::u16string_view::npos)
        return false;
    const std::u16string scheme = WideText::ToLower(url.substr(0, colon));
    return scheme == u"http" || scheme == u"https";
}

std::u16string UrlForLog(std::u16string_view url)
{
    const std::size_t schemeEnd = url.find(u"://");
    if (schemeEnd == std::u16string_view::npos)
        return std::u16string(url);
    const std::size_t authorityStart = schemeEnd + 3;
    // The authority ends at the first of these characters, so an "@" in a path or query is not
    // taken for the end of user information.
    std::size_t authorityEnd = url.find_first_of(u"/?#", authorityStart);
    if (authorityEnd == std::u16string_view::npos)
        authorityEnd = url.size();
    const std::u16string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // The last "@" counts, so a password that contains one is dropped whole: in "u:a@b@h" `at` is
    // 5 and `colon` is 1, which leaves "u@h".
    const std::size_t at = authority.rfind(u'@');
    if (at == std::u16string_view::npos)
        return std::u16string(url);
    const std::size_t colon = authority.substr(0, at).find(u':');
    if (colon == std::u16string_view::npos)
        return std::u16string(url);
    std::u16string out(url.substr(0, authorityStart));
    out += authority.substr(0, colon);
    out += authority.substr(at);
    out += url.substr(authorityEnd);
    return out;
}

HttpResponse CurlHttpClient::Get(std::u16string_view url, std::u16string_view byteRange, const HttpCancel* cancel)
{
    if (!IsHttpUrl(url) || HasControlCharacter(url) || HasControlCharacter(byteRange))
        return Failure(HttpError::InvalidUrl, kInvalidUrl);
    InitCurlOnce();
    const std::string utf8Url = WideText::ToUtf8(url);
    if (HostNeverResolves(utf8Url))
        return Failure(HttpError::CouldNotResolve, kCouldNotResolve);
    // Owned here because libcurl keeps a pointer to the list without copying it, and each attempt
    // reuses it. Without a range it stays null and adds no header.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!byteRange.empty()) {
        const std::string line = "Range: " + WideText::ToUtf8(byteRange);
        headers.reset(curl_slist_append(nullptr, line.c_str()));
        if (!headers)
            return Failure(HttpError::Other, kUnknownError);
    }

    Attempt a;
    // connectRetries counts the extra attempts, so 1 allows two calls of RunOnce.
    for (int attempt = 0; attempt <= m_limits.connectRetries; ++attempt) {
        a = RunOnce(utf8Url, headers.get(), m_limits, cancel);
        const bool connectFailed =
            a.code == CURLE_COULDNT_CONNECT || (a.code == CURLE_OPERATION_TIMEDOUT && !a.connected);
        if (!connectFailed || a.cancelled)
            break;
    }

    // The two flags are tested before the code, because a cancel or an oversized body would
    // otherwise end as Other through its abort or write error.
    if (a.cancelled)
        return Failure(HttpError::Cancelled, kUnknownError);
    if (a.tooLarge)
        return Failure(HttpError::TooLarge, kUnknownError);
    switch (a.code) {
    // A 404 lands here too: libcurl reports an error status as a completed transfer unless told
    // otherwise.
    case CURLE_OK: {
        HttpResponse r;
        r.error = HttpError::None;
        r.status = static_cast<std::int32_t>(a.status);
        r.body = std::move(a.body);
        return r;
    }
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Failure(HttpError::InvalidUrl, kInvalidUrl);
    case CURLE_COULDNT_RESOLVE_HOST:
        return Failure(HttpError::CouldNotResolve, kCouldNotResolve);
    case CURLE_OPERATION_TIMEDOUT:
        return Failure(HttpError::TimedOut, kUnknownError);
    default:
        return Failure(HttpError::Other, kUnknownError);
    }
}

namespace {

// A decimal of at most 19 digits.
bool ReadRangeNumber(std::u16string_view text, std::uint64_t& value)
{
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits; twenty could
    // overflow.
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return true;
}

}  // namespace

bool KeepAskedRange(HttpResponse& response, std::u16string_view byteRange)
{
    // True here does not mean the fetch succeeded: a failure or a 404 passes through unchanged.
    if (byteRange.empty() || response.error != HttpError::None || response.status != 200)
        return true;
    constexpr std::u16string_view kUnit = u"bytes=";
    if (byteRange.substr(0, kUnit.size()) != kUnit)
        return false;
    const std::u16string_view span = byteRange.substr(kUnit.size());
    const std::size_t dash = span.find(u'-');
    std::uint64_t first = 0;
    // All bits set marks an open end, as in "bytes=4-". ReadRangeNumber cannot yield this value,
    // since it has 20 digits.
    std::uint64_t last = ~std::uint64_t{0};
    // A suffix range such as "bytes=-500" has no first number and is refused.
    if (dash == std::u16string_view::npos || !ReadRangeNumber(span.substr(0, dash), first))
        return false;
    if (dash + 1 < span.size() && (!ReadRangeNumber(span.substr(dash + 1), last) || last < first))
        return false;
    std::vector<std::uint8_t>& body = response.body;
    // Must come before the test of `first`: 100 bytes answering "bytes=100-199" are the range, yet
    // that test would reject them.
    if (last != ~std::uint64_t{0} && body.size() == last - first + 1)
        return true;  // the range, answered with 200
    if (first >= body.size())
        return false;
    // `last` is inclusive and `end` exclusive. For "bytes=2-5" on 10 bytes `end` is 6: bytes 6 to
    // 9 go first, while the offsets still hold, then bytes 0 and 1, leaving four. "bytes=8-20" is
    // clamped to 10 and leaves two.
    const std::uint64_t end = std::min<std::uint64_t>(body.size(), last == ~std::uint64_t{0} ? body.size() : last + 1);
    body.erase(body.begin() + static_cast<std::ptrdiff_t>(end), body.end());
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

IHttpClient& DefaultHttpClient()
{
    // Built on first use, which the language makes thread-safe. Threads can share it because Get
    // only reads m_limits.
    static CurlHttpClient client;
    return client;
}

std::vector<std::uint8_t> HttpGetFile(std::u16string_view url, std::u16string_view byteRange, std::int32_t& status,
                                      const HttpCancel* cancel)
{
    HttpResponse r = DefaultHttpClient().Get(url, byteRange, cancel);
    // A caller can preset `status` to tell a failure phrase from a server's page, since both come
    // back as the body.
    if (r.error == HttpError::None)
        status = r.status;
    return std::move(r.body);
}

std::u16string HttpGetText(std::u16string_view url, std::int32_t& status, const HttpCancel* cancel)
{
    return DecodeHttpText(HttpGetFile(url, u"", status, cancel));
}

std::u16string DecodeHttpText(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::u16string text;
        text.reserve((bytes.size() - 2) / 2);
        // FF FE 41 00 gives lo 0x41 and hi 0x00, hence "A". Surrogate pairs pass through as two
        // units.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const unsigned lo = little ? bytes[i] : bytes[i + 1];
            const unsigned hi = little ? bytes[i + 1] : bytes[i];
            text.push_back(static_cast<char16_t>(hi << 8 | lo));
        }
        return text;
    }
    return WideText::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace Ott
