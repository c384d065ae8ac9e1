// The access layer's requests as bytes: a recording node takes every request the layer sends
// (control code, bytes, reply room) and answers what the case sets; the layer's decoding of
// replies, its limits on register batches and its bounds on what a driver announces.
#include "Zqapi/bb2/ZqBb2Dal.h"
#include "Zqapi/os/Xp.h"

#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/include/ZqBb2Guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ZqBb2DalTest {

using namespace Zqapi;
using Platform::Devices::SimDriverNodes;
using Platform::Devices::SimIoPtr;
using Platform::Devices::SimNodeSpec;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDevice = 0xB0917526;
constexpr std::uint32_t kDriver = 0xB091752A;
constexpr std::uint32_t kBrp = 0xB0917532;
constexpr std::uint32_t kStream = 0xB0917536;
constexpr std::uint32_t kVpd = 0xB091753A;

struct Sent {
    std::uint32_t code;
    Bytes bytes;
    std::uint32_t room;
};

Bytes Le32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ZqBb2DalBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimNodeSpec spec;
        spec.m_InterfaceClass = Platform::Devices::kClassBb2;
        spec.m_FriendlyName = "recording";
        spec.m_AnswerIdentity = false;
        spec.m_Handler = [this](const SimIoPtr& io) {
            std::function<std::pair<std::uint32_t, Bytes>(const Sent&)> answer;
            Sent sent{io->Code(), io->Request(), io->ReplyCapacity()};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.push_back(sent);
                answer = m_answer;
            }
            const auto [status, reply] = answer ? answer(sent) : std::pair<std::uint32_t, Bytes>{0, Bytes{}};
            io->Complete(status, reply);
        };
        m_node = SimDriverNodes::Instance().Add(std::move(spec));
        ASSERT_EQ(m_dal.Open(m_node->Path(), true), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_dal.Close();
        SimDriverNodes::Instance().Remove(m_node);
    }

    std::vector<Sent> TakeSent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_sent);
    }
    void Answer(std::function<std::pair<std::uint32_t, Bytes>(const Sent&)> answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
    }

    std::mutex m_mutex;
    std::vector<Sent> m_sent;
    std::function<std::pair<std::uint32_t, Bytes>(const Sent&)> m_answer;
    Platform::Devices::SimNodePtr m_node;
    ZqBb2Dal m_dal;
};

