// HTTP fetching against a real server (nginx as a child process).

#include "Quillonview/ott/download/HttpFetch.h"
#include "NginxServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace HttpNginxTestLocal {

namespace {

using namespace Ott;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string FileBytes()
{
    std::string s;
    for (int i = 0; i < 70000; ++i)
        s.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    return s;
}

class HttpNginxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(QvTest::kNginx))
            GTEST_SKIP() << "nginx is not installed (scripts/deps installs nginx-light)";
        ::setenv("no_proxy", "*", 1);
        // The free port can be taken between the probe and nginx's bind: try another.
        for (int attempt = 0; attempt < 3 && !(m_server && m_server->Running()); ++attempt)
            m_server = std::make_unique<QvTest::NginxServer>();
        ASSERT_TRUE(m_server->Running()) << "nginx did not start";
        std::ofstream(m_server->Root() / "file.bin", std::ios::binary) << FileBytes();
        std::ofstream(m_server->Root() / "slow" / "file.bin", std::ios::binary) << FileBytes();
    }
    std::unique_ptr<QvTest::NginxServer> m_server;
};

TEST_F(HttpNginxTest, BodiesStatusesAndRedirects)
{
    const std::string file = FileBytes();
    struct Case {
        const char* name;
        std::string path;
        std::u16string range;
        std::int32_t status;  // 12345: left as it was
        std::string body;     // exact, or a part of the server's page when `contains`
        bool contains;
    };
    const Case cases[] = {
        {"whole", "/file.bin", u"", 200, file, false},
        {"range", "/file.bin", u"bytes=100-199", 206, file.substr(100, 100), false},
        {"range to the end", "/file.bin", u"bytes=69990-69999", 206, file.substr(69990), false},
        {"missing", "/none.bin", u"", 404, "404 Not Found", true},
        {"server error", "/broken", u"", 500, "500 Internal Server Error", true},
        {"redirect followed", "/moved", u"", 200, file, false},
        {"redirect to a local file refused", "/escape", u"", 12345, "Invalid url", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t status = 12345;
        const std::string body = Text(HttpGetFile(W(m_server->Url(c.path)), c.range, status));
        EXPECT_EQ(status, c.status);
        if (c.contains)
            EXPECT_NE(body.find(c.body), std::string::npos) << body;
        else
            EXPECT_TRUE(body == c.body) << "body of " << body.size() << " bytes";
    }
    // nginx writes a request's log line after sending the response: wait for the last one.
    const std::string lines[] = {"GET /file.bin HTTP/1.1 \"bytes=100-199\" \"GetFile\" 206",
                                 "GET /file.bin HTTP/1.1 \"-\" \"GetFile\" 200",
                                 "GET /escape HTTP/1.1 \"-\" \"GetFile\" 302"};
    std::string log;
    for (int i = 0; i < 200; ++i) {
        log = m_server->AccessLog();
        if (log.find(lines[2]) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const std::string& line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(HttpNginxTest, CancelEndsASlowBodyAndTheBodyIsNotKept)
{
    CurlHttpClient client;
    HttpCancel cancel;
    auto result = std::async(std::launch::async, [&] {
        return client.Get(W(m_server->Url("/slow/file.bin")), u"", &cancel);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    // The rest of the body at 1 KiB/s would take over a minute.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const HttpResponse r = result.get();
    EXPECT_EQ(r.error, HttpError::Cancelled);
    EXPECT_EQ(Text(r.body), "Unknown error") << "a partial body is never handed on";
}

}  // namespace

}  // namespace HttpNginxTestLocal
