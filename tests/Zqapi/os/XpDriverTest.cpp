// The driver handle against simulated driver nodes: synchronous and asynchronous requests, the
// drivers' error codes, cancellation, removal, and serial lines on a pseudo-terminal.

#include "Zqapi/os/Xp.h"
#include "platform/devices/SimDriverNodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace XpDriverTestLocal {
namespace {

using namespace Zqapi;
using namespace Platform::Devices;

template <class T>
using Owned = std::unique_ptr<T>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCode = XpCtlCode(XP_DEVTYPE_ZQA, 0x123);

// Answers with the request's bytes reversed.
void ReverseHandler(const SimIoPtr& io)
{
    Bytes r(io->Request().rbegin(), io->Request().rend());
    io->Complete(0, r);
}

// Fails with the status carried in the request's first four bytes.
void StatusHandler(const SimIoPtr& io)
{
    SimIoStatus status = 0;
    std::memcpy(&status, io->Request().data(), sizeof status);
    io->Complete(status, {0xAA});
}

// Keeps every request for the test to complete.
void KeepHandler(const SimIoPtr&) {}

class XpDriver : public ::testing::Test {
protected:
    void TearDown() override { SimDriverNodes::Instance().Clear(); }

    static SimNodePtr AddNode(SimIoHandler handler, const char* cls = kClassZqa, std::string name = "Zqa device",
                              std::string path = {})
    {
        SimNodeSpec spec;
        spec.m_InterfaceClass = cls;
        spec.m_FriendlyName = std::move(name);
        spec.m_Path = std::move(path);
        spec.m_Handler = std::move(handler);
        return SimDriverNodes::Instance().Add(std::move(spec));
    }
    static Owned<IXpDriver> Driver(const XpDriverClass* cls = &XP_DRIVER_CLASS_ZQA)
    {
        return Owned<IXpDriver>(Xp::Instance().CreateDriver(cls));
    }
    static Owned<IXpAsyncIoCtl> Async(std::uint32_t replySize, Bytes request = {1, 2, 3})
    {
        Owned<IXpAsyncIoCtl> a(Xp::Instance().CreateAsyncIoCtl());
        a->m_IoCtlCode = kCode;
        a->SetInBufferSize(static_cast<std::uint32_t>(request.size()));
        std::uint32_t n = 0;
        if (!request.empty()) std::memcpy(a->GetInBuffer(n), request.data(), request.size());
        a->SetOutBufferSize(replySize);
        return a;
    }
    static Bytes Out(IXpAsyncIoCtl& a)
    {
        std::uint32_t n = 0;
        std::uint8_t* p = a.GetOutBuffer(n);
        return p ? Bytes(p, p + n) : Bytes{};
    }
};

TEST(XpDriverCodes, ControlCodesAndTheDriversErrorCodes)
{
    EXPECT_EQ(XpCtlCode(0xB02C, 1), 0xB02C4006u);
    EXPECT_EQ(XpCtlCode(0xB1BC, 0x80, XP_METHOD_BUFFERED, 0), 0xB1BC0200u);
    struct Row {
        std::uint32_t code;
        const char* name;
    };
    const Row rows[] = {
        {0xE0000002, "ZQAPI_E_OUT_OF_MEM"},      {0xE0000003, "ZQAPI_E_TOO_LONG"},
        {0xE0000023, "ZQAPI_E_TOO_LONG"},        {0xE0000004, "ZQAPI_E_INVALID_ARG"},
        {0xE0000005, "ZQAPI_E_NOT_SUPPORTED"},   {0xE0000010, "ZQAPI_E_NOT_SUPPORTED"},
        {0xE0000006, "ZQAPI_E_NOT_FOUND"},       {0xE000001F, "ZQAPI_E_NOT_FOUND"},
        {0xE0000007, "ZQAPI_E_TIMEOUT"},         {0xE0000008, "ZQAPI_E_NOT_INITIALIZED"},
        {0xE0000009, "ZQAPI_E_CONFIG"},          {0xE000000A, "ZQAPI_E_IN_USE"},
        {0xE000000B, "ZQAPI_E_OUT_OF_RESOURCES"}, {0xE0000012, "ZQAPI_E_OUT_OF_RESOURCES"},
        {0xE000000C, "ZQAPI_E_EVENT_POWER"},     {0xE000000F, "ZQAPI_E_BUSY"},
        {0xE0000011, "ZQAPI_E_NOT_STARTED"},     {0xE0000013, "ZQAPI_E_DRIVER_INCOMP"},
        {0xE0000014, "ZQAPI_E_BUF_TOO_SMALL"},   {0xE0000015, "ZQAPI_E_BUF_TOO_LARGE"},
        {0xE0000017, "ZQAPI_E_NO_POWER"},        {0xE0000018, "ZQAPI_E_EXCL_ACCESS_REQD"},
        {0xE0000019, "ZQAPI_E_LOCKED"},          {0xE000001A, "ZQAPI_E_NOT_IMPLEMENTED"},
        {0xE000001B, "ZQAPI_E_NOT_IMPLEMENTED"}, {0xE000001C, "ZQAPI_E_INVALID_MODE"},
        {0xE000001E, "ZQAPI_E_INVALID_MODE"},    {0xE0000022, "ZQAPI_E_KEYWORD"},
        {0xE0000024, "ZQAPI_E_EEPROM_FULL"},     {0xE0000025, "ZQAPI_E_ALREADY_EXCL_ACCESS"},
        {0xE0000001, "ZQAPI_E_DEV_DRIVER"},      {0xE000000D, "ZQAPI_E_DEV_DRIVER"},
        {0xE0000026, "ZQAPI_E_DEV_DRIVER"},      {0x20000000, "ZQAPI_E_DEV_DRIVER"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(ZqResultToString(XpMapDriverError(row.code)), row.name) << std::hex << row.code;
}

TEST_F(XpDriver, EveryFailureOfASynchronousRequestHasItsResult)
{
    auto node = AddNode(StatusHandler);
    struct Row {
        SimIoStatus status;
        bool overlapped;
        ZQAPI_RESULT result;
        std::uint32_t driverError;
    };
    const Row rows[] = {
        {0xE0000007, false, ZQAPI_E_TIMEOUT, 0xE0000007},
        {0xE0000001, false, ZQAPI_E_DEV_DRIVER, 0xE0000001},
        {0xE000000A, true, ZQAPI_E_IN_USE, 0xE000000A},
        {ENOBUFS, false, ZQAPI_E_OUT_OF_RESOURCES, 0},
        {ECANCELED, true, ZQAPI_E_CANCELLED, 0},
        {ECANCELED, false, ZQAPI_E_COMMUNICATION, 0},
        {EIO, true, ZQAPI_E_COMMUNICATION, 0},
    };
    for (const Row& row : rows) {
        auto drv = Driver();
        ASSERT_EQ(drv->Open(node->Path().c_str(), row.overlapped), ZQAPI_OK);
        std::uint8_t reply[8] = {};
        std::uint32_t replyLength = 77;
        std::uint32_t driverError = 1234;
        std::uint32_t capacity = sizeof reply;
        replyLength = capacity;
        EXPECT_EQ(drv->IoCtl(kCode, &row.status, sizeof row.status, reply, &replyLength, &driverError), row.result)
            << row.status;
        EXPECT_EQ(driverError, row.driverError) << row.status;
        // No byte count on failure.
        EXPECT_EQ(replyLength, capacity) << row.status;
    }
}

TEST_F(XpDriver, SynchronousRepliesAndTheNullReplyBuffer)
{
    std::atomic<std::uint32_t> seenCapacity{12345};
    std::atomic<std::uint32_t> seenCode{0};
    auto node = AddNode([&](const SimIoPtr& io) {
        seenCapacity = io->ReplyCapacity();
        seenCode = io->Code();
        ReverseHandler(io);
    });
    for (bool overlapped : {false, true}) {
        auto drv = Driver();
        ASSERT_EQ(drv->Open(node->Path().c_str(), overlapped), ZQAPI_OK);
        const std::uint8_t request[] = {1, 2, 3, 4, 5};
        std::uint8_t reply[3] = {};
        std::uint32_t replyLength = sizeof reply;
        ASSERT_EQ(drv->IoCtl(kCode, request, sizeof request, reply, &replyLength, nullptr), ZQAPI_OK);
        EXPECT_EQ(seenCode.load(), kCode);
        EXPECT_EQ(seenCapacity.load(), 3u);
        // The reply is cut to the capacity.
        EXPECT_EQ(replyLength, 3u);
        EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{5, 4, 3}));

        // No reply buffer: the driver sees no capacity whatever the length says, and the length
        // receives the bytes returned.
        replyLength = 99;
        std::uint32_t driverError = 5;
        ASSERT_EQ(drv->IoCtl(kCode, request, sizeof request, nullptr, &replyLength, &driverError), ZQAPI_OK);
        EXPECT_EQ(seenCapacity.load(), 0u);
        EXPECT_EQ(replyLength, 0u);
        EXPECT_EQ(driverError, 0u);
    }
    // A node without a handler refuses every request as its driver would.
    auto bare = AddNode(nullptr);
    auto drv = Driver();
    ASSERT_EQ(drv->Open(bare->Path().c_str(), false), ZQAPI_OK);
    std::uint32_t driverError = 0;
    EXPECT_EQ(drv->IoCtl(kCode, nullptr, 0, nullptr, nullptr, &driverError), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(driverError, 0xE0000005u);
}

// A thread is inside a request from the call until its return, also where the request is
// answered on the caller's thread (as the simulated devices answer a synchronous one); the
// allocation tests tell what the driver side does there apart.
TEST_F(XpDriver, TheCallerIsInsideTheRequestUntilItReturns)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> sameThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    auto node = AddNode([&](const SimIoPtr& io) {
        inside = XpInDriverRequest();
        sameThread = std::this_thread::get_id() == caller;
        ReverseHandler(io);
    });
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), false), ZQAPI_OK);
    EXPECT_FALSE(XpInDriverRequest());
    const std::uint8_t request[] = {1, 2};
    std::uint8_t reply[2] = {};
    std::uint32_t replyLength = sizeof reply;
    ASSERT_EQ(drv->IoCtl(kCode, request, sizeof request, reply, &replyLength, nullptr), ZQAPI_OK);
    ASSERT_TRUE(sameThread.load()) << "the node answers on the caller's thread";
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(XpInDriverRequest());
}

