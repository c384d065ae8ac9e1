// The binding on the wire, against the Python fake written from the message tables: what a
// request looks like, how answers of every shape are read, and the values' text forms.

#include "FakeZqeDevice.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqManufRpc.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

using namespace Zqapi;
using namespace ZqeTest;

namespace ZqeBindingTest {

// Replies default to the SOAP 1.2 envelope. The 1.1 name serves the one lenient-reading case that
// expects such an envelope to be refused with status 39.
const std::string kEnv12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kEnv11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kInpNs = "http://www.morvik.example/ws/v1/zqapi/ZqInpChannel";

// The tags in body are written with the prefix ZqInp, and ns decides what that prefix means.
// Passing another ns therefore changes the namespace of an answer without touching its text, which
// is how the version and output-namespace cases are made. The arguments are pasted in unescaped,
// so they must already be well-formed XML. A header, if given, stands before the Body, where SOAP
// requires it.
std::string Envelope(const std::string& body, const std::string& env = kEnv12, const std::string& ns = kInpNs,
                     const std::string& header = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + env +
           "\" xmlns:ZqInp=\"" + ns + "\">" + header + "<SOAP-ENV:Body>" + body +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Builds a plan entry that dictates the whole HTTP answer: status, content type and body. JsonText
// supplies the quotes around both strings, so they must not be added here. Use this form when the
// envelope itself is under test, and Fields when only the members of a normal answer matter.
std::string Raw(const std::string& body, int status = 200, const std::string& ctype = "application/soap+xml")
{
    return "{\"status\": " + std::to_string(status) + ", \"ctype\": " + JsonText(ctype) + ", \"body\": " +
           JsonText(body) + "}";
}

// The code is inserted as a qualified name, so its prefix must be one that Envelope declares, such
// as SOAP-ENV. The reason text "no" is compared literally by AFaultStaysReadableUntilTheNextCall.
// The HTTP status is not part of this text: callers add it through Raw, and use both 500 and 200.
std::string Fault(const std::string& code)
{
    return Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>" + code +
                    "</SOAP-ENV:Value></SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">no"
                    "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>");
}

// Builds a plan entry that gives the members of the answer and leaves the envelope to the fake.
// The result code travels under a key of its own, so Fields("") still yields a readable answer:
// GetIpPars returns 0 on it.
std::string Fields(const std::string& fields, const std::string& result = "0")
{
    return "{\"fields\": " + JsonText(fields) + ", \"result\": " + JsonText(result) + "}";
}

// GoogleTest builds a new fixture object for each test, so m_inp and its context start fresh, and
// no fault or flag left by one test reaches the next. The fake process is the shared part, which
// is why SetUp has to clear its plan and log.
class ZqeBinding : public ::testing::Test {
protected:
    // One fake for the suite; each test starts with an empty plan and log.
    static void SetUpTestSuite() { s_fake = new FakeZqeDevice(); }
    static void TearDownTestSuite()
    {
        delete s_fake;
        s_fake = nullptr;
    }
    void SetUp() override
    {
        m_fake = s_fake;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without a running fake
        // the tests stop here with this message instead of failing one by one on connection
        // errors.
        ASSERT_TRUE(m_fake->Started()) << "the fake device did not start (python3 needed)";
        m_fake->SetPlan("{}");
        m_fake->ClearLog();
        m_inp.SetEndpoint(m_fake->Endpoint());
    }
    static FakeZqeDevice* s_fake;
    FakeZqeDevice* m_fake = nullptr;
    // Built with the default limits, this is the lenient reader. Tests that need the strict one
    // construct a second proxy with m_Strict set and compare the two.
    ZqInpChannelRpc m_inp;
};

FakeZqeDevice* ZqeBinding::s_fake = nullptr;

// ---- Requests ----

TEST_F(ZqeBinding, EveryServiceWritesItsTableAndNothingElse)
{
    ZqDeviceRpc dev;
    ZqDebugRpc dbg;
    ZqOutpChannelRpc outp;
    ZqManufRpc manuf;
    // The services share the base ZqRpcProxy, so one loop can point them at the fake. A proxy left
    // out of this list would have no endpoint and its call would fail.
    for (ZqRpcProxy* p : std::vector<ZqRpcProxy*>{&dev, &dbg, &outp, &manuf}) p->SetEndpoint(m_fake->Endpoint());
    std::uint32_t result = 1, id = 0, value = 0;
    int flags = 0, latched = 0;
    // Pairs the operation name as the fake logs it with a call that makes it. The lambdas capture
    // the outputs by reference and share them, so the loop has to reset result before each call.
    // The order matters too: the check after the loop picks the second log entry as the input
    // channel's GetFlags.
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"ZqDev:Attach", [&] { return dev.Attach(result, id); }},
        {"ZqInp:GetFlags", [&] { return m_inp.GetFlags(2, result, flags, latched); }},
        {"ZqOutp:GetFlags", [&] { return outp.GetFlags(2, result, flags, latched); }},
        {"ZqDbg:ReadRegister", [&] { return dbg.ReadRegister(0, 0x40, result, value); }},
        {"ZqManuf:Attach", [&] { return manuf.Attach(0x1401A8C0, result, id); }},
    };
    for (const auto& [op, call] : calls) {
        SCOPED_TRACE(op);
        // Starting from 1 makes the later comparison with 0 meaningful: a call that returned
        // success without storing the result would be caught, even though the previous pass had
        // left a 0 behind.
        result = 1;
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(result, 0u);
        const std::string line = m_fake->LastRequest();
        EXPECT_NE(line.find("\"op\": \"" + op + "\""), std::string::npos) << line;
        // The fake compares the request with its own message tables and logs what it objects to,
        // so an empty list is the main verdict here. The other searches cover the HTTP side and
        // the absence of a SOAP header.
        EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
        EXPECT_NE(line.find("\"content_type\": \"application/soap+xml; charset=utf-8\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"content_length_ok\": true"), std::string::npos) << line;
        EXPECT_NE(line.find("\"header\": false"), std::string::npos) << line;
    }
    EXPECT_NE(m_fake->Log()[1].find(Child("ChannelId", "2")), std::string::npos);
}

// The SOAP action is the caller's: none when it passes null (the proxies do), else its text as
// it stands, in the media type as SOAP 1.2 carries it.
TEST_F(ZqeBinding, TheActionIsTheCallersOwn)
{
    // The generated call is used directly because the proxies pass null for the action. Working
    // below the proxy, the test itself has to bracket the call with ZqeBeginExchange before it and
    // ZqeReleaseAnswer after it on the same context.
    soap* context = m_inp.Context();
    const std::string endpoint = m_fake->Endpoint();
    for (const char* action : {static_cast<const char*>(nullptr), "urn:zqe:GetFlags"}) {
        SCOPED_TRACE(action != nullptr ? action : "null");
        ZqeBeginExchange(context);
        ZqInp__GetFlagsResponse response;
        ASSERT_EQ(soap_call_ZqInp__GetFlags(context, endpoint.c_str(), action, 2, response), SOAP_OK);
        const std::string line = m_fake->LastRequest();
        // The log line is JSON, so quotation marks inside the content type appear there with a
        // backslash in front. For the action urn:zqe:GetFlags the logged text ends in
        // action=\"urn:zqe:GetFlags\", backslashes included, and the literal here spells exactly
        // that.
        const std::string type = action != nullptr ? "application/soap+xml; charset=utf-8; action=\\\"" +
                                                         std::string(action) + "\\\""
                                                   : "application/soap+xml; charset=utf-8";
        EXPECT_NE(line.find("\"content_type\": \"" + type + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(Child("ChannelId", "2")), std::string::npos) << line;
        ZqeReleaseAnswer(context);
    }
}

TEST_F(ZqeBinding, AHeaderFromTheDeviceIsNeverSentBack)
{
    const std::string header =
        "<SOAP-ENV:Header><Trace xmlns=\"urn:x\">1</Trace></SOAP-ENV:Header>";
    // One planned reply serves both calls, since the last entry repeats. The first call receives
    // the header; the second request is the one that could carry it back, so the check looks at
    // log[1]. A gSOAP context keeps a header pointer that it also writes from, which is why
    // reading one can affect the next request.
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags",
                           {Raw(Envelope("<ZqInp:GetFlagsResponse><ZqapiResult>0</ZqapiResult><Flags>5</Flags>"
                                         "<Latched>1</Latched></ZqInp:GetFlagsResponse>",
                                         kEnv12, kInpNs, header))}));
    std::uint32_t result = 1;
    int flags = 0, latched = 0;
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 0);
    EXPECT_EQ(flags, 5);
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 0);
    const auto log = m_fake->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("\"header\": false"), std::string::npos) << log[1];
}

// ---- Reading answers ----

