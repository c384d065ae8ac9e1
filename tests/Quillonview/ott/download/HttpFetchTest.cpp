#include "Quillonview/ott/download/HttpFetch.h"

#include "Quillonview/foundation/HostName.h"
#include "NameLookupGuard.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace HttpFetchTestLocal {

using namespace Ott;
using QvTest::HttpReply;
using QvTest::MakeReply;
using QvTest::TestHttpServer;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The transfers go to the local server directly whatever proxy the machine names.
class HttpFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("no_proxy", "*", 1); }
};

std::string Resource()
{
    std::string s;
    for (int i = 0; i < 1000; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// Answers /file (whole or by "bytes=first-last"), /missing (404), /broken (500),
// /moved (302 to /file), /escape (302 to a local file), /to-invalid (302 to a host under
// "invalid"), /hop (302 to /to-invalid), /empty, /big (far past the limit).
HttpReply Serve(const std::string& head)
{
    const std::string path = QvTest::RequestPath(head);
    const std::string resource = Resource();
    if (path == "/file") {
        const std::string range = QvTest::HeaderValue(head, "Range");
        if (range.rfind("bytes=", 0) == 0) {
            const std::size_t dash = range.find('-');
            const std::size_t first = std::stoul(range.substr(6, dash - 6));
            const std::size_t last = std::stoul(range.substr(dash + 1));
            return MakeReply(206, "Partial Content", resource.substr(first, last - first + 1),
                             "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/1000\r\n");
        }
        return MakeReply(200, "OK", resource);
    }
    if (path == "/missing")
        return MakeReply(404, "Not Found", "<html>no such page</html>");
    if (path == "/broken")
        return MakeReply(500, "Internal Server Error", "<html>server fault</html>");
    if (path == "/moved")
        return MakeReply(302, "Found", "", "Location: /file\r\n");
    if (path == "/escape")
        return MakeReply(302, "Found", "", "Location: file:///etc/passwd\r\n");
    if (path == "/to-invalid")
        return MakeReply(302, "Found", "", "Location: http://cdn.invalid/segment.m4s\r\n");
    if (path == "/hop")
        return MakeReply(301, "Moved Permanently", "", "Location: /to-invalid\r\n");
    if (path == "/empty")
        return MakeReply(200, "OK", "");
    if (path == "/big")
        return MakeReply(200, "OK", std::string(64 * 1024, 'x'));
    return MakeReply(404, "Not Found", "");
}

struct ResponseCase {
    const char* name;
    std::string path;
    std::u16string range;
    std::int32_t status;
    std::string body;
    std::string rangeHeaderSent;  // "" when none must be sent
};

TEST_F(HttpFetchTest, ResponsesGiveStatusAndBodyByteForByte)
{
    TestHttpServer server(&Serve);
    const std::string r = Resource();
    const ResponseCase cases[] = {
        {"whole", "/file", u"", 200, r, ""},
        {"first hundred", "/file", u"bytes=0-99", 206, r.substr(0, 100), "bytes=0-99"},
        {"inner range", "/file", u"bytes=500-999", 206, r.substr(500), "bytes=500-999"},
        {"404 keeps the page", "/missing", u"", 404, "<html>no such page</html>", ""},
        {"500 keeps the page", "/broken", u"", 500, "<html>server fault</html>", ""},
        {"302 followed", "/moved", u"", 200, r, ""},
        {"empty body", "/empty", u"", 200, "", ""},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.Requests().size();
        std::int32_t status = -1;
        const std::vector<std::uint8_t> body = HttpGetFile(W(server.Url(c.path)), c.range, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Text(body), c.body);
        const std::vector<std::string> requests = server.Requests();
        ASSERT_GT(requests.size(), before);
        const std::string& head = requests[before];
        EXPECT_EQ(head.rfind("GET ", 0), 0u);
        EXPECT_EQ(QvTest::HeaderValue(head, "User-Agent"), "GetFile");
        EXPECT_EQ(QvTest::HeaderValue(head, "Range"), c.rangeHeaderSent);
    }
}

TEST_F(HttpFetchTest, SucceededOnlyForCompleteSuccessResponses)
{
    TestHttpServer server(&Serve);
    CurlHttpClient client;
    EXPECT_TRUE(client.Get(W(server.Url("/file")), u"", nullptr).Succeeded());
    EXPECT_TRUE(client.Get(W(server.Url("/file")), u"bytes=0-9", nullptr).Succeeded());
    EXPECT_FALSE(client.Get(W(server.Url("/missing")), u"", nullptr).Succeeded());
    EXPECT_FALSE(client.Get(W(server.Url("/broken")), u"", nullptr).Succeeded());
    EXPECT_FALSE(client.Get(W(server.Url("/escape")), u"", nullptr).Succeeded());
}

struct RefusalCase {
    const char* name;
    std::u16string url;  // "@" is replaced by the server's address
    std::u16string range;
    HttpError error;
    std::string body;
};

TEST(KeepAskedRange, AWholeFileAnsweredToARangeIsCutToIt)
{
    struct Case {
        const char* name;
        std::int32_t status;
        std::string body;
        std::u16string range;
        bool kept;
        std::string result;
    };
    const std::string file = "0123456789";
    const Case cases[] = {
        {"middle of the file", 200, file, u"bytes=2-5", true, "2345"},
        {"to the end", 200, file, u"bytes=7-", true, "789"},
        {"past the end is cut at it", 200, file, u"bytes=8-20", true, "89"},
        {"the range answered with 200", 200, "2345", u"bytes=2-5", true, "2345"},
        {"starts past the end", 200, file, u"bytes=10-12", false, file},
        {"an unreadable range", 200, file, u"bytes=a-5", false, file},
        {"last before first", 200, file, u"bytes=5-2", false, file},
        {"not in bytes", 200, file, u"items=0-1", false, file},
        {"a 206 answer stays", 206, "2345", u"bytes=2-5", true, "2345"},
        {"an error page stays", 404, "missing", u"bytes=2-5", true, "missing"},
        {"no range asked", 200, file, u"", true, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        response.error = HttpError::None;
        response.status = c.status;
        response.body.assign(c.body.begin(), c.body.end());
        EXPECT_EQ(KeepAskedRange(response, c.range), c.kept);
        EXPECT_EQ(Text(response.body), c.result);
    }
}

TEST_F(HttpFetchTest, RefusedAndFailedTransfersLeaveStatusAndGiveTheErrorText)
{
    TestHttpServer server(&Serve);
    const std::u16string base = W(server.Url(""));
    const RefusalCase cases[] = {
        {"redirect to a local file", u"@/escape", u"", HttpError::InvalidUrl, "Invalid url"},
        {"local file", u"file:///etc/passwd", u"", HttpError::InvalidUrl, "Invalid url"},
        {"other scheme", u"ftp://127.0.0.1/x", u"", HttpError::InvalidUrl, "Invalid url"},
        {"no scheme", u"just text", u"", HttpError::InvalidUrl, "Invalid url"},
        {"line break in the range", u"@/file", u"bytes=0-1\r\nX-Evil: 1", HttpError::InvalidUrl, "Invalid url"},
        {"line break in the URL", u"@/file\r\nX-Evil: 1", u"", HttpError::InvalidUrl, "Invalid url"},
        {"unresolvable host", u"http://no-such-host.invalid/x", u"", HttpError::CouldNotResolve,
         "Could not resolve url"},
        {"unresolvable host in capitals", u"https://u:p@CDN.Invalid.:8443/x", u"", HttpError::CouldNotResolve,
         "Could not resolve url"},
        // Every URL the transfer follows is checked, not only the first.
        {"redirect to a host under invalid", u"@/to-invalid", u"", HttpError::CouldNotResolve, "Could not resolve url"},
        {"second redirect to a host under invalid", u"@/hop", u"", HttpError::CouldNotResolve,
         "Could not resolve url"},
    };
    ForgetNameLookups();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string url = c.url;
        if (!url.empty() && url[0] == u'@')
            url = base + url.substr(1);
        const std::size_t before = server.Requests().size();
        std::int32_t status = 12345;
        const std::vector<std::uint8_t> body = HttpGetFile(url, c.range, status);
        EXPECT_EQ(status, 12345);
        EXPECT_EQ(Text(body), c.body);
        CurlHttpClient client;
        EXPECT_EQ(client.Get(url, c.range, nullptr).error, c.error);
        if (c.url == u"@/file") {
            EXPECT_EQ(server.Requests().size(), before) << "nothing may be sent for a refused request";
        }
    }
    // A name under "invalid" fails without a lookup.
    for (const std::string& name : NameLookups())
        EXPECT_FALSE(IsNeverResolvedHostName(name)) << name;
}

TEST_F(HttpFetchTest, ClosedPortFailsAsUnknownError)
{
    int port = 0;
    {
        TestHttpServer gone(&Serve);  // a port that was free a moment ago and is closed now
        const std::string url = gone.Url("");
        port = std::stoi(url.substr(url.rfind(':') + 1));
    }
    std::int32_t status = 7;
    const auto body = HttpGetFile(W("http://127.0.0.1:" + std::to_string(port) + "/x"), u"", status);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(Text(body), "Unknown error");
}

TEST_F(HttpFetchTest, BodyPastTheLimitFails)
{
    TestHttpServer server(&Serve);
    HttpLimits limits;
    limits.maxBodyBytes = 1000;
    CurlHttpClient client(limits);
    const HttpResponse big = client.Get(W(server.Url("/big")), u"", nullptr);
    EXPECT_EQ(big.error, HttpError::TooLarge);
    EXPECT_FALSE(big.Succeeded());
    EXPECT_EQ(Text(big.body), "Unknown error");
    // Exactly at the limit is still whole.
    const HttpResponse exact = client.Get(W(server.Url("/file")), u"", nullptr);
    EXPECT_TRUE(exact.Succeeded());
    EXPECT_EQ(exact.body.size(), 1000u);
}

HttpReply Stall(const std::string&)
{
    HttpReply r;
    r.stall = true;
    return r;
}

TEST_F(HttpFetchTest, StalledServerFailsWithinTheLowSpeedTimeOut)
{
    TestHttpServer server(&Stall);
    HttpLimits limits;
    limits.lowSpeedTime = std::chrono::milliseconds(1000);
    CurlHttpClient client(limits);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.Get(W(server.Url("/x")), u"", nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.error, HttpError::TimedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(6000)) << "not the default ten seconds";
    EXPECT_EQ(server.Requests().size(), 1u) << "a stall after connecting is not retried";
}

TEST_F(HttpFetchTest, CancelEndsAStalledTransferPromptly)
{
    TestHttpServer server(&Stall);
    CurlHttpClient client;  // the default ten-second low-speed time-out
    HttpCancel cancel;
    auto result = std::async(std::launch::async, [&] { return client.Get(W(server.Url("/x")), u"", &cancel); });
    while (server.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    // Well before the ten-second time-out would end it.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const HttpResponse r = result.get();
    EXPECT_EQ(r.error, HttpError::Cancelled);
    EXPECT_FALSE(r.Succeeded());

    // A cancel raised before the call sends nothing further.
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(client.Get(W(server.Url("/y")), u"", &cancel).error, HttpError::Cancelled);
    EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(HttpFetchTest, TextDecodesByByteOrderMark)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"empty", {}, u""},
        {"UTF-8", {'<', 'M', 0xC3, 0xA9, '>'}, u"<M\u00e9>"},
        {"UTF-8 mark stays", {0xEF, 0xBB, 0xBF, 'a'}, u"\uFEFFa"},
        {"UTF-16 LE", {0xFF, 0xFE, '<', 0, 'M', 0, 0xE9, 0, '>', 0}, u"<M\u00e9>"},
        {"UTF-16 BE", {0xFE, 0xFF, 0, '<', 0, 'M', 0, 0xE9, 0, '>'}, u"<M\u00e9>"},
        {"odd trailing byte ignored", {0xFF, 0xFE, 'a', 0, 'b'}, u"a"},
        {"mark alone", {0xFF, 0xFE}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHttpText(c.bytes), c.text);
    }
}

TEST_F(HttpFetchTest, HttpGetTextOverTheWire)
{
    TestHttpServer server([](const std::string&) {
        const std::string utf16 = std::string("\xFF\xFE<\0M\0P\0D\0>\0", 12);
        return MakeReply(200, "OK", utf16);
    });
    std::int32_t status = 0;
    EXPECT_EQ(HttpGetText(W(server.Url("/m.mpd")), status), u"<MPD>");
    EXPECT_EQ(status, 200);
}

TEST(UrlForLog, DropsOnlyThePassword)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"http://user:secret@host/a.mpd", u"http://user@host/a.mpd"},
        {u"https://user:se:cr@et@host:8080/p?q=a:b@c", u"https://user@host:8080/p?q=a:b@c"},
        {u"http://:secret@host/", u"http://@host/"},
        {u"http://user@host/", u"http://user@host/"},
        {u"http://host/path?x=a:b@c", u"http://host/path?x=a:b@c"},
        {u"http://host", u"http://host"},
        {u"not a url", u"not a url"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UrlForLog(in), out);
}

TEST(IsHttpUrl, SchemesAcceptedAnyCase)
{
    EXPECT_TRUE(IsHttpUrl(u"http://h/"));
    EXPECT_TRUE(IsHttpUrl(u"HTTPS://h/"));
    EXPECT_FALSE(IsHttpUrl(u"file:///etc/passwd"));
    EXPECT_FALSE(IsHttpUrl(u"httpx://h/"));
    EXPECT_FALSE(IsHttpUrl(u"/relative"));
}

}  // namespace

}  // namespace HttpFetchTestLocal