// The node's request records are used again once let go of: each request, synchronous or
// overlapped, carries only its own bytes, capacity and outcome, whatever came before it on the
// same thread or handle; a record a handler still holds is never handed out again under it; and
// a reply put together in place reaches the caller whole past its inline bytes.
TEST_F(XpDriver, RequestsOneAfterAnotherCarryOnlyTheirOwnBytesAndOutcome)
{
    std::vector<SimIoPtr> kept;
    auto node = AddNode([&](const SimIoPtr& io) {
        const Bytes& in = io->Request();
        if (!in.empty() && in[0] == 0xFE) {
            // Fails with whatever it was given.
            io->Complete(0xE0000004u, in);
            return;
        }
        if (!in.empty() && in[0] == 0xFD) {
            // A long reply: the request's second byte, repeated, as four-byte words.
            SimReplyBytes reply;
            for (std::uint32_t i = 0; i < 1000; ++i)
                reply.Put(i * 0x01010101u + in[1]);
            io->Complete(0, reply);
            return;
        }
        if (!in.empty() && in[0] == 0xFC)
            kept.push_back(io);
        ReverseHandler(io);
    });
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), false), ZQAPI_OK);
    struct Row {
        Bytes request;
        std::uint32_t capacity;
        ZQAPI_RESULT result;
        Bytes reply;  // for a long reply, its first four bytes
        std::uint32_t replyLength;
    };
    Bytes big(300);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i);
    const Bytes bigReversed(big.rbegin(), big.rend());
    const Row rows[] = {
        {big, 512, ZQAPI_OK, bigReversed, 300},
        {{1, 2}, 512, ZQAPI_OK, {2, 1}, 2},
        {{0xFE, 9, 9, 9}, 512, ZQAPI_E_INVALID_ARG, {}, 0},
        {{3}, 512, ZQAPI_OK, {3}, 1},
        {{0xFD, 7}, 4000, ZQAPI_OK, {7, 0, 0, 0}, 4000},
        {{0xFD, 8}, 1500, ZQAPI_OK, {8, 0, 0, 0}, 1500},
        {{4, 5, 6}, 2, ZQAPI_OK, {6, 5}, 2},
        {{}, 512, ZQAPI_OK, {}, 0},
        {{0xFC, 1}, 512, ZQAPI_OK, {1, 0xFC}, 2},
        {{0xFC, 2, 3}, 512, ZQAPI_OK, {3, 2, 0xFC}, 3},
        {{5, 6}, 512, ZQAPI_OK, {6, 5}, 2},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n++);
        std::vector<std::uint8_t> reply(row.capacity, 0xEE);
        std::uint32_t replyLength = row.capacity;
        std::uint32_t driverError = 0;
        ASSERT_EQ(drv->IoCtl(kCode, row.request.data(), static_cast<std::uint32_t>(row.request.size()), reply.data(),
                             &replyLength, &driverError),
                  row.result);
        if (row.result != ZQAPI_OK)
            continue;
        EXPECT_EQ(driverError, 0u);
        ASSERT_EQ(replyLength, row.replyLength);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + std::min<std::size_t>(replyLength, row.reply.size())), row.reply);
        if (row.request.size() == 2 && row.request[0] == 0xFD) {
            // Every word of the long reply, up to the capacity, and nothing written past it.
            for (std::uint32_t i = 0; i < replyLength / 4; ++i) {
                std::uint32_t w = 0;
                std::memcpy(&w, reply.data() + 4 * i, 4);
                ASSERT_EQ(w, i * 0x01010101u + row.request[1]) << "word " << i;
            }
        } else {
            // Nothing past the reply is touched.
            for (std::size_t i = replyLength; i < reply.size(); ++i)
                ASSERT_EQ(reply[i], 0xEE) << "byte " << i;
        }
    }
    // The records the handler held still hold their own requests and replies.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(kept[0]->Request(), (Bytes{0xFC, 1}));
    EXPECT_EQ(kept[0]->Reply(), (Bytes{1, 0xFC}));
    EXPECT_EQ(kept[1]->Request(), (Bytes{0xFC, 2, 3}));
    EXPECT_EQ(kept[1]->Reply(), (Bytes{3, 2, 0xFC}));

    // Overlapped rounds of one request object: each round's reply and outcome its own.
    auto async = Driver();
    ASSERT_EQ(async->Open(node->Path().c_str(), true), ZQAPI_OK);
    const struct {
        Bytes request;
        bool ok;
        Bytes out;
    } rounds[] = {
        {{1, 2, 3}, true, {3, 2, 1, 0}},
        {{0xFE, 4}, false, {0xFE, 4}},
        {{5, 6}, true, {6, 5, 0, 0}},
    };
    for (const auto& round : rounds) {
        auto a = Async(4, round.request);
        const ZQAPI_RESULT started = async->IoCtlStart(a.get());
        if (!round.ok) {
            EXPECT_EQ(started, ZQAPI_E_INVALID_ARG);
            continue;
        }
        ASSERT_TRUE(started == ZQAPI_OK || started == ZQAPI_OK_PENDING) << started;
        ASSERT_EQ(async->IoCtlWait(a.get()), ZQAPI_OK);
        EXPECT_EQ(Out(*a), round.out);
    }
}