struct ReadCase {
    const char* name;
    std::string reply;  // one plan entry for ZqInp:GetFlags
    // The expected return value of the call. Where it is not 0, flags and latched are -1 in the
    // table, the value the loop puts in beforehand, meaning that the outputs were not touched.
    int status;
    int flags;
    int latched;
};

TEST_F(ZqeBinding, AnswersAreReadLeniently)
{
    const std::string resp = "ZqInp:GetFlagsResponse";
    // Wraps the given members in the right response element, so that these cases differ only in
    // the members. Cases about what surrounds the response build their envelope by hand.
    auto body = [&](const std::string& fields) {
        return Raw(Envelope("<" + resp + ">" + fields + "</" + resp + ">"));
    };
    // Members are matched by having no prefix: ZqInp:Flags is passed over and reads as 0, while an
    // unprefixed Flags under a default namespace is taken. Trailing text fails an integer, so 12x
    // gives 4. ZqapiResult may be empty but not absent. In the service namespace v2 may stand in
    // place of v1, but another service's name gives 3. After the response a known element is
    // tolerated and an unknown one is not. Faults map to their own status at HTTP 500 and, as two
    // rows show, at 200.
    const std::vector<ReadCase> cases = {
        {"in order", body("<ZqapiResult>0</ZqapiResult><Flags>5</Flags><Latched>1</Latched>"), 0, 5, 1},
        {"any order", body("<Latched>1</Latched><Flags>5</Flags><ZqapiResult>0</ZqapiResult>"), 0, 5, 1},
        {"first occurrence kept", body("<ZqapiResult>0</ZqapiResult><Flags>5</Flags><Flags>9</Flags><Latched>1</Latched>"),
         0, 5, 1},
        {"unknown skipped", body("<ZqapiResult>0</ZqapiResult><Extra><a>1</a></Extra><Flags>5</Flags><Latched>1</Latched>"),
         0, 5, 1},
        // The runtime takes a prefixed child for no unqualified member (see the schema).
        {"prefixed member skipped", body("<ZqapiResult>0</ZqapiResult><ZqInp:Flags>5</ZqInp:Flags><Latched>1</Latched>"),
         0, 0, 1},
        {"default namespace member", body("<ZqapiResult>0</ZqapiResult><Flags xmlns=\"urn:x\">5</Flags><Latched>1</Latched>"),
         0, 5, 1},
        {"missing field is 0", body("<ZqapiResult>0</ZqapiResult><Latched>1</Latched>"), 0, 0, 1},
        {"empty element is 0", body("<ZqapiResult>0</ZqapiResult><Flags/><Latched>1</Latched>"), 0, 0, 1},
        {"element without text is 0", body("<ZqapiResult></ZqapiResult><Flags></Flags><Latched>1</Latched>"), 0, 0, 1},
        {"nil element is 0",
         body("<ZqapiResult>0</ZqapiResult><Flags xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>"
              "<Latched>1</Latched>"),
         0, 0, 1},
        {"unknown element after the response",
         Raw(Envelope("<" + resp + "><ZqapiResult>0</ZqapiResult><Flags>5</Flags><Latched>1</Latched></" + resp +
                      "><Unknown>1</Unknown>")),
         3, -1, -1},
        {"12x", body("<ZqapiResult>12x</ZqapiResult><Flags>5</Flags><Latched>1</Latched>"), 4, -1, -1},
        {"no ZqapiResult", body("<Flags>5</Flags><Latched>1</Latched>"), ZQE_SOAP_OCCURS, -1, -1},
        {"other version segment",
         Raw(Envelope("<" + resp + "><ZqapiResult>0</ZqapiResult><Flags>5</Flags><Latched>1</Latched></" + resp + ">",
                      kEnv12, "http://www.morvik.example/ws/v2/zqapi/ZqInpChannel")),
         0, 5, 1},
        {"output namespace", Raw(Envelope("<" + resp + "><ZqapiResult>0</ZqapiResult></" + resp + ">", kEnv12,
                                          "http://www.morvik.example/ws/v1/zqapi/ZqOutpChannel")),
         3, -1, -1},
        {"fault Receiver", Raw(Fault("SOAP-ENV:Receiver"), 500), 2, -1, -1},
        {"fault Sender", Raw(Fault("SOAP-ENV:Sender"), 500), 1, -1, -1},
        {"fault other", Raw(Fault("SOAP-ENV:Other"), 500), 12, -1, -1},
        {"fault MustUnderstand", Raw(Fault("SOAP-ENV:MustUnderstand"), 500), 8, -1, -1},
        {"fault VersionMismatch", Raw(Fault("SOAP-ENV:VersionMismatch"), 500), 39, -1, -1},
        {"fault MustUnderstand, HTTP 200", Raw(Fault("SOAP-ENV:MustUnderstand")), 8, -1, -1},
        {"fault VersionMismatch, HTTP 200", Raw(Fault("SOAP-ENV:VersionMismatch")), 39, -1, -1},
        {"known element after the response",
         Raw(Envelope("<" + resp + "><ZqapiResult>0</ZqapiResult><Flags>5</Flags><Latched>1</Latched></" + resp +
                      "><ZqInp:ResetResponse><ZqapiResult>0</ZqapiResult></ZqInp:ResetResponse>")),
         0, 5, 1},
        {"SOAP 1.1", Raw(Envelope("<" + resp + "><ZqapiResult>0</ZqapiResult></" + resp + ">", kEnv11)), 39, -1, -1},
        {"HTML page", Raw("<html><body>Busy</body></html>", 200, "text/html"), 29, -1, -1},
        {"HTTP 404", Raw("", 404, "text/plain"), 404, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {c.reply}));
        // The start values separate "set to 0" from "left alone". In the case "missing field is 0"
        // flags goes from -1 to 0, so an absent member is written as 0. In the case "12x" both
        // stay -1 and result stays 77.
        std::uint32_t result = 77;
        int flags = -1, latched = -1;
        EXPECT_EQ(m_inp.GetFlags(2, result, flags, latched), c.status);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(latched, c.latched);
        // The answers that read successfully all carry a result of 0 or an empty one, so 0 is
        // expected there. On failure not even the result may change, although in some cases it
        // stood in the reply and was readable.
        EXPECT_EQ(result, c.status == 0 ? 0u : 77u);
    }
}

// A fault written with another prefix for the envelope namespace (bound on the envelope, or on
// the fault's own elements): its code is the qualified name, whatever the prefix.
TEST_F(ZqeBinding, AFaultCodeIsMatchedByItsNamespace)
{
    // Writes a fault envelope in which p is the envelope prefix throughout. The text in extra
    // lands inside the Fault start tag, so a namespace declared there is in scope for the code's
    // value but not for the Envelope or Body. That lets a case bind or rebind a prefix just where
    // the code is read.
    auto fault = [](const std::string& p, const std::string& code, const std::string& extra = "") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + ":Envelope xmlns:" + p + "=\"" + kEnv12 + "\"><" + p +
               ":Body><" + p + ":Fault" + extra + "><" + p + ":Code><" + p + ":Value>" + code + "</" + p + ":Value></" + p +
               ":Code><" + p + ":Reason><" + p + ":Text xml:lang=\"en\">no</" + p + ":Text></" + p + ":Reason></" + p +
               ":Fault></" + p + ":Body></" + p + ":Envelope>";
    };
    struct Case {
        std::string what, reply;
        int status;
    };
    // The prefix in the code has to be resolved, not compared as text. f:Receiver gives 2 when f
    // is bound to the envelope namespace and 12 when it is bound to urn:other; SOAP-ENV:Receiver
    // gives 12 as well once that prefix is rebound on the fault. An unbound or absent prefix also
    // ends in the general status 12. Server, the SOAP 1.1 name, is accepted as Receiver.
    const Case cases[] = {
        {"E:Receiver", fault("E", "E:Receiver"), 2},
        {"env:Sender", fault("env", "env:Sender"), 1},
        {"soap:MustUnderstand", fault("soap", "soap:MustUnderstand"), 8},
        {"soap:VersionMismatch", fault("soap", "soap:VersionMismatch"), 39},
        {"env:Server", fault("env", "env:Server"), 2},
        {"env:Other", fault("env", "env:Other"), 12},
        {"a prefix of its own on the fault", fault("env", "f:Receiver", " xmlns:f=\"" + kEnv12 + "\""), 2},
        {"a prefix of another namespace", fault("env", "f:Receiver", " xmlns:f=\"urn:other\""), 12},
        {"an unbound prefix", fault("env", "g:Receiver"), 12},
        {"no prefix", fault("env", "Receiver"), 12},
        {"SOAP-ENV bound elsewhere",
         fault("env", "SOAP-ENV:Receiver", " xmlns:SOAP-ENV=\"urn:other\""), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Raw(c.reply, 500)}));
        std::uint32_t result = 77;
        int flags = -1, latched = -1;
        EXPECT_EQ(m_inp.GetFlags(2, result, flags, latched), c.status);
        EXPECT_EQ(result, 77u);
        EXPECT_EQ(flags, -1);
    }
}

