// Answers a hostile network device can give, from a device of the test's own on a loopback
// address: an element with a hundred thousand attributes or namespace declarations (the runtime's
// reading of them is quadratic), an answer larger than its service needs, and one dripped a byte
// at a time so that no per-receive time-out ever fires. Each exchange ends, refused, in bounded
// time; the same answers in their sound form are read.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqeSoap.h"

#include "stdsoap2.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zqapi;

namespace ZqeHostileAnswerTest {
namespace {

const std::string kEnv = "http://www.w3.org/2003/05/soap-envelope";
const std::string kDevNs = "http://www.morvik.example/ws/v1/zqapi/ZqDevice";

// One connection at a time: reads the request's header and body, then writes the answer, a
// byte every `dripMs` when that is set (until the client goes or `dripFor` has passed).
class HostileDevice {
public:
    HostileDevice(std::string answer, int dripMs = 0, std::chrono::seconds dripFor = std::chrono::seconds(40))
        : m_answer(std::move(answer)), m_dripMs(dripMs), m_dripFor(dripFor)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.77.0.91", &a.sin_addr);
        const int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 4) != 0) return;
        socklen_t length = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HostileDevice()
    {
        m_stop.store(true);
        shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        close(m_listen);
    }
    std::string Endpoint() const { return "http://127.77.0.91:" + std::to_string(m_port); }
    bool Started() const { return m_port > 0; }

private:
    void Serve()
    {
        while (!m_stop.load()) {
            const int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            timeval tv{0, 200000};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ReadRequest(c);
            const std::string http = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                                     "Content-Length: " + std::to_string(m_answer.size()) + "\r\nConnection: close\r\n\r\n";
            Write(c, http);
            if (m_dripMs == 0) {
                Write(c, m_answer);
            } else {
                const auto end = std::chrono::steady_clock::now() + m_dripFor;
                for (std::size_t i = 0; i < m_answer.size() && !m_stop.load() && std::chrono::steady_clock::now() < end;
                     ++i) {
                    if (send(c, m_answer.data() + i, 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_dripMs));
                }
            }
            close(c);
        }
    }
    static void ReadRequest(int c)
    {
        std::string got;
        char buffer[4096];
        std::size_t need = std::string::npos;
        while (got.size() < need) {
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                const std::size_t at = got.find("Content-Length: ");
                need = end + 4 + (at != std::string::npos && at < end ? std::stoul(got.substr(at + 16)) : 0);
            }
        }
    }
    static void Write(int c, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    std::string m_answer;
    int m_dripMs;
    std::chrono::seconds m_dripFor;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// `count` attributes a0, a1, ... each written as `before` name `after` (" a0=\"\"", " a0", ...).
std::string Attributes(int count, const std::string& before, const std::string& after)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += before + "a" + std::to_string(i) + after;
    return out;
}