TEST_F(ZqBb2DalBytes, RequestsOfTheDeviceStreamAndVpdParts)
{
    Answer([](const Sent& s) -> std::pair<std::uint32_t, Bytes> {
        if (s.code == kStream && s.bytes[0] == 0) return {0, Cat({Le32(9), Le32(3), Le32(4096)})};
        if (s.code == kVpd && s.bytes[0] == 1) return {0, {5, 'a', 'b', 'c', 'd', 'e'}};
        return {0, {}};
    });
    const std::uint64_t guard = Platform::Devices::kBb2ExclusiveGuard;
    Bytes guardBytes;
    for (int i = 0; i < 8; ++i) guardBytes.push_back(static_cast<std::uint8_t>(guard >> (8 * i)));
    std::vector<Bb2LedEntry> sixteen(16, Bb2LedEntry{1, 2, 3, 4, 5});

    struct Case {
        const char* what;
        std::function<ZQAPI_RESULT()> call;
        std::vector<Sent> sent;  // empty: nothing reaches the driver
        ZQAPI_RESULT result = ZQAPI_OK;
    };
    ZqBb2Dal_Device* dev = m_dal.GetDevicePart();
    ZqBb2Dal_Stream* stream = m_dal.GetStreamPart();
    ZqBb2Dal_Vpd* vpd = m_dal.GetVpdPart();
    Bytes out{9};
    std::int32_t writeOffset = -5, status = -5;
    Bytes sixteenBytes{8, 0, 16};
    for (int i = 0; i < 16; ++i) sixteenBytes.insert(sixteenBytes.end(), {1, 2, 3, 4, 5});
    const Case cases[] = {
        {"exclusive access", [&] { return dev->ExclusiveAccess(1, 3); },
         {{kDevice, Cat({{6, 1}, Le32(3), guardBytes}), 0}}},
        {"release", [&] { return dev->ReleaseExclusiveAccess(-1); }, {{kDevice, Cat({{0}, Le32(-1)}), 0}}},
        {"16 LEDs", [&] { return dev->LedControl(sixteen); }, {{kDevice, sixteenBytes, 0}}},
        {"17 LEDs", [&] { return dev->LedControl(std::vector<Bb2LedEntry>(17)); }, {}, ZQAPI_E_INVALID_ARG},
        {"LED to hardware", [&] { return dev->LedControl({}); }, {{kDevice, {8, 0, 0}, 0}}},
        {"restart", [&] { return dev->Restart(7); }, {{kDevice, Cat({{11}, Le32(7)}), 0}}},
        {"set buffer", [&] { return stream->SetBuffer(2, out.data(), 1); },
         {{kDevice, Cat({{7}, Le32(2), Le32(-1), Bytes(8, 0)}), 1}}},
        {"read offset", [&] { return stream->SetReadOffset(2, 0); }, {{kStream, Cat({{1}, Le32(2), Le32(0)}), 0}}},
        {"release buffer", [&] { return stream->ReleaseBuffer(2); }, {{kStream, Cat({{1}, Le32(2)}), 0}}},
        {"start", [&] { return stream->Start(2, 0x0102030405060708LL); },
         {{kStream, Cat({{2}, Le32(2), {8, 7, 6, 5, 4, 3, 2, 1}}), 0}}},
        {"stop", [&] { return stream->Stop(2); }, {{kStream, Cat({{3}, Le32(2)}), 0}}},
        {"stream status", [&] { return stream->GetStatus(2, writeOffset, status); },
         {{kStream, Cat({{0}, Le32(2)}), 12}}},
        {"read item 300", [&] { return vpd->ReadItem(1, "PN", out, 300); }, {{kVpd, {1, 2, 2, 'P', 'N', 44}, 301}}},
        {"read item -1", [&] { return vpd->ReadItem(4, "SN", out, -1); }, {{kVpd, {1, 4, 2, 'S', 'N', 255}, 0}}},
        {"delete flags 0", [&] { return vpd->DeleteItem(0, "K"); }, {{kVpd, {0, 0, 1, 'K'}, 0}}},
        {"delete flags 2", [&] { return vpd->DeleteItem(2, "K"); }, {{kVpd, {0, 2, 1, 'K'}, 0}}},
        {"delete flags 3", [&] { return vpd->DeleteItem(3, "K"); }, {{kVpd, {0, 2, 1, 'K'}, 0}}},
        {"delete flags 6", [&] { return vpd->DeleteItem(6, "K"); }, {{kVpd, {0, 6, 1, 'K'}, 0}}},
        {"write item", [&] { return vpd->WriteItem(4, "K", {9, 8}); }, {{kVpd, {3, 4, 1, 'K', 2, 9, 8}, 0}}},
        {"raw write", [&] { return vpd->WriteRaw({7}, -1); }, {{kVpd, Cat({{4}, Le32(-1), Le32(1), {7}}), 0}}},
    };
    for (const auto& c : cases) {
        TakeSent();
        EXPECT_EQ(c.call(), c.result) << c.what;
        const auto sent = TakeSent();
        ASSERT_EQ(sent.size(), c.sent.size()) << c.what;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].code, c.sent[i].code) << c.what;
            EXPECT_EQ(sent[i].bytes, c.sent[i].bytes) << c.what;
            EXPECT_EQ(sent[i].room, c.sent[i].room) << c.what;
        }
    }
    EXPECT_EQ(writeOffset, 4096);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ZqBb2Dal_Vpd::SectionOf(1), 2);
    EXPECT_EQ(ZqBb2Dal_Vpd::SectionOf(4), 4);
}

TEST_F(ZqBb2DalBytes, ReadItemCopiesAtMostMaxLength)
{
    // The driver claims 200 bytes of item; the caller asked for 3.
    Answer([](const Sent&) { return std::pair<std::uint32_t, Bytes>{0, Cat({{200}, Bytes(200, 'x')})}; });
    Bytes out;
    ASSERT_EQ(m_dal.GetVpdPart()->ReadItem(1, "PN", out, 3), ZQAPI_OK);
    EXPECT_EQ(out, Bytes(3, 'x'));
    // The driver claims more than it returned.
    Answer([](const Sent&) { return std::pair<std::uint32_t, Bytes>{0, {50, 'a', 'b'}}; });
    ASSERT_EQ(m_dal.GetVpdPart()->ReadItem(1, "PN", out, 100), ZQAPI_OK);
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    out = {1};
    ASSERT_EQ(m_dal.GetVpdPart()->ReadItem(1, "PN", out, -1), ZQAPI_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m_dal.GetVpdPart()->ReadItem(1, std::string(256, 'k'), out, 3), ZQAPI_E_INVALID_ARG);
}