// A fault's code and text stay in the context after the call, until the next one.
TEST_F(ZqeBinding, AFaultStaysReadableUntilTheNextCall)
{
    // Two replies, used in order: the first call meets the fault and returns 8, the second gets a
    // normal answer and returns 0.
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Raw(Fault("SOAP-ENV:MustUnderstand"), 500),
                                               Fields("<Flags>5</Flags><Latched>1</Latched>")}));
    std::uint32_t result = 0;
    int flags = 0, latched = 0;
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 8);
    soap* ctx = m_inp.Context();
    // These are ASSERTs because each following line dereferences the pointer checked before it; a
    // plain EXPECT would go on into a null pointer.
    ASSERT_NE(ctx->fault, nullptr);
    ASSERT_NE(ctx->fault->SOAP_ENV__Code, nullptr);
    ASSERT_NE(ctx->fault->SOAP_ENV__Code->SOAP_ENV__Value, nullptr);
    EXPECT_STREQ(ctx->fault->SOAP_ENV__Code->SOAP_ENV__Value, "SOAP-ENV:MustUnderstand");
    EXPECT_STREQ(soap_fault_string(ctx), "no");
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 0);
    // The record is read through ctx again instead of through a kept pointer. After the second
    // call the context no longer offers the fault, so code that wants its text has to copy it
    // before calling again.
    EXPECT_EQ(ctx->fault, nullptr);
    EXPECT_EQ(flags, 5);
}

TEST_F(ZqeBinding, AStrictContextDemandsEveryField)
{
    ZqeSoapLimits strict;
    strict.m_Strict = true;
    ZqInpChannelRpc inp(strict);
    inp.SetEndpoint(m_fake->Endpoint());
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Fields("<Latched>1</Latched>")}));
    std::uint32_t result = 0;
    int flags = 0, latched = 0;
    // Flags is absent here. The lenient context reads the same omission as 0 and succeeds, while
    // the strict one reports it and returns 44.
    EXPECT_EQ(inp.GetFlags(2, result, flags, latched), 44);
    // An absent optional record is fine even there.
    m_fake->SetPlan(PlanOf("ZqInp:GetIpPars", {Fields("")}));
    ZqIpPars pars;
    // The port acts as a marker. With no record in the answer the call succeeds and leaves the
    // caller's structure as it was, so 1234 must survive; a cleared structure would show 0.
    pars.m_Port = 1234;
    EXPECT_EQ(inp.GetIpPars(2, result, pars), 0);
    EXPECT_EQ(pars.m_Port, 1234);
}

// What lenient reading passes over, strict reading refuses; an element that must be understood
// fails in either, unless it is addressed to another node.
TEST_F(ZqeBinding, StrictReadingRefusesWhatLenientReadingSkips)
{
    // Only the context differs between the two readers: the same replies go to strict and to
    // m_inp, so any difference in status comes from m_Strict.
    ZqeSoapLimits strictLimits;
    strictLimits.m_Strict = true;
    ZqInpChannelRpc strict(strictLimits);
    strict.SetEndpoint(m_fake->Endpoint());
    const std::string both = "<Flags>5</Flags><Latched>1</Latched>";
    struct Case {
        const char* what;
        std::string fields;
        int lenient, strict;
    };
    // An element marked mustUnderstand gives 8 in both readings, wherever it stands among the
    // members and whether the mark is "true" or "1". When its role names another node the mark
    // does not count, and it is treated like an ordinary unknown member: skipped leniently,
    // refused with 3 strictly. An unknown element of the envelope namespace gives 3 in both.
    const Case cases[] = {
        {"a member twice", "<Flags>5</Flags><Flags>9</Flags><Latched>1</Latched>", 0, 3},
        {"an unknown member", both + "<Extra><a>1</a></Extra>", 0, 3},
        {"must be understood (true)", both + "<Extra SOAP-ENV:mustUnderstand=\"true\">1</Extra>", 8, 8},
        {"must be understood (1)", "<Extra SOAP-ENV:mustUnderstand=\"1\"/>" + both, 8, 8},
        {"must be understood, for another node",
         both + "<Extra SOAP-ENV:mustUnderstand=\"true\" SOAP-ENV:role=\"urn:elsewhere\">1</Extra>", 0, 3},
        {"an element of the envelope namespace", both + "<SOAP-ENV:Extra>1</SOAP-ENV:Extra>", 3, 3},
    };
    for (const Case& c : cases) {
        for (const bool isStrict : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (isStrict ? " strict" : " lenient"));
            m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Fields(c.fields)}));
            std::uint32_t result = 77;
            int flags = -1, latched = -1;
            const int want = isStrict ? c.strict : c.lenient;
            EXPECT_EQ((isStrict ? strict : m_inp).GetFlags(2, result, flags, latched), want);
            // For the member given twice, 5 and not 9 shows that the first occurrence is kept. On
            // failure the start values -1 and 77 must survive, even where the error lies in an
            // element that follows readable members.
            EXPECT_EQ(flags, want == 0 ? 5 : -1);
            EXPECT_EQ(result, want == 0 ? 0u : 77u);
        }
    }
}

// An HTML page in place of the envelope: status 29 with the runtime's fault record, the page's
// text as its detail.
TEST_F(ZqeBinding, AnHtmlPageIsAReceiverFaultHoldingThePage)
{
    // The HTTP status is 200, so what makes this an error is the HTML page itself, not the status
    // line.
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Raw("<html><body>Device busy</body></html>", 200, "text/html")}));
    std::uint32_t result = 77;
    int flags = -1, latched = -1;
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 29);
    soap* ctx = m_inp.Context();
    ASSERT_NE(ctx->fault, nullptr);
    // soap_faultcode returns the address of the code pointer, not the code, so both levels are
    // checked before the text is compared.
    const char** code = soap_faultcode(ctx);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(*code, nullptr);
    EXPECT_STREQ(*code, "SOAP-ENV:Receiver");
    ASSERT_NE(soap_fault_string(ctx), nullptr);
    EXPECT_STREQ(soap_fault_string(ctx), "HTTP Error");
    const char* detail = soap_fault_detail(ctx);
    ASSERT_NE(detail, nullptr);
    // A search rather than an exact comparison: the page's text has to be contained in the detail,
    // and the markup around it is not pinned down.
    EXPECT_NE(std::string(detail).find("Device busy"), std::string::npos) << detail;
}

// A body that holds neither the expected answer nor a fault: status 3, with the fault that the
// runtime records for it, code "SOAP-ENV:Sender" and a text.
TEST_F(ZqeBinding, NeitherAnswerNorFaultIsASenderFault)
{
    // ResetResponse is an element this service knows, but it is not the answer to GetFlags. After
    // a correct response the same element is tolerated; here it stands in its place, and the call
    // fails.
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Raw(Envelope("<ZqInp:ResetResponse><ZqapiResult>0</ZqapiResult>"
                                                           "</ZqInp:ResetResponse>"))}));
    std::uint32_t result = 77;
    int flags = -1, latched = -1;
    ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 3);
    EXPECT_EQ(result, 77u);
    soap* ctx = m_inp.Context();
    ASSERT_NE(ctx->fault, nullptr);
    const char** code = soap_faultcode(ctx);
    ASSERT_TRUE(code != nullptr && *code != nullptr);
    EXPECT_STREQ(*code, "SOAP-ENV:Sender");
    ASSERT_NE(soap_fault_string(ctx), nullptr);
    // The wording belongs to the runtime, so the test asks for some text and does not tie itself
    // to a particular one.
    EXPECT_STRNE(soap_fault_string(ctx), "");
}

// The answer's service namespace may carry another version in its path; the requests of the same
// context keep declaring the one they always write.
TEST_F(ZqeBinding, AnotherVersionSegmentIsReadButNeverWritten)
{
    const std::string v2 = "http://www.morvik.example/ws/v2/zqapi/ZqInpChannel";
    m_fake->SetPlan(PlanOf("ZqInp:GetFlags", {Raw(Envelope("<ZqInp:GetFlagsResponse><ZqapiResult>0</ZqapiResult>"
                                                           "<Flags>5</Flags><Latched>1</Latched></ZqInp:GetFlagsResponse>",
                                                           kEnv12, v2))}));
    // Two rounds are needed. A gSOAP namespace table can remember the name it matched by pattern
    // and use it for later output, so a v2 name picked up from the first answer could show in the
    // second request at the earliest. That is why log[1] is examined below.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        std::uint32_t result = 77;
        int flags = -1, latched = -1;
        ASSERT_EQ(m_inp.GetFlags(2, result, flags, latched), 0);
        EXPECT_EQ(flags, 5);
    }
    const auto log = m_fake->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("\"op\": \"ZqInp:GetFlags\""), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("\"errors\": []"), std::string::npos) << log[1];
}