// A GetDisplayName answer: `attributes` as they stand on the response element, `declarations`
// more namespace declarations on the envelope, and the name.
std::string DisplayNameAnswerWith(const std::string& attributes, int declarations, const std::string& name = "Hostile")
{
    std::string envelope = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + kEnv +
                           "\" xmlns:ZqDev=\"" + kDevNs + "\"";
    for (int i = 0; i < declarations; ++i) envelope += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
    envelope += "><SOAP-ENV:Body><ZqDev:GetDisplayNameResponse" + attributes;
    return envelope + "><ZqapiResult>0</ZqapiResult><Name>" + name +
           "</Name></ZqDev:GetDisplayNameResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// `attributes` of the form a0="" on the response element.
std::string DisplayNameAnswer(int attributes, int declarations, const std::string& name = "Hostile")
{
    return DisplayNameAnswerWith(Attributes(attributes, " ", "=\"\""), declarations, name);
}

using Clock = std::chrono::steady_clock;

// One GetDisplayName exchange with a device that gives `answer`, read strictly or leniently into
// a name of `room` bytes: the status, the result (77 unless the answer set it), the name and how
// long it took.
struct Asked {
    int status = -100;
    std::uint32_t result = 77;
    std::string name;
    std::chrono::milliseconds took{0};
};
Asked AskDisplayName(const std::string& answer, bool strict, std::size_t room)
{
    Asked out;
    HostileDevice device(answer);
    EXPECT_TRUE(device.Started());
    ZqeSoapLimits limits;
    limits.m_Strict = strict;
    ZqDeviceRpc dev(limits);
    dev.SetEndpoint(device.Endpoint());
    std::vector<char> name(room, '\0');
    const auto start = Clock::now();
    out.status = dev.GetDisplayName(1, out.result, name.data(), static_cast<int>(name.size()));
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    out.name = name.data();
    return out;
}

TEST(ZqeHostileAnswers, ElementsWithTooManyAttributesAreRefusedBeforeTheyAreRead)
{
    struct Case {
        const char* what;
        int attributes, declarations;
        bool read;
    };
    const Case cases[] = {
        {"sound", 0, 0, true},
        {"as many attributes as allowed", 32, 0, true},
        {"one attribute more", 33, 0, false},
        {"a hundred thousand attributes", 100000, 0, false},
        {"a hundred thousand namespace declarations", 0, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileDevice device(DisplayNameAnswer(c.attributes, c.declarations));
        ASSERT_TRUE(device.Started());
        ZqDeviceRpc dev;
        dev.SetEndpoint(device.Endpoint());
        std::uint32_t result = 77;
        char name[16] = {};
        const auto start = Clock::now();
        const int status = dev.GetDisplayName(1, result, name, sizeof name);
        if (c.read) {
            EXPECT_EQ(status, 0);
            EXPECT_STREQ(name, "Hostile");
        } else {
            EXPECT_NE(status, 0);
            EXPECT_EQ(result, 77u);
        }
        // Read in quadratic time, a hundred thousand take half a minute or more.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

// The runtime's lenient reading takes attributes without a value and with unquoted values, and a
// quote stands for one only right after `=`: each of these forms counts all its attributes,
// whichever reading the context does, and a stray quote hides none.
TEST(ZqeHostileAnswers, EveryFormOfAttributeCounts)
{
    struct Case {
        const char* what;
        std::string attributes;
        bool read;  // by the lenient reading; the strict one is only asked to refuse
    };
    const Case cases[] = {
        {"as many without values as allowed", Attributes(32, " ", ""), true},
        {"as many unquoted as allowed", Attributes(32, " ", "=1") + " ", true},
        {"an unquoted value runs past >", " a=1>" + Attributes(32, " b", ""), false},
        {"one without a value more", Attributes(33, " ", ""), false},
        {"one unquoted more", Attributes(16, " ", "=1") + Attributes(17, " b", ""), false},
        {"a hundred thousand without values", Attributes(100000, " ", ""), false},
        {"a hundred and thirty thousand without values", Attributes(130000, " ", ""), false},
        {"a hundred thousand unquoted", Attributes(100000, " ", "=1"), false},
        {"a hundred thousand behind a stray quote", " b=x'" + Attributes(100000, " ", "=\"\"") + " c=y'", false},
        {"a hundred thousand without blanks between", " " + Attributes(100000, "", "=\"1\""), false},
        {"eighty thousand with blanks around =", Attributes(80000, " ", " = \"\""), false},
        // The runtime takes every byte up to 0x20 for white space.
        {"as many between control characters as allowed", Attributes(32, "\x01", ""), true},
        {"a hundred thousand between control characters", Attributes(100000, "\x01", ""), false},
        {"a hundred thousand between vertical tabs", Attributes(100000, "\x0b", "=1"), false},
    };
    for (const bool strict : {false, true}) {
        for (const Case& c : cases) {
            if (strict && c.read) continue;
            SCOPED_TRACE(std::string(c.what) + (strict ? ", strict" : ", lenient"));
            const std::string answer = DisplayNameAnswerWith(c.attributes, 0);
            ASSERT_LT(answer.size(), ZqeMaxMessage(ZqeService::Device));
            const Asked a = AskDisplayName(answer, strict, 16);
            std::printf("%-48s %-8s %6lld ms, status %d\n", c.what, strict ? "strict" : "lenient",
                        static_cast<long long>(a.took.count()), a.status);
            if (c.read) {
                EXPECT_EQ(a.status, 0);
                EXPECT_EQ(a.name, "Hostile");
            } else {
                // Cut short as if the device had closed the connection.
                EXPECT_EQ(a.status, SOAP_EOF);
                EXPECT_EQ(a.result, 77u);
            }
            // Read, a hundred thousand of any form take a quarter of a minute or more.
            EXPECT_LT(a.took, std::chrono::seconds(10));
        }
    }
}

// A GetDisplayName answer whose name is `text` as it stands in the message (markup included).
std::string DisplayNameAnswerText(const std::string& text)
{
    return DisplayNameAnswerWith("", 0, text);
}

// " w0 w1 ... w(count-1)": words that would count as attribute names inside a tag.
std::string Words(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += " w" + std::to_string(i);
    return out;
}

// Comments, CDATA sections, processing instructions and declarations end where the runtime ends
// them: a `>` or `<` inside one starts no tag, so the words behind it count for nothing and the
// answer reads, whichever reading the context does. Where the runtime ends one sooner than the
// markup's own terminator (at the first `--` of a comment, the first `?` of an instruction), what
// follows is a tag to it and its attributes count.
TEST(ZqeHostileAnswers, MarkupThatIsNoTagHidesNoAttributesAndCountsNone)
{
    const std::string words = Words(40);
    struct Case {
        const char* what;
        std::string name;        // the Name element's content as sent
        const char* read;        // the name read, null for a refused answer
    };
    const std::string cdata = " 1 > 0 <" + words + " ]] > ] ]>";
    const std::string readCdata = "Hos" + cdata + "tile";
    const std::string readBrackets = "Hos 1 > 0 <" + words + " ]tile";
    const Case cases[] = {
        {"a comment", "Hos<!-- 1 > 0 <" + words + " -->tile", "Hostile"},
        {"a comment ended by --->", "Hos<!-- 1 > 0 <" + words + " --->tile", "Hostile"},
        {"a CDATA section", "Hos<![CDATA[" + cdata + "]]>tile", readCdata.c_str()},
        {"a CDATA section ended by ]]]>", "Hos<![CDATA[ 1 > 0 <" + words + " ]]]>tile", readBrackets.c_str()},
        {"a processing instruction", "Hos<?note 1 > 0 <" + words + " ?>tile", "Hostile"},
        {"a declaration holding a tag", "Hos<!NOTE <x" + words + "> >tile", "Hostile"},
        {"a comment after white space", "Hos<\t!-- 1 > 0 <" + words + " -->tile", "Hostile"},
        {"a comment the runtime ends at its first --", "Hos<!-- -- > <x" + words + "> -->tile", nullptr},
        {"an instruction the runtime ends at its first ?", "Hos<?note ? > <x" + words + "> ?>tile", nullptr},
        {"a hundred thousand behind a comment's first --",
         "Hos<!-- -- > <x" + Attributes(100000, " ", "") + "> -->tile", nullptr},
    };
    for (const bool strict : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (strict ? ", strict" : ", lenient"));
            const Asked a = AskDisplayName(DisplayNameAnswerText(c.name), strict, 512);
            if (c.read != nullptr) {
                EXPECT_EQ(a.status, 0);
                EXPECT_EQ(a.result, 0u);
                EXPECT_EQ(a.name, c.read);
            } else {
                EXPECT_EQ(a.status, SOAP_EOF) << "cut short as if the device had closed the connection";
                EXPECT_EQ(a.result, 77u);
            }
            EXPECT_LT(a.took, std::chrono::seconds(10));
        }
    }
}

TEST(ZqeHostileAnswers, AnAnswerLargerThanItsServiceNeedsIsRefused)
{
    EXPECT_EQ(ZqeMaxMessage(ZqeService::Device), 1u << 20);
    EXPECT_EQ(ZqeMaxMessage(ZqeService::OutpChannel), 64u << 10);
    EXPECT_EQ(ZqeMaxMessage(ZqeService::Debug), 16u << 20);
    // A display name of 2 MiB: over the device service's 1 MiB, under the old 16 MiB.
    const std::string large(2u << 20, 'n');
    {
        HostileDevice device(DisplayNameAnswer(0, 0, large));
        ASSERT_TRUE(device.Started());
        ZqDeviceRpc dev;
        dev.SetEndpoint(device.Endpoint());
        std::uint32_t result = 77;
        char name[16] = {};
        EXPECT_NE(dev.GetDisplayName(1, result, name, sizeof name), 0);
        EXPECT_EQ(result, 77u);
    }
    // A context given its own bound reads what fits in it (a name too long for the caller's room).
    {
        HostileDevice device(DisplayNameAnswer(0, 0, large));
        ZqeSoapLimits wide;
        wide.m_MaxMessage = 4u << 20;
        ZqDeviceRpc dev(wide);
        dev.SetEndpoint(device.Endpoint());
        std::uint32_t result = 77;
        char name[16] = {};
        EXPECT_EQ(dev.GetDisplayName(1, result, name, sizeof name), 0);
        EXPECT_EQ(result, ZQAPI_E_BUF_TOO_SMALL);
    }
}

TEST(ZqeHostileAnswers, ADrippedAnswerEndsAtTheExchangesDeadline)
{
    // A byte every 300 ms: the 1 s receive time-out never fires, the 2 s deadline does.
    HostileDevice device(DisplayNameAnswer(0, 0), 300, std::chrono::seconds(40));
    ASSERT_TRUE(device.Started());
    ZqeSoapLimits limits;
    limits.m_TimeoutS = 1;
    limits.m_DeadlineMs = 2000;
    ZqDeviceRpc dev(limits);
    dev.SetEndpoint(device.Endpoint());
    std::uint32_t result = 77;
    char name[16] = {};
    const auto start = Clock::now();
    EXPECT_NE(dev.GetDisplayName(1, result, name, sizeof name), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(15)) << "the deadline was not kept";
    EXPECT_EQ(result, 77u);
}

TEST(ZqeHostileAnswers, EachMessageHasADeadlineOfItsOwn)
{
    // One context, two exchanges further apart than the deadline: each is read.
    HostileDevice device(DisplayNameAnswer(0, 0));
    ASSERT_TRUE(device.Started());
    ZqeSoapLimits limits;
    limits.m_DeadlineMs = 500;
    ZqDeviceRpc dev(limits);
    dev.SetEndpoint(device.Endpoint());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::uint32_t result = 77;
        char name[16] = {};
        EXPECT_EQ(dev.GetDisplayName(1, result, name, sizeof name), 0);
        EXPECT_STREQ(name, "Hostile");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
}

}  // namespace
}  // namespace ZqeHostileAnswerTest