TEST_F(ZqBb2DalBytes, RegisterBatches)
{
    ZqBb2Dal_Brp* brp = m_dal.GetBrpPart();
    auto bus = [](std::int32_t transfer, std::int32_t readLength, std::size_t dataLength) {
        Bb2BrpOp op;
        op.kind = 1;
        op.busAddress = 0x50;
        op.transfer = transfer;
        op.readLength = readLength;
        op.writeData.assign(dataLength, 0xAB);
        return op;
    };
    EXPECT_EQ(brp->Execute({}), ZQAPI_E_NOT_INITIALIZED);
    brp->Init(16, 20);
    EXPECT_EQ(brp->Execute({}), ZQAPI_OK);
    EXPECT_TRUE(TakeSent().empty());

    // The limits apply to each operation: cost data + 8 against 20, reply readLength + 1 against 16.
    struct Limit {
        Bb2BrpOp op;
        ZQAPI_RESULT result;
    };
    const Limit limits[] = {
        {bus(2, 0, 12), ZQAPI_OK}, {bus(2, 0, 13), ZQAPI_E_BUF_TOO_SMALL},
        {bus(1, 15, 0), ZQAPI_OK}, {bus(1, 16, 0), ZQAPI_E_BUF_TOO_SMALL},
        {bus(2, 1, 0), ZQAPI_E_INVALID}, {bus(3, 1, 0), ZQAPI_E_INVALID}, {bus(5, 0, 0), ZQAPI_E_INVALID},
    };
    Answer([](const Sent& s) { return std::pair<std::uint32_t, Bytes>{0, Bytes(s.room, 0)}; });
    for (const auto& l : limits) {
        EXPECT_EQ(brp->Execute({l.op}), l.result) << l.op.transfer << " " << l.op.readLength;
        EXPECT_EQ(TakeSent().size(), l.result == ZQAPI_OK ? 1u : 0u);
    }
    Bb2BrpOp bad;
    bad.kind = 6;
    EXPECT_EQ(brp->Execute({bad}), ZQAPI_E_NOT_IMPLEMENTED);

    // A batch compared whole: its bytes, its reply room and the decoded results.
    Bb2BrpOp read64;
    read64.kind = 2;
    read64.address64 = (std::int64_t{7} << 32) | 3;
    Bb2BrpOp read32;
    read32.kind = 3;
    read32.address32 = 0x1234;
    Bb2BrpOp write64;
    write64.kind = 4;
    write64.write64 = {3, 7, -2, true};
    Bb2BrpOp write32;
    write32.kind = 5;
    write32.write32 = {0x40, 5};
    const std::vector<Bb2BrpOp> batch{bus(1, 0, 0), read64, bus(4, 2, 1), write64, read32, bus(2, 0, 2), write32,
                                      bus(3, 0, 0)};
    Answer([](const Sent&) {
        return std::pair<std::uint32_t, Bytes>{0, Cat({{9}, Le32(0x11223344), {2, 0xC1, 0xC2}, Le32(-7), {0}})};
    });
    std::vector<Bb2BrpResult> results;
    ASSERT_EQ(brp->Execute(batch, results), ZQAPI_OK);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kBrp);
    EXPECT_EQ(sent[0].room, 1u + 4 + 3 + 4 + 1);
    const Bytes expected = Cat({Le32(8),
                                Cat({{0}, Le32(0x50), Le32(8), {0}, Le32(0)}),           // read, 0 bytes: 8 reply bits
                                Cat({{1}, Le32(3), Le32(7), {0}}),                       // 10 bytes
                                Cat({{0}, Le32(0x50), Le32(24), {2}, Le32(8), {0xAB}}),  // write then read
                                Cat({{3}, Le32(3), Le32(7), Le32(-2), {1}}),             // 14 bytes
                                Cat({{2}, Le32(0x1234)}),
                                Cat({{0}, Le32(0x50), Le32(8), {1}, Le32(16), {0xAB, 0xAB}}),
                                Cat({{4}, Le32(0x40), Le32(5)}),                         // 9 bytes
                                Cat({{0}, Le32(0x50), Le32(0), {1}, Le32(0)})});
    EXPECT_EQ(sent[0].bytes, expected);
    ASSERT_EQ(results.size(), batch.size());
    EXPECT_EQ(results[0].status, 0);  // driver status 9 has no meaning
    EXPECT_EQ(results[1].wideReadValue, 0x11223344);
    EXPECT_EQ(results[2].status, 3);
    EXPECT_EQ(results[2].data, (Bytes{0xC1, 0xC2}));
    EXPECT_EQ(results[3].kind, 4);
    EXPECT_EQ(results[4].readValue, -7);
    EXPECT_EQ(results[5].status, 1);
    EXPECT_EQ(results[7].status, 0);
    // A reply shorter than the operations read is a driver fault, not a read past the reply.
    EXPECT_EQ(ZqBb2Dal_Brp::ParseResults(batch, Bytes(3, 0), results), ZQAPI_E_DEV_DRIVER);
}