// Texts: a null text is left out, an empty one is an empty element, the markup characters, the
// line ends and the bytes from 128 up travel as XML text and come back as the same bytes.
TEST_F(ZqeBinding, TextsTravelAsXmlText)
{
    ZqDeviceRpc dev;
    dev.SetEndpoint(m_fake->Endpoint());
    std::uint32_t result = 1;
    ASSERT_EQ(dev.SetDisplayName(1, nullptr, result), 0);
    std::string line = m_fake->LastRequest();
    // Leaving the element out must also be acceptable to the fake, hence the empty error list
    // before the check that no Name was sent. Null and "" are different requests: the next call
    // sends the element with empty content.
    EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"Name\""), std::string::npos) << line;
    ASSERT_EQ(dev.SetDisplayName(1, "", result), 0);
    line = m_fake->LastRequest();
    EXPECT_NE(line.find("[\"Name\", \"\"]"), std::string::npos) << line;
    // A carriage return that arrives as itself would reach the peer as a line feed.
    ASSERT_EQ(dev.SetDisplayName(1, "a&b<c>d\r\ne\xE9" "f", result), 0);
    line = m_fake->LastRequest();
    EXPECT_NE(line.find("\"errors\": []"), std::string::npos) << line;
    EXPECT_NE(line.find("[\"Name\", \"a&b<c>d\\r\\ne\\u00e9f\"]"), std::string::npos) << line;

    m_fake->SetPlan(PlanOf("ZqDev:GetDisplayName", {Fields("<Name>x&#xE9;&#xD;&amp;&lt;</Name>")}));
    // The old content proves that the buffer is overwritten. The references in the reply decode to
    // five bytes, x, 0xE9, carriage return, & and <, which fit the 16 with their terminator.
    char name[16] = "old";
    ASSERT_EQ(dev.GetDisplayName(1, result, name, sizeof name), 0);
    EXPECT_STREQ(name, "x\xE9\r&<");
}

// A boolean reads "true", "false", "1" or "0"; anything else is the type error.
TEST_F(ZqeBinding, BooleansReadOnlyTheirFourForms)
{
    // The number is the expected boolean, and -1 marks a text that must fail. The empty text is
    // among the failures, unlike an integer member, where an empty element reads as 0 in a lenient
    // context.
    const std::pair<const char*, int> cases[] = {{"true", 1}, {"1", 1}, {"false", 0}, {"0", 0}, {"yes", -1}, {"2", -1}, {"", -1}};
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        ZqStatistic stat;
        stat.m_StatId = 512;
        stat.m_ValueType = ZqStatistic::kBool;
        // Preset to the opposite of what is expected: for "false" and "0" the field starts as
        // true, for "true" and "1" as false. A read that left the field alone would therefore fail
        // the comparison below.
        stat.m_ValueBool = value == 0;
        m_fake->SetPlan(PlanOf("ZqInp:GetStatistics",
                               {Fields(std::string("<Statistics><item><m-ZqapiResult>0</m-ZqapiResult><m-Data><m-ValueBool>") +
                                       text + "</m-ValueBool></m-Data></item></Statistics>")}));
        std::uint32_t result = 77;
        const int status = m_inp.GetStatistics(4, 1, result, &stat);
        // Nothing is stored when one value is of the wrong type, although the item's own result
        // stood before it and was readable.
        if (value < 0) {
            EXPECT_EQ(status, 4);
            EXPECT_EQ(result, 77u);
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(stat.m_ValueBool, value == 1);
    }
}

TEST_F(ZqeBinding, SetIpParsIsAnsweredUnderItsOwnName)
{
    ZqIpPars pars;
    std::uint32_t result = 1;
    EXPECT_EQ(m_inp.SetIpPars(3, result, pars), 0);
    EXPECT_EQ(result, 0u);
    // The plan forces the name SetIpParsResponse on the input service's answer, and the call fails
    // with 3, so that service does not accept its answer under the plain name. The empty plan set
    // below returns the fake to its default answers before the output service is tried.
    m_fake->SetPlan(PlanOf("ZqInp:SetIpPars", {"{\"element\": \"SetIpParsResponse\"}"}));
    EXPECT_EQ(m_inp.SetIpPars(3, result, pars), 3);
    ZqOutpChannelRpc outp;
    outp.SetEndpoint(m_fake->Endpoint());
    m_fake->SetPlan("{}");
    EXPECT_EQ(outp.SetIpPars(3, result, pars), 0);
}

TEST_F(ZqeBinding, ARefusedConnectionLeavesTheResponseUntouched)
{
    ZqInpChannelRpc inp;
    // A port on the fake's address that nobody listens on.
    inp.SetEndpoint("http://127.77.0.250:1");
    soap* context = inp.Context();
    ZqInp__GetFlagsResponse response;
    // ZqapiResult is a pointer in the generated response, while the other two members are plain
    // integers. The comparison below is of the address, so it would also notice a call that reset
    // the pointer to null before trying to connect.
    unsigned int sentinel = 99;
    response.ZqapiResult = &sentinel;
    response.Flags = 7;
    response.Latched = 8;
    const int status = soap_call_ZqInp__GetFlags(context, "http://127.77.0.250:1", nullptr, 2, response);
    // Only failure is demanded, since the exact code is not the point here. The same condition is
    // then checked through the proxy, whose outputs must keep their values too.
    EXPECT_NE(status, 0);
    EXPECT_EQ(response.ZqapiResult, &sentinel);
    EXPECT_EQ(response.Flags, 7);
    EXPECT_EQ(response.Latched, 8);
    std::uint32_t result = 5;
    int flags = 1, latched = 1;
    EXPECT_NE(inp.GetFlags(2, result, flags, latched), 0);
    EXPECT_EQ(result, 5u);
}

TEST_F(ZqeBinding, AnUnsetEndpointNeverConnects)
{
    ZqInpChannelRpc inp;
    std::uint32_t result = 5;
    int flags = 0, latched = 0;
    // The proxy was given no endpoint, so the call fails with the connection error, and the fake's
    // log, cleared in SetUp, shows that no request arrived.
    EXPECT_EQ(inp.GetFlags(2, result, flags, latched), ZQE_SOAP_TCP_ERROR);
    EXPECT_TRUE(m_fake->Log().empty());
}

// ---- Values ----

// The device numbers its statistics itself: the 26 it knows map both ways, any other library id
// is sent as 0 and any other device id comes back as 0 (the proxies' use: ZqeProxyTest).
TEST_F(ZqeBinding, StatisticIdsInTheDevicesNumbering)
{
    // The first number of a pair is the device's id, the second the library's. The two ranges
    // overlap, so mapping in the wrong direction yields a plausible but wrong id: library id 3 is
    // sent as 2, while device id 3 comes back as 1.
    const std::int32_t table[][2] = {
        {2, 3},     {3, 1},     {4, 2},     {5, 5},     {7, 7},     {8, 8},     {256, 260}, {257, 258}, {258, 263},
        {259, 262}, {260, 259}, {261, 261}, {262, 256}, {263, 257}, {269, 269}, {270, 270}, {271, 271}, {272, 272},
        {273, 273}, {274, 274}, {275, 275}, {512, 512}, {514, 514}, {515, 515}, {516, 516}, {517, 517},
    };
    for (const auto& pair : table) {
        EXPECT_EQ(ZqeStatIdToDevice(pair[1]), pair[0]) << pair[1];
        EXPECT_EQ(ZqeStatIdFromDevice(pair[0]), pair[1]) << pair[0];
    }
    // An id can be valid on one side and unknown on the other, so the two lists differ. 4 is a
    // device id but no library id and appears only here; 1 is a library id but no device id and
    // appears only in the list below. 0 stands for "unknown" in both directions.
    for (std::int32_t unknown : {0, 4, 6, 264, 513, 785})
        EXPECT_EQ(ZqeStatIdToDevice(unknown), 0) << unknown;
    for (std::int32_t unknown : {0, 1, 6, 264, 513})
        EXPECT_EQ(ZqeStatIdFromDevice(unknown), 0) << unknown;

}