TEST_F(XpDriver, OpeningByPathAndByIndex)
{
    const std::string path255 = "/dev/zqsim/" + std::string(255 - 11, 'p');
    ASSERT_EQ(path255.size(), 255u);
    auto longNode = AddNode(ReverseHandler, kClassZqu, "Zqu long", path255);
    auto drv = Driver(&XP_DRIVER_CLASS_ZQU);
    EXPECT_EQ(drv->Open(path255.c_str(), false), ZQAPI_OK);
    EXPECT_EQ(drv->Open((path255 + "x").c_str(), false), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(drv->OpenSerial((path255 + "x").c_str()), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(drv->Open("/dev/zqsim/none", false), ZQAPI_E_NO_PERMISSION);

    auto a = AddNode(ReverseHandler, kClassZqu, "Zqu receiver A");
    auto b = AddNode(ReverseHandler, kClassZqu, "Zqu receiver B");
    AddNode(ReverseHandler, kClassZqa, "Zqa card");
    // Present devices in order of arrival, of the handle's class only.
    std::string path;
    EXPECT_EQ(drv->OpenByIndex(1, false, true, nullptr, &path), ZQAPI_OK);
    EXPECT_EQ(path, a->Path());
    EXPECT_EQ(drv->OpenByIndex(3, false, true, nullptr, &path), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(drv->OpenByIndex(-1, false, true, nullptr, &path), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(drv->OpenByIndex(2, false, true, "Zqu receiver", &path), ZQAPI_OK);
    EXPECT_EQ(path, b->Path());
    std::string got;
    drv->GetDevicePath(got);
    EXPECT_EQ(got, b->Path());
    char copy[260];
    std::memset(copy, 0x55, sizeof copy);
    drv->CopyDevicePath(copy);
    EXPECT_STREQ(copy, b->Path().c_str());
    EXPECT_EQ(copy[255], 0);
    EXPECT_EQ(static_cast<unsigned char>(copy[256]), 0x55u);

    // A prefix the name does not begin with opens nothing: the node stays free for an exclusive
    // open by another handle.
    EXPECT_EQ(drv->OpenByIndex(1, false, false, "receiver", &path), ZQAPI_E_NOT_FOUND);
    drv->GetDevicePath(got);
    EXPECT_EQ(got, "");
    auto other = Driver(&XP_DRIVER_CLASS_ZQU);
    ASSERT_EQ(other->OpenByIndex(1, false, false, "Zqu", nullptr), ZQAPI_OK);
    // Held exclusively: no second handle, shared or not, until it is closed.
    EXPECT_EQ(drv->Open(a->Path().c_str(), false), ZQAPI_E_NO_PERMISSION);
    EXPECT_EQ(drv->OpenByIndex(1, false, true, nullptr, nullptr), ZQAPI_E_NO_PERMISSION);
    other->Close();
    EXPECT_EQ(drv->Open(a->Path().c_str(), false), ZQAPI_OK);
    // ... and a shared handle keeps an exclusive open out.
    EXPECT_EQ(other->OpenByIndex(1, false, false, nullptr, nullptr), ZQAPI_E_NO_PERMISSION);

    // A handle without a class finds nothing by index.
    auto classless = Driver(nullptr);
    EXPECT_EQ(classless->OpenByIndex(0, false, true, nullptr, nullptr), ZQAPI_E_NOT_FOUND);
}

TEST_F(XpDriver, ARemovedNodeFailsItsRequestsAndItsDuplicates)
{
    auto node = AddNode(KeepHandler);
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), true), ZQAPI_OK);
    std::atomic<ZQAPI_RESULT> result{0};
    std::thread waiter([&] {
        std::uint8_t reply[4];
        std::uint32_t n = sizeof reply;
        result = drv->IoCtl(kCode, nullptr, 0, reply, &n, nullptr);
    });
    while (node->Pending().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SimDriverNodes::Instance().Remove(node);
    waiter.join();
    EXPECT_EQ(result.load(), ZQAPI_E_COMMUNICATION);
    EXPECT_EQ(drv->IoCtl(kCode, nullptr, 0, nullptr, nullptr, nullptr), ZQAPI_E_COMMUNICATION);

    Owned<IXpDriver> dup(drv->Duplicate(false));
    ASSERT_NE(dup, nullptr);
    std::string path;
    dup->GetDevicePath(path);
    EXPECT_EQ(path, node->Path());
    EXPECT_EQ(dup->IoCtl(kCode, nullptr, 0, nullptr, nullptr, nullptr), ZQAPI_E_COMMUNICATION);
    EXPECT_EQ(drv->Open(node->Path().c_str(), false), ZQAPI_E_NO_PERMISSION);

    // A duplicate of a present node is a working handle of its own.
    auto live = AddNode(ReverseHandler);
    ASSERT_EQ(drv->Open(live->Path().c_str(), false), ZQAPI_OK);
    Owned<IXpDriver> dup2(drv->Duplicate(true));
    std::uint8_t in[] = {7, 8}, out[2];
    std::uint32_t n = 2;
    EXPECT_EQ(dup2->IoCtl(kCode, in, 2, out, &n, nullptr), ZQAPI_OK);
    EXPECT_EQ(out[0], 8);
}

TEST_F(XpDriver, AsynchronousRequestStates)
{
    auto node = AddNode(ReverseHandler);
    auto plain = Driver();
    ASSERT_EQ(plain->Open(node->Path().c_str(), false), ZQAPI_OK);
    auto req = Async(3, {1, 2, 3});
    EXPECT_EQ(plain->IoCtlStart(req.get()), ZQAPI_E_INTERNAL);
    // ... and the request stays idle.
    EXPECT_EQ(plain->IoCtlWait(req.get()), ZQAPI_E_STARTED);
    EXPECT_EQ(plain->IoCtlAbort(req.get()), ZQAPI_E_STARTED);
    EXPECT_EQ(req->m_Index, -1);

    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), true), ZQAPI_OK);
    // Completed at once.
    EXPECT_EQ(drv->IoCtlStart(req.get()), ZQAPI_OK);
    EXPECT_EQ(drv->IoCtlStart(req.get()), ZQAPI_E_STARTED);
    EXPECT_EQ(drv->IoCtlWait(req.get()), ZQAPI_OK);
    EXPECT_EQ(Out(*req), (Bytes{3, 2, 1}));
    EXPECT_EQ(drv->IoCtlWait(req.get()), ZQAPI_E_STARTED);

    // A start that fails at once is mapped, keeps its error and leaves the request idle.
    auto failing = AddNode(StatusHandler);
    ASSERT_EQ(drv->Open(failing->Path().c_str(), true), ZQAPI_OK);
    const SimIoStatus code = 0xE0000019;
    Bytes in(4);
    std::memcpy(in.data(), &code, 4);
    auto bad = Async(4, in);
    EXPECT_EQ(drv->IoCtlStart(bad.get()), ZQAPI_E_LOCKED);
    EXPECT_EQ(bad->m_LastError, code);
    EXPECT_EQ(drv->IoCtlWait(bad.get()), ZQAPI_E_STARTED);

    // Too many, or none, in one wait.
    IXpAsyncIoCtl* list[XP_MAX_WAIT_REQUESTS + 1] = {};
    int index = 0;
    EXPECT_EQ(drv->IoCtlWaitAny(list, XP_MAX_WAIT_REQUESTS + 1, &index), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(drv->IoCtlWaitAny(list, 0, &index), ZQAPI_E_INVALID_ARG);
}