TEST_F(ZqBb2DalBytes, DeviceListAndInformationAreBounded)
{
    struct ListCase {
        const char* what;
        std::int32_t announced;
        Bytes list;  // the second reply
        ZQAPI_RESULT result;
        std::size_t entries;
    };
    const Bytes entry{0x82, 0x08, 1, 5, 0, 0, 0, 7, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    const ListCase cases[] = {
        {"one entry", 20, Cat({{1, 0}, entry}), ZQAPI_OK, 1},
        {"a count beyond the size", 20, Cat({{5, 0}, entry}), ZQAPI_OK, 1},
        {"a count beyond the reply", 2 + 18 * 3, Cat({{3, 0}, entry}), ZQAPI_OK, 1},
        {"nothing announced", 0, {}, ZQAPI_OK, 0},
        {"a negative count", 20, Cat({{0xFF, 0xFF}, entry}), ZQAPI_OK, 0},
        {"an impossible size", 0x7FFFFFFF, {}, ZQAPI_E_DEV_DRIVER, 0},
    };
    std::vector<Sent> firstSent;
    for (const auto& c : cases) {
        Answer([&c](const Sent& s) {
            return std::pair<std::uint32_t, Bytes>{0, s.bytes[0] == 1 ? Le32(c.announced) : c.list};
        });
        std::vector<Bb2DeviceListEntry> list;
        TakeSent();
        EXPECT_EQ(m_dal.GetDevicePart()->GetDeviceList(list), c.result) << c.what;
        if (&c == &cases[0]) firstSent = TakeSent();
        ASSERT_EQ(list.size(), c.entries) << c.what;
        if (c.entries == 1) {
            EXPECT_EQ(list[0].location1, 2178);
            EXPECT_EQ(list[0].location2, 1);
            EXPECT_EQ(list[0].index, 5);
            EXPECT_EQ(list[0].extra2, 7);
            EXPECT_EQ(list[0].size, 100);
        }
    }
    const auto& sent = firstSent;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, kDriver);
    EXPECT_EQ(sent[0].bytes, Bytes{1});
    EXPECT_EQ(sent[1].bytes, Cat({{2}, Le32(20)}));
    EXPECT_EQ(sent[1].room, 20u);

    // The information record: a format byte other than 1 fills the fields and fails.
    Bytes record(57, 0);
    record[1] = 0x2A;
    record[9] = 0x82;
    record[10] = 0x08;
    record[11] = 3;
    record[12] = 0xFE;
    record[13] = 0xFF;
    record[14] = 1;
    for (std::size_t i = 15; i < 57; ++i) record[i] = 'n';  // a name without its zero byte
    record[24] = 9;
    Answer([&record](const Sent&) { return std::pair<std::uint32_t, Bytes>{0, record}; });
    Bb2DalDeviceInfo info;
    EXPECT_EQ(m_dal.GetDevicePart()->GetDeviceInfo(info), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(info.valid, -1);
    EXPECT_EQ(info.serial, 0x2A);
    EXPECT_EQ(info.typeNumber, 2178);
    EXPECT_EQ(info.byte11, 3);
    EXPECT_EQ(info.word12, -2);
    std::string name(42, 'n');
    name[24 - 15] = 9;  // the same bytes as code24
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.code24, -1);
    record[0] = 1;
    Bb2DalDeviceInfo good;
    EXPECT_EQ(m_dal.GetDevicePart()->GetDeviceInfo(good), ZQAPI_OK);
    EXPECT_EQ(good.valid, 1);

    // A descriptor size beyond any chunk is refused before anything is sized; out stays.
    Answer([](const Sent& s) {
        return std::pair<std::uint32_t, Bytes>{0, s.bytes[0] == 4 ? Le32(0x7FFFFFF0) : Bytes{}};
    });
    Bytes chunk{1, 2};
    EXPECT_EQ(m_dal.GetDevicePart()->GetDescriptor(16, chunk), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(chunk, (Bytes{1, 2}));
    Answer([](const Sent& s) {
        return std::pair<std::uint32_t, Bytes>{0, s.bytes[0] == 4 ? Le32(3) : Bytes{7, 8, 9}};
    });
    TakeSent();
    EXPECT_EQ(m_dal.GetDevicePart()->GetDescriptor(16, chunk), ZQAPI_OK);
    EXPECT_EQ(chunk, (Bytes{7, 8, 9}));
    const auto chunkSent = TakeSent();
    ASSERT_EQ(chunkSent.size(), 2u);
    EXPECT_EQ(chunkSent[0].bytes, Cat({{4}, Le32(16)}));
    EXPECT_EQ(chunkSent[1].bytes, Cat({{3}, Le32(16), Le32(3)}));
}

TEST_F(ZqBb2DalBytes, EventsAndDriverVersion)
{
    std::unique_ptr<IXpAsyncIoCtl> request(Xp::Instance().CreateAsyncIoCtl());
    ZqBb2Dal_Event* events = m_dal.GetEventPart();
    ASSERT_EQ(events->PrepareEventRequest(request.get()), ZQAPI_OK);
    EXPECT_EQ(request->m_IoCtlCode, kDevice);
    std::uint32_t n = 0;
    const std::uint8_t* in = request->GetInBuffer(n);
    EXPECT_EQ(Bytes(in, in + n), (Bytes{9, 2, 0}));
    std::uint8_t* reply = request->GetOutBuffer(n);
    ASSERT_EQ(n, 9u);
    struct EventCase {
        std::uint8_t status;
        std::int32_t code;
        ZQAPI_RESULT result;
        std::int32_t type, value1;
    };
    const EventCase cases[] = {{0, 1, ZQAPI_OK, 4, 1}, {0, 2, ZQAPI_OK, 4, 2}, {0, 3, ZQAPI_E_DEV_DRIVER, 4, 0},
                               {1, 1, ZQAPI_E_DEV_DRIVER, 0, 0}};
    for (const auto& c : cases) {
        reply[0] = c.status;
        const Bytes code = Le32(c.code);
        std::copy(code.begin(), code.end(), reply + 1);
        std::int32_t type = -1, v1 = -1, v2 = -1;
        EXPECT_EQ(events->DecodeEvent(request.get(), type, v1, v2), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(v1, c.value1);
        EXPECT_EQ(v2, 0);
    }
    TakeSent();
    EXPECT_EQ(events->EnableEvents(), ZQAPI_OK);
    EXPECT_EQ(events->DisableEvents(), ZQAPI_OK);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (Bytes{9, 0, 0}));
    EXPECT_EQ(sent[1].bytes, (Bytes{9, 1, 0}));

    Answer([](const Sent&) { return std::pair<std::uint32_t, Bytes>{0xE0000005u, {}}; });
    Bb2DalDriverVersion v;
    EXPECT_EQ(m_dal.GetDriverVersion(v), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(v.major, -1);
    EXPECT_EQ(v.minor, -1);
    EXPECT_EQ(v.micro, -1);
    EXPECT_EQ(v.build, -1);
    EXPECT_EQ(m_dal.GetIoConfigPart()->GetIoConfig(), ZQAPI_E_NOT_IMPLEMENTED);
}

TEST_F(ZqBb2DalBytes, CloneChecksItsNewHandle)
{
    ZqBb2Dal* copy = nullptr;
    ASSERT_EQ(m_dal.Clone(copy, true), ZQAPI_OK);
    std::unique_ptr<ZqBb2Dal> owned(copy);
    ASSERT_NE(owned->GetDevicePart(), nullptr);
    EXPECT_EQ(owned->GetDevicePart()->Restart(1), ZQAPI_OK);
    // Once the device is gone the second handle cannot open: no DAL is made, and `out` keeps
    // what it held.
    SimDriverNodes::Instance().Remove(m_node);
    ZqBb2Dal* kept = owned.get();
    EXPECT_NE(m_dal.Clone(kept, true), ZQAPI_OK);
    EXPECT_EQ(kept, owned.get());
    ZqBb2Dal closed;
    ZqBb2Dal* none = nullptr;
    EXPECT_EQ(closed.Clone(none, true), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(closed.GetDevicePart(), nullptr);
}

}  // namespace ZqBb2DalTest