TEST_F(ZqeBinding, DoublesTravelInSeventeenDigits)
{
    ZqStatistic stats[3];
    // Seventeen significant digits are enough to restore an IEEE double exactly, hence
    // 0.10000000000000001 for 0.1. DBL_MAX is written as INF, and INF reads back as DBL_MAX below,
    // so the largest finite value stands for infinity in both directions.
    const double values[3] = {0.1, std::nan(""), DBL_MAX};
    for (int i = 0; i < 3; i++) {
        stats[i].m_StatId = 256 + i;
        stats[i].m_ValueType = ZqStatistic::kDouble;
        stats[i].m_ValueDouble = values[i];
    }
    std::uint32_t result = 1;
    ASSERT_EQ(m_inp.GetStatistics(4, 3, result, stats), 0);
    const std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find(Child("m-ValueDouble", "0.10000000000000001")), std::string::npos) << line;
    EXPECT_NE(line.find(Child("m-ValueDouble", "NaN")), std::string::npos) << line;
    EXPECT_NE(line.find(Child("m-ValueDouble", "INF")), std::string::npos) << line;
    // The other four values of each item are zero, the boolean "false".
    EXPECT_NE(line.find(Child("m-ValueBool", "false")), std::string::npos) << line;

    // Three replies, taken one by one by the three calls that follow, so the order here has to
    // match the order of the comparisons.
    m_fake->SetPlan(PlanOf("ZqInp:GetStatisticsD", {Fields("<Statistic>INF</Statistic>"),
                                                     Fields("<Statistic>-INF</Statistic>"),
                                                     Fields("<Statistic>1.5E-3</Statistic>")}));
    double d = 0;
    ASSERT_EQ(m_inp.GetStatisticsD(4, 256, 1, result, d), 0);
    EXPECT_EQ(d, DBL_MAX);
    ASSERT_EQ(m_inp.GetStatisticsD(4, 256, 1, result, d), 0);
    EXPECT_EQ(d, -DBL_MAX);
    ASSERT_EQ(m_inp.GetStatisticsD(4, 256, 1, result, d), 0);
    EXPECT_DOUBLE_EQ(d, 0.0015);
}

// xsd:long and xsd:double take the leading number and ignore what follows it; a text with no
// leading number, the empty one among them, is the type error (4) in either reading.
TEST_F(ZqeBinding, LongsAndDoublesTakeTheirLeadingNumber)
{
    ZqeSoapLimits strictLimits;
    strictLimits.m_Strict = true;
    ZqInpChannelRpc strict(strictLimits);
    strict.SetEndpoint(m_fake->Endpoint());
    const std::string nil = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"";
    struct LongCase {
        const char* element;
        // Kept apart so that the two readings could differ. In the rows here they agree; the nil
        // element, where they do not, is checked after the loop.
        int status, strictStatus;
        std::int64_t value;
    };
    // The 5000000000 row needs more than 32 bits. A number too large for 64 bits is an error and
    // is not clamped. An empty element is an error as well, while the integer Flags reads as 0
    // from one. A declared type must fit: xsd:int is accepted for the long, xsd:unsignedInt and
    // xsd:string are not, even though their text would parse.
    const LongCase longs[] = {
        {"<FreqHz>474000000</FreqHz>", 0, 0, 474000000},
        {"<FreqHz>474000000Hz</FreqHz>", 0, 0, 474000000},
        {"<FreqHz>-12 dBm</FreqHz>", 0, 0, -12},
        {"<FreqHz>+5000000000 Hz</FreqHz>", 0, 0, 5000000000},
        {"<FreqHz>Hz</FreqHz>", 4, 4, -1},
        {"<FreqHz></FreqHz>", 4, 4, -1},
        {"<FreqHz/>", 4, 4, -1},
        {"<FreqHz>99999999999999999999</FreqHz>", 4, 4, -1},
        {"<FreqHz xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"xsd:string\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">474000000</FreqHz>",
         4, 4, -1},
        {"<FreqHz xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"xsd:unsignedInt\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">7</FreqHz>",
         4, 4, -1},
        {"<FreqHz xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"xsd:int\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">7</FreqHz>",
         0, 0, 7},
    };
    for (const LongCase& c : longs) {
        for (const bool isStrict : {false, true}) {
            SCOPED_TRACE(std::string(c.element) + (isStrict ? " strict" : " lenient"));
            m_fake->SetPlan(PlanOf("ZqInp:GetTunerFrequency", {Fields(c.element)}));
            std::uint32_t result = 77;
            std::int64_t freq = -1;
            const int want = isStrict ? c.strictStatus : c.status;
            EXPECT_EQ((isStrict ? strict : m_inp).GetTunerFrequency(3, result, freq), want);
            // On failure the output keeps the -1 it started with, so the value column of failing
            // rows is not consulted. No successful row expects -1, so the two outcomes cannot be
            // confused.
            EXPECT_EQ(freq, want == 0 ? c.value : -1);
            EXPECT_EQ(result, want == 0 ? 0u : 77u);
        }
    }
    // Nil reads as 0 leniently and is refused strictly.
    m_fake->SetPlan(PlanOf("ZqInp:GetTunerFrequency", {Fields("<FreqHz" + nil + "/>")}));
    std::uint32_t result = 77;
    std::int64_t freq = -1;
    EXPECT_EQ(m_inp.GetTunerFrequency(3, result, freq), 0);
    EXPECT_EQ(freq, 0);
    // Both readers receive the same planned reply. The lenient call has just set freq to 0, and
    // the strict one returns 23 for the same nil element.
    EXPECT_EQ(strict.GetTunerFrequency(3, result, freq), 23);

    struct DoubleCase {
        const char* text;
        int status;
        double value;
    };
    // The leading number includes a complete exponent: "1e3x" reads as 1000, not as 1. White space
    // alone has no number in it and fails like the empty text. The infinities become plus or minus
    // DBL_MAX, so these rows can be compared as ordinary finite values.
    const DoubleCase doubles[] = {
        {"2.5", 0, 2.5},       {"2.5dB", 0, 2.5},     {"-1.5E-3 V", 0, -0.0015}, {"1e3x", 0, 1000.0},
        {"+7", 0, 7.0},        {".5", 0, 0.5},        {"dB", 4, -1},             {"", 4, -1},
        {"  ", 4, -1},         {"INF", 0, DBL_MAX},   {"+INF", 0, DBL_MAX},      {"-INF", 0, -DBL_MAX},
    };
    for (const DoubleCase& c : doubles) {
        for (const bool isStrict : {false, true}) {
            SCOPED_TRACE(std::string("\"") + c.text + "\"" + (isStrict ? " strict" : " lenient"));
            m_fake->SetPlan(
                PlanOf("ZqInp:GetStatisticsD", {Fields(std::string("<Statistic>") + c.text + "</Statistic>")}));
            std::uint32_t got = 77;
            double d = -1;
            EXPECT_EQ((isStrict ? strict : m_inp).GetStatisticsD(4, 256, 1, got, d), c.status);
            // Exact equality is right here: the text and the literal name the same decimal value,
            // so a correctly rounded read gives the same double, as with -1.5E-3 and -0.0015.
            EXPECT_EQ(d, c.status == 0 ? c.value : -1);
        }
    }
    // Not a row of the table, because NaN compares unequal to itself and the exact comparison
    // there would fail on a correct read.
    m_fake->SetPlan(PlanOf("ZqInp:GetStatisticsD", {Fields("<Statistic>NaN</Statistic>")}));
    double d = 0;
    EXPECT_EQ(m_inp.GetStatisticsD(4, 256, 1, result, d), 0);
    EXPECT_TRUE(std::isnan(d));
    m_fake->SetPlan(PlanOf("ZqInp:GetStatisticsD", {Fields("<Statistic/>")}));
    EXPECT_EQ(m_inp.GetStatisticsD(4, 256, 1, result, d), 4);
}

TEST_F(ZqeBinding, BooleansAreTrueOrFalse)
{
    std::uint32_t result = 0, ch = 0;
    ASSERT_EQ(m_inp.Attach(1, true, result, ch), 0);
    // The boolean travels as the word, not as 1 or 0, although the reading side accepts both
    // forms.
    EXPECT_NE(m_fake->LastRequest().find(Child("ProbeOnly", "true")), std::string::npos);
    ASSERT_EQ(m_inp.Attach(1, false, result, ch), 0);
    EXPECT_NE(m_fake->LastRequest().find(Child("ProbeOnly", "false")), std::string::npos);
}