TEST_F(XpDriver, ThirtyTwoOverlappedRequestsCompleteOneByOneAndAnAbortCancelsTheRest)
{
    auto node = AddNode(KeepHandler);
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), true), ZQAPI_OK);
    std::vector<Owned<IXpAsyncIoCtl>> reqs;
    IXpAsyncIoCtl* list[XP_MAX_WAIT_REQUESTS];
    for (int i = 0; i < XP_MAX_WAIT_REQUESTS; ++i) {
        reqs.push_back(Async(8, {static_cast<std::uint8_t>(i)}));
        reqs.back()->m_Index = 100 + i;
        list[i] = reqs.back().get();
        ASSERT_EQ(drv->IoCtlStart(list[i]), ZQAPI_OK_PENDING);
    }
    auto pending = node->Pending();
    ASSERT_EQ(pending.size(), 32u);

    // The node completes request 17 from another thread.
    std::thread completer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pending[17]->Complete(0, {0xC0, 0xDE});
    });
    int index = -1;
    ASSERT_EQ(drv->IoCtlWaitAny(list, 32, &index), ZQAPI_OK);
    completer.join();
    EXPECT_EQ(index, 17);
    EXPECT_EQ(list[17]->m_Index, 117);
    // A success keeps the reply's length.
    EXPECT_EQ(Out(*list[17]), (Bytes{0xC0, 0xDE, 0, 0, 0, 0, 0, 0}));

    // The rest: an abort from another thread releases the waiter and cancels them all.
    std::vector<IXpAsyncIoCtl*> rest;
    for (int i = 0; i < 32; ++i)
        if (i != 17) rest.push_back(list[i]);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        drv->IoCtlAbort(rest[5]);
    });
    std::vector<bool> taken(rest.size(), false);
    for (std::size_t round = 0; round < rest.size(); ++round) {
        std::vector<IXpAsyncIoCtl*> left;
        std::vector<std::size_t> where;
        for (std::size_t i = 0; i < rest.size(); ++i)
            if (!taken[i]) {
                left.push_back(rest[i]);
                where.push_back(i);
            }
        ASSERT_EQ(drv->IoCtlWaitAny(left.data(), static_cast<int>(left.size()), &index), ZQAPI_OK);
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<std::size_t>(index), left.size());
        taken[where[static_cast<std::size_t>(index)]] = true;
        // A cancelled request's reply is short: nothing was transferred.
        EXPECT_TRUE(Out(*left[static_cast<std::size_t>(index)]).empty());
    }
    aborter.join();
    EXPECT_TRUE(node->Pending().empty());
}