TEST_F(ZqeBinding, FixedArraysKeepTheirLength)
{
    ZqDeviceRpc dev;
    dev.SetEndpoint(m_fake->Endpoint());
    // The address in this reply has three items instead of four, so the last byte must come out as
    // 0. Only the MAC items vary between the two replies.
    auto info = [](const std::string& mac) {
        return Fields("<ZqeDeviceInfo><m-Serial>3100000007</m-Serial><m-TypeNumber>3100</m-TypeNumber>"
                      "<m-Ip><item>127</item><item>77</item><item>0</item></m-Ip><m-Mac>" + mac +
                      "</m-Mac><m-Port>8000</m-Port></ZqeDeviceInfo>");
    };
    m_fake->SetPlan(PlanOf("ZqDev:GetDescriptor",
                           {info("<item>1</item><item>2</item><item>3</item><item>4</item>"),
                            info("<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item>"
                                 "<item>6</item><item>7</item>")}));
    // (the second reply repeats for every later request)
    std::uint32_t result = 1;
    // The reserved bytes act as markers: 0x5A * 256 + 0xA5 is 0x5AA5, so one comparison shows that
    // both bytes kept their values and their places.
    ZqeDeviceInfo d;
    d.m_Reserved[0] = 0x5A;  // the record's two spare bytes are not the descriptor's
    d.m_Reserved[1] = 0xA5;
    ASSERT_EQ(dev.GetDescriptor(result, d), 0);
    EXPECT_EQ(d.m_Reserved[0] * 256 + d.m_Reserved[1], 0x5AA5);
    // This serial is above 2^31, so it would come out negative if it passed through a signed
    // 32-bit value on the way.
    EXPECT_EQ(d.m_Serial, 3100000007);
    EXPECT_EQ(d.m_TypeNumber, 3100);
    EXPECT_EQ(d.m_Port, 8000);
    const std::uint8_t ip[4] = {127, 77, 0, 0};
    // Four items arrived for six bytes. The last two must be 0, not whatever the record held
    // before.
    const std::uint8_t mac[6] = {1, 2, 3, 4, 0, 0};
    EXPECT_EQ(std::memcmp(d.m_Ip, ip, 4), 0);
    EXPECT_EQ(std::memcmp(d.m_Mac, mac, 6), 0);
    // A surplus item is the index error, in a lenient context too; a context that ignores such
    // items skips it.
    result = 77;
    // The second reply brings seven items for six bytes. The call fails as a whole and result
    // keeps its 77, so a surplus is not cut off silently.
    EXPECT_EQ(dev.GetDescriptor(result, d), SOAP_IOB);
    EXPECT_EQ(result, 77u);
    // The flag stays on the context for later calls, so it has to come after the error case above.
    // The same reply is then accepted: six items are stored and the seventh is skipped.
    soap_set_imode(dev.Context(), SOAP_C_NOIOB);
    ASSERT_EQ(dev.GetDescriptor(result, d), 0);
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(d.m_Mac, six, 6), 0);
    EXPECT_EQ(d.m_Port, 8000);  // read after the skipped items

    // Written: exactly four items per address, each a decimal number.
    ZqIpPars pars;
    const std::uint8_t host[4] = {127, 0, 0, 1};
    std::memcpy(pars.m_Ip, host, 4);
    pars.m_Port = 40000;
    ASSERT_EQ(m_inp.SetIpPars(3, result, pars), 0);
    const std::string line = m_fake->LastRequest();
    // The fake logs nested elements as nested lists, so this text fixes the number of items, their
    // order and their decimal form together.
    EXPECT_NE(line.find("[\"m-Ip\", [[\"item\", \"127\"], [\"item\", \"0\"], [\"item\", \"0\"], [\"item\", \"1\"]]]"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(Child("m-Port", "40000")), std::string::npos) << line;
    // The two addresses are the only typed elements: SOAP-encoded arrays.
    EXPECT_NE(line.find("\"xsi_types\": [\"SOAP-ENC:Array\", \"SOAP-ENC:Array\"]"), std::string::npos) << line;
}

TEST_F(ZqeBinding, ByteBlocksAreOneBase64Text)
{
    ZqDeviceRpc dev;
    dev.SetEndpoint(m_fake->Endpoint());
    // Base64 turns each group of up to three bytes into four characters: 5 bytes make 2 groups and
    // 8 characters, and 1000000 bytes make 333334 groups and 1333336 characters. The sizes cover
    // both padded endings, the full group, no data at all and a large block.
    const std::vector<std::pair<int, int>> sizes = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {5, 8}, {1000000, 1333336}};
    for (const auto& [size, chars] : sizes) {
        SCOPED_TRACE(size);
        // One byte more than is sent keeps data.data() usable for size 0, so that case has a
        // pointer and no bytes. The extra byte must not travel; the logged byte count and checksum
        // would show it.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size) + 1);
        for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::uint32_t result = 1;
        ASSERT_EQ(dev.VpdWrite(1, "PN", data.data(), size, result), 0);
        const std::string line = m_fake->LastRequest();
        const uLong crc = crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(size));
        // The fake logs a summary of the block in place of its text, so the comparison covers
        // length, line breaks and content without a megabyte in the log. The checksum is computed
        // here over the same size bytes. The failure message below is cut to 400 characters to
        // stay readable.
        const std::string expect = "[\"VpdItem\", {\"chars\": " + std::to_string(chars) +
                                   ", \"newline\": false, \"bytes\": " + std::to_string(size) +
                                   ", \"crc32\": " + std::to_string(crc) + ", \"python\": true}]";
        EXPECT_NE(line.find(expect), std::string::npos) << line.substr(0, 400);
    }
}

TEST_F(ZqeBinding, ChannelIdsAboveTwoToTheThirtyOne)
{
    const std::uint32_t ch = 0x80000001u;
    std::uint32_t result = 1;
    int flags = 0, latched = 0;
    // The same id has two forms on the wire. GetFlags sends it unsigned as 2147483649; the
    // connection parameter calls send it as a signed 32-bit number, 2147483649 - 4294967296 =
    // -2147483647. The fake sees the difference, so a change of type in either message would show
    // here.
    ASSERT_EQ(m_inp.GetFlags(ch, result, flags, latched), 0);
    EXPECT_NE(m_fake->LastRequest().find(Child("ChannelId", "2147483649")), std::string::npos);
    ASSERT_EQ(m_inp.SetConnectionParams(ch, 100, 200, 16, result), 0);
    const std::string line = m_fake->LastRequest();
    EXPECT_NE(line.find(Child("ChannelId", "-2147483647")), std::string::npos) << line;
    EXPECT_NE(line.find(Child("MaxTxIdleTime", "100")), std::string::npos) << line;
    ZqOutpChannelRpc outp;
    outp.SetEndpoint(m_fake->Endpoint());
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(outp.GetConnectionParams(ch, result, a, b, c), 0);
    EXPECT_NE(m_fake->LastRequest().find(Child("ChannelId", "-2147483647")), std::string::npos);
}

// ---- Records, written and read by the generated serializers alone ----

// A record written as a document of its own (the context's namespaces declared on it).
template <class Record, class Write>
std::string Written(const Record& record, Write write)
{
    // The serializers run without a connection: the context writes to a string stream instead of a
    // socket. The checks in this function are EXPECTs because the ASSERT macros return without a
    // value and cannot be used in a function that returns a string.
    soap* context = ZqeNewSoap(ZqeService::InpChannel);
    std::ostringstream out;
    context->os = &out;
    context->encodingStyle = nullptr;
    // Inside an element of its own, which takes the namespace declarations.
    EXPECT_EQ(soap_begin_send(context), SOAP_OK);
    EXPECT_EQ(soap_element_begin_out(context, "Doc", 0, nullptr), SOAP_OK);
    EXPECT_EQ(write(context, record), SOAP_OK);
    EXPECT_EQ(soap_element_end_out(context, "Doc"), SOAP_OK);
    // gSOAP buffers its output, so the stream is complete only after soap_end_send; reading the
    // text earlier could cut it short.
    EXPECT_EQ(soap_end_send(context), SOAP_OK);
    ZqeFreeSoap(context);
    return out.str();
}

// Reads one record from the text; the status of the read, the record as read through check.
template <class Record, class Read, class Check>
int ReadBack(const std::string& text, Read read, Check check, ZqeService service = ZqeService::InpChannel)
{
    soap* context = ZqeNewSoap(service);
    std::istringstream in(text);
    context->is = &in;
    Record record;
    int status = soap_begin_recv(context);
    if (status == SOAP_OK) {
        read(context, record);
        // The reader's own return value is ignored; a failure stays recorded in the context. That
        // lets the callers pass short lambdas that simply stop at the first problem.
        status = context->error;
    }
    // Runs on success only, and before the context is freed, because lists and texts in the record
    // point into memory that the context manages. A check must copy out what it wants to keep.
    if (status == SOAP_OK) check(record);
    ZqeFreeSoap(context);
    return status;
}

// A list or block of the generated form: an item pointer and a count.
template <class Run>
Run RunOf(decltype(Run::__ptr) items, int count)
{
    // The run borrows the items: the caller's array has to outlive it, and nothing here frees it.
    // A null pointer and a count of 0 with a valid pointer are kept apart, since the serializers
    // treat them differently.
    Run run;
    run.__ptr = items;
    run.__size = count;
    return run;
}

// Begins with a space so that it can be pasted straight after an element name. The hand-written
// documents below have no envelope to declare these prefixes, and without the declarations an
// xsi:type in them could not be resolved.
const std::string kNs = " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" xmlns:xsi="
                        "\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                        " xmlns:Zqapi=\"http://www.morvik.example/ws/v1/zqapi\"";

TEST(ZqeRecords, FixedArraysAreSoapEncodedAndListsAreNot)
{
    Zqapi__ZqTsIpPars pars{};
    const std::uint8_t ip[4] = {239, 1, 2, 3};
    std::memcpy(pars.m_Ip, ip, 4);
    pars.m_Port = 5000;
    pars.m_MulticastTtl = -1;
    const std::string ipText = Written(pars, [](soap* c, const Zqapi__ZqTsIpPars& r) {
        return soap_out_Zqapi__ZqTsIpPars(c, "TsIpPars", -1, &r, "");
    });
    // The fixed array carries its SOAP-encoded type, the item type and the size, and then exactly
    // four items. The port is part of the search, so the order of the two members is fixed as
    // well.
    EXPECT_NE(ipText.find("<m-Ip xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:itemType=\"xsd:unsignedByte\" "
                          "SOAP-ENC:arraySize=\"4\"><item>239</item><item>1</item><item>2</item><item>3</item></m-Ip>"
                          "<m-Port>5000</m-Port>"),
              std::string::npos)
        << ipText;
    EXPECT_NE(ipText.find("<m-MulticastTtl>-1</m-MulticastTtl>"), std::string::npos) << ipText;

    Zqapi__ZqStatistic items[3]{};
    for (int i = 0; i < 3; i++) items[i].m_StatisticId = 256 + i;
    items[1].m_Data.m_ValueDouble = 1.0 / 3;
    items[2].m_Data.m_ValueBool = true;
    auto list = [](soap* c, const Zqapi__ZqStatisticAr& r) {
        // The empty type argument writes the element without an xsi:type, and the search for a
        // bare Statistics tag below relies on that.
        return soap_out_Zqapi__ZqStatisticAr(c, "Statistics", -1, &r, "");
    };
    const std::string three = Written(RunOf<Zqapi__ZqStatisticAr>(items, 3), list);
    std::size_t at = three.find("<Statistics><item>");  // the list element has no attributes
    ASSERT_NE(at, std::string::npos) << three;
    for (int i = 0; i < 3; i++) {
        // Each search starts where the previous one hit, so the ids 256, 257 and 258 must appear
        // in that order. Once a search fails, the position is npos and the later ones fail too.
        at = three.find("<item><m-ZqapiResult>0</m-ZqapiResult><m-StatisticId>" + std::to_string(256 + i), at);
        EXPECT_NE(at, std::string::npos) << i << "\n" << three;
    }
    // A fixed array keeps its encoding attributes even inside an item of a list that has none.
    EXPECT_NE(three.find("<m-IdXtra xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:itemType=\"xsd:int\" "
                         "SOAP-ENC:arraySize=\"4\"><item>0</item>"),
              std::string::npos)
        << three;
    EXPECT_NE(three.find("<m-ValueDouble>0.33333333333333331</m-ValueDouble>"), std::string::npos) << three;
    EXPECT_NE(three.find("<m-ValueBool>true</m-ValueBool>"), std::string::npos) << three;
    // A list with an item pointer and no items is an empty element; one without any is left out.
    EXPECT_NE(Written(RunOf<Zqapi__ZqStatisticAr>(items, 0), list).find("<Statistics></Statistics>"),
              std::string::npos);
    EXPECT_EQ(Written(RunOf<Zqapi__ZqStatisticAr>(nullptr, 0), list).find("Statistics"), std::string::npos);
    auto points = [](soap* c, const Zqapi__ZqConstelPointAr& r) {
        return soap_out_Zqapi__ZqConstelPointAr(c, "Points", -1, &r, "");
    };
    EXPECT_EQ(Written(RunOf<Zqapi__ZqConstelPointAr>(nullptr, 0), points).find("Points"), std::string::npos);
    auto transmitters = [](soap* c, const Zqapi__ZqTransmitterAr& r) {
        return soap_out_Zqapi__ZqTransmitterAr(c, "Transmitter", -1, &r, "");
    };
    EXPECT_EQ(Written(RunOf<Zqapi__ZqTransmitterAr>(nullptr, 0), transmitters).find("Transmitter"), std::string::npos);
    // Five bytes are eight base64 characters, the last the padding; no bytes at all, no element.
    std::uint8_t five[5] = {1, 2, 3, 4, 5};
    auto block = [](soap* c, const Zqapi__Buffer& r) { return soap_out_Zqapi__Buffer(c, "Data", -1, &r, ""); };
    // The bytes 1, 2, 3 give AQID, and the remaining 4, 5 give BAU=.
    EXPECT_NE(Written(RunOf<Zqapi__Buffer>(five, 5), block).find("<Data>AQIDBAU=</Data>"), std::string::npos);
    EXPECT_EQ(Written(RunOf<Zqapi__Buffer>(nullptr, 0), block).find("Data"), std::string::npos);

    // A null text or record pointer is left out; an empty text is an empty element.
    struct ZqInp__SetIpPars request;
    // The defaults leave the record pointer null, so with only ChannelId set the expected element
    // contains that one child and nothing for the parameters.
    soap_default_ZqInp__SetIpPars(nullptr, &request);
    request.ChannelId = 3;
    EXPECT_NE(Written(request,
                      [](soap* c, const struct ZqInp__SetIpPars& r) {
                          return soap_out_ZqInp__SetIpPars(c, "ZqInp:SetIpPars", -1, &r, "");
                      })
                  .find("<ZqInp:SetIpPars><ChannelId>3</ChannelId></ZqInp:SetIpPars>"),
              std::string::npos);
    auto text = [](soap* c, char* const& r) { return soap_out_string(c, "Keyword", -1, &r, ""); };
    // The cast makes the template see a char* record; a bare nullptr would be deduced as nullptr_t
    // and would not fit the lambda. Compare the empty forms: an empty text is the short tag
    // Keyword with a slash, while an empty list above is a start tag and an end tag.
    EXPECT_EQ(Written(static_cast<char*>(nullptr), text).find("Keyword"), std::string::npos);
    char empty[] = "";
    EXPECT_NE(Written(static_cast<char*>(empty), text).find("<Keyword/>"), std::string::npos);

    // What this side writes, it reads back: the typed fixed arrays included.
    EXPECT_EQ(ReadBack<Zqapi__ZqTsIpPars>(
                  ipText,
                  [](soap* c, Zqapi__ZqTsIpPars& r) {
                      // The text carries the Doc element that Written put around the record, so it
                      // has to be opened before the record is read and closed after it. Naming the
                      // type Zqapi:ZqTsIpPars here is the reader's expectation for the record
                      // element.
                      if (soap_element_begin_in(c, "Doc", 0, nullptr) == SOAP_OK &&
                          soap_in_Zqapi__ZqTsIpPars(c, "TsIpPars", &r, "Zqapi:ZqTsIpPars") != nullptr)
                          soap_element_end_in(c, "Doc");
                  },
                  [&](const Zqapi__ZqTsIpPars& r) {
                      EXPECT_EQ(std::memcmp(r.m_Ip, ip, 4), 0);
                      EXPECT_EQ(r.m_Port, 5000);
                      EXPECT_EQ(r.m_MulticastTtl, -1);
                  }),
              SOAP_OK);
}