TEST_F(XpDriver, ARestartedRequestForgetsItsEarlierAbort)
{
    auto node = AddNode(KeepHandler);
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), true), ZQAPI_OK);
    auto req = Async(2);
    ASSERT_EQ(drv->IoCtlStart(req.get()), ZQAPI_OK_PENDING);
    ASSERT_EQ(drv->IoCtlAbort(req.get()), ZQAPI_OK);
    ASSERT_EQ(drv->IoCtlWait(req.get()), ZQAPI_OK);
    EXPECT_TRUE(Out(*req).empty());

    req->SetOutBufferSize(2);
    ASSERT_EQ(drv->IoCtlStart(req.get()), ZQAPI_OK_PENDING);
    std::thread completer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto kept = node->Pending();
        if (!kept.empty()) kept[0]->Complete(0, {4, 2});
    });
    ASSERT_EQ(drv->IoCtlWait(req.get()), ZQAPI_OK);
    completer.join();
    EXPECT_EQ(Out(*req), (Bytes{4, 2}));
}

TEST_F(XpDriver, ClosingOrDeletingCancelsWhatIsOutstanding)
{
    auto node = AddNode(KeepHandler);
    auto drv = Driver();
    ASSERT_EQ(drv->Open(node->Path().c_str(), true), ZQAPI_OK);
    auto kept = Async(4);
    ASSERT_EQ(drv->IoCtlStart(kept.get()), ZQAPI_OK_PENDING);
    {
        auto dropped = Async(4);
        ASSERT_EQ(drv->IoCtlStart(dropped.get()), ZQAPI_OK_PENDING);
    }
    // The deleted request is gone from the node; the other one still waits.
    ASSERT_EQ(node->Pending().size(), 1u);
    auto io = node->Pending()[0];
    drv->Close();
    EXPECT_TRUE(io->Done());
    EXPECT_EQ(io->Status(), static_cast<SimIoStatus>(ECANCELED));
    // The node can be opened exclusively again.
    EXPECT_EQ(drv->OpenByIndex(0, true, false, nullptr, nullptr), ZQAPI_OK);
}