TEST(ZqeRecords, ReadingTakesFieldsInAnyOrderAndLeavesWhatIsMissingZero)
{
    // The parameters in reverse order read as in order.
    const std::string reversed =
        "<TsIpPars" + kNs + "><m-Flags>4</m-Flags><m-FecNumCols>10</m-FecNumCols><m-FecNumRows>5</m-FecNumRows>"
        "<m-FecMode>1</m-FecMode><m-DiffServ>46</m-DiffServ><m-Protocol>2</m-Protocol><m-NumTpPerIp>7</m-NumTpPerIp>"
        "<m-MulticastTtl>64</m-MulticastTtl><m-SrcFltPort>6000</m-SrcFltPort><m-SrcFltIp><item>10</item><item>0</item>"
        "<item>0</item><item>9</item></m-SrcFltIp><m-Port>5000</m-Port><m-Ip><item>239</item><item>1</item>"
        "<item>2</item><item>3</item></m-Ip></TsIpPars>";
    EXPECT_EQ(ReadBack<Zqapi__ZqTsIpPars>(
                  reversed,
                  [](soap* c, Zqapi__ZqTsIpPars& r) { soap_get_Zqapi__ZqTsIpPars(c, &r, "TsIpPars", nullptr); },
                  [](const Zqapi__ZqTsIpPars& r) {
                      // One comparison of two lists covers the members together and prints both on
                      // failure. The values are chosen to differ, so two swapped fields would
                      // show. For the addresses the first and last bytes stand for the order of
                      // the items.
                      EXPECT_EQ(std::vector<int>({r.m_Ip[0], r.m_Ip[3], r.m_Port, r.m_SrcFltIp[0], r.m_SrcFltIp[3],
                                                  r.m_SrcFltPort, r.m_MulticastTtl, r.m_NumTpPerIp, r.m_Protocol,
                                                  r.m_DiffServ, r.m_FecMode, r.m_FecNumRows, r.m_FecNumCols,
                                                  r.m_Flags}),
                                std::vector<int>({239, 3, 5000, 10, 9, 6000, 64, 7, 2, 46, 1, 5, 10, 4}));
                  }),
              SOAP_OK);

    // Three statistics without any array attributes, in order; an empty list is no item.
    auto statistics = [](soap* c, Zqapi__ZqStatisticAr& r) {
        soap_get_Zqapi__ZqStatisticAr(c, &r, "Statistics", nullptr);
    };
    std::string three = "<Statistics" + kNs + ">";
    // The ids are unsorted on purpose, and each value is twice its id, so 257 must come with 514.
    // That shows both that the arrival order is kept and that a value stays with its own item.
    for (int id : {262, 5, 257})
        three += "<item><m-StatisticId>" + std::to_string(id) + "</m-StatisticId><m-Data><m-ValueInt>" +
                 std::to_string(id * 2) + "</m-ValueInt></m-Data></item>";
    three += "</Statistics>";
    EXPECT_EQ(ReadBack<Zqapi__ZqStatisticAr>(three, statistics,
                                             [](const Zqapi__ZqStatisticAr& r) {
                                                 ASSERT_EQ(r.__size, 3);
                                                 EXPECT_EQ(r.__ptr[0].m_StatisticId, 262);
                                                 EXPECT_EQ(r.__ptr[1].m_StatisticId, 5);
                                                 EXPECT_EQ(r.__ptr[2].m_Data.m_ValueInt, 514);
                                                 EXPECT_EQ(r.__ptr[2].m_ValueType, 0);
                                             }),
              SOAP_OK);
    // An empty list element is a successful read with a count of 0, not an error.
    EXPECT_EQ(ReadBack<Zqapi__ZqStatisticAr>("<Statistics" + kNs + "/>", statistics,
                                             [](const Zqapi__ZqStatisticAr& r) { EXPECT_EQ(r.__size, 0); }),
              SOAP_OK);

    // A MAC of four items: the last two bytes stay 0.
    EXPECT_EQ(ReadBack<Zqapi__ZqeDeviceInfo>(
                  "<ZqeDeviceInfo" + kNs + "><m-Mac><item>1</item><item>2</item><item>3</item><item>4</item></m-Mac>"
                  "<m-Serial>-3</m-Serial></ZqeDeviceInfo>",
                  [](soap* c, Zqapi__ZqeDeviceInfo& r) {
                      soap_get_Zqapi__ZqeDeviceInfo(c, &r, "ZqeDeviceInfo", nullptr);
                  },
                  [](const Zqapi__ZqeDeviceInfo& r) {
                      const std::uint8_t mac[6] = {1, 2, 3, 4, 0, 0};
                      EXPECT_EQ(std::memcmp(r.m_Mac, mac, 6), 0);
                      EXPECT_EQ(r.m_Serial, -3);
                      EXPECT_EQ(r.m_TypeNumber, 0);
                  }),
              SOAP_OK);
}

TEST(ZqeRecords, AValueOrTypeThatDoesNotFitFailsTheRead)
{
    struct Case {
        const char* what;
        std::string data;  // the content of one m-Data element
        int status;
        int value;
    };
    // An int must consist of the number alone, so 12x fails here although a long or double would
    // take its leading number; surrounding white space is allowed. A declared type may be
    // narrower, such as xsd:short, but not foreign. In the last row the 99 sits inside an unknown
    // element and must be skipped with it, not taken for the member.
    const Case cases[] = {
        {"12", "<m-ValueInt>12</m-ValueInt>", SOAP_OK, 12},
        {"12x", "<m-ValueInt>12x</m-ValueInt>", SOAP_TYPE, 0},
        {"x12", "<m-ValueInt>x12</m-ValueInt>", SOAP_TYPE, 0},
        {"white space around", "<m-ValueInt> 12 </m-ValueInt>", SOAP_OK, 12},
        {"a narrower integer type", "<m-ValueInt xsi:type=\"xsd:short\">12</m-ValueInt>", SOAP_OK, 12},
        {"another type", "<m-ValueInt xsi:type=\"xsd:string\">12</m-ValueInt>", SOAP_TYPE, 0},
        {"second occurrence skipped", "<m-ValueInt>12</m-ValueInt><m-ValueInt>99</m-ValueInt>", SOAP_OK, 12},
        {"unknown child skipped", "<Other><m-ValueInt>99</m-ValueInt></Other><m-ValueInt>12</m-ValueInt>", SOAP_OK, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "<m-Data" + kNs + ">" + c.data + "</m-Data>";
        int value = -1;
        EXPECT_EQ(ReadBack<StatValues>(
                      text, [](soap* ctx, StatValues& r) { soap_get_StatValues(ctx, &r, "m-Data", nullptr); },
                      [&](const StatValues& r) { value = r.m_ValueInt; }),
                  c.status);
        // The value is compared on success only, because ReadBack does not call the check after a
        // failed read and value would still be -1.
        if (c.status == SOAP_OK) { EXPECT_EQ(value, c.value); }
    }
    // A record element that names a type: its own reads, another fails, in a context whose table
    // binds the shared types' prefix and in one whose table does not.
    struct TypeCase {
        const char* type;
        ZqeService service;
        int status;
    };
    const TypeCase types[] = {
        {"Zqapi:ZqTsIpPars", ZqeService::Device, SOAP_OK},
        {"Zqapi:ZqTransmitter", ZqeService::Device, SOAP_TYPE},
        {"xsd:string", ZqeService::Device, SOAP_TYPE},
        {"Zqapi:ZqTsIpPars", ZqeService::InpChannel, SOAP_OK},
        {"Zqapi:ZqTransmitter", ZqeService::InpChannel, SOAP_TYPE},
    };
    for (const TypeCase& t : types) {
        SCOPED_TRACE(t.type);
        int port = 0;
        EXPECT_EQ(ReadBack<Zqapi__ZqTsIpPars>(
                      "<TsIpPars" + kNs + " xsi:type=\"" + t.type + "\"><m-Port>1</m-Port></TsIpPars>",
                      [](soap* c, Zqapi__ZqTsIpPars& r) {
                          soap_in_Zqapi__ZqTsIpPars(c, "TsIpPars", &r, "Zqapi:ZqTsIpPars");
                      },
                      [&](const Zqapi__ZqTsIpPars& r) { port = r.m_Port; }, t.service),
                  t.status);
        // The port changes from 0 to 1 only through the check, so 0 confirms that a record of the
        // wrong type was not handed over.
        EXPECT_EQ(port, t.status == SOAP_OK ? 1 : 0);
    }
}

TEST(ZqeRxMode, CompactForms)
{
    struct Case {
        std::int32_t mode;
        std::uint32_t result;
        std::int32_t compact;
    };
    // In the compact form the mode's 0x1000000 bit becomes 8, added to the base code: 23 gives 5,
    // and 23 with the bit gives 5 | 8 = 0x0D. Likewise 17 gives 0, and with the bit 8. A mode
    // without a compact form, such as 21, returns the error and leaves the output at -1.
    const Case cases[] = {
        {17, 0, 0}, {18, 0, 1}, {19, 0, 2}, {20, 0, 3}, {23, 0, 5}, {25, 0, 7},
        {23 | 0x1000000, 0, 0x0D}, {17 | 0x1000000, 0, 8}, {21, ZQAPI_E_DEV_DRIVER, -1}, {0, ZQAPI_E_DEV_DRIVER, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::int32_t compact = -1;
        EXPECT_EQ(ZqeRxModeToDevice(c.mode, compact), c.result);
        EXPECT_EQ(compact, c.compact);
        // Refused modes have no compact form to convert back. The accepted ones must return to
        // exactly the mode they came from, the high bit included.
        if (c.result != 0) continue;
        std::int32_t back = 0;
        EXPECT_EQ(ZqeRxModeFromDevice(compact, back), 0u);
        EXPECT_EQ(back, c.mode);
    }
    std::int32_t mode = 0;
    // 4 and 6 are gaps among the compact codes in the table above, which has 3, 5 and 7 around
    // them. The bit of value 8 does not change that: 6 | 8 is refused like a bare gap.
    EXPECT_EQ(ZqeRxModeFromDevice(4, mode), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(ZqeRxModeFromDevice(6 | 8, mode), ZQAPI_E_DEV_DRIVER);
}

}  // namespace ZqeBindingTest