TEST(XpDriverSerial, APseudoTerminalAsASerialLine)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    Owned<IXpDriver> drv(Xp::Instance().CreateDriver(nullptr));
    ASSERT_EQ(drv->OpenSerial(name), ZQAPI_OK);

    // The line's settings as seen by another opener of the terminal.
    termios tio{};
    int probe = open(name, O_RDWR | O_NOCTTY);
    if (probe >= 0) {
        ASSERT_EQ(tcgetattr(probe, &tio), 0);
        close(probe);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
    // Exclusive: a second handle is refused.
    Owned<IXpDriver> second(Xp::Instance().CreateDriver(nullptr));
    EXPECT_EQ(second->OpenSerial(name), ZQAPI_E_NO_PERMISSION);

    // A read returns at once with what has arrived.
    std::uint8_t buf[16];
    std::uint32_t n = 99;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(drv->Read(buf, sizeof buf, &n), ZQAPI_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "the read waited for data";
    ASSERT_EQ(write(master, "ping", 4), 4);
    pollfd p{master, POLLOUT, 0};
    poll(&p, 1, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(drv->Read(buf, sizeof buf, &n), ZQAPI_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "ping");
    ASSERT_EQ(drv->Write("pong!", 5), ZQAPI_OK);
    char back[8] = {};
    std::size_t got = 0;
    for (int i = 0; i < 100 && got < 5; ++i) {
        pollfd q{master, POLLIN, 0};
        if (poll(&q, 1, 20) > 0) {
            ssize_t r = read(master, back + got, sizeof back - 1 - got);
            if (r > 0) got += static_cast<std::size_t>(r);
        }
    }
    EXPECT_EQ(std::string(back, got), "pong!");
    drv->Close();
    EXPECT_EQ(second->OpenSerial(name), ZQAPI_OK);
    close(master);

    // Something that is no serial line.
    EXPECT_EQ(drv->OpenSerial("/dev/null"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(drv->OpenSerial("/nonexistent/tty"), ZQAPI_E_NO_PERMISSION);
    // Device-control requests need a driver; reads and writes need a line.
    EXPECT_EQ(drv->Read(buf, 1, &n), ZQAPI_E_INTERNAL);
}

}  // namespace
}  // namespace XpDriverTestLocal
