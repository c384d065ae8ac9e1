// Erasing and programming a CFI flash with both command sets against the simulated flash (its
// query after JESD68, the AMD and Intel command sets), and the status rules of each set as tables.

#include "Zqapi/os/CfiProtocol.h"
#include "platform/devices/SimCfiFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace CfiProtocolTest {

using namespace Zqapi;
using Platform::Devices::SimCfiFlash;
using Platform::Devices::SimCfiFlashConfig;

// The card's flash bus in front of the simulated flash.
struct Bus {
    SimCfiFlash* flash = nullptr;
    int width = 2;
    int readDelayMs = 0;  // one read that takes this long (then 0)
    int heldAfterReadMs = 0;  // the caller held off this long after one read (then 0)
    static ZQAPI_RESULT Read(void* user, std::uint32_t address, std::uint32_t& value)
    {
        Bus* bus = static_cast<Bus*>(user);
        if (bus->readDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(bus->readDelayMs));
            bus->readDelayMs = 0;
        }
        const bool read = bus->flash->Read(address, value);
        if (bus->heldAfterReadMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(bus->heldAfterReadMs));
            bus->heldAfterReadMs = 0;
        }
        return read ? ZQAPI_OK : ZQAPI_E_DEVICE;
    }
    static ZQAPI_RESULT Write(void* user, std::uint32_t address, const std::uint8_t* data, std::uint32_t bytes)
    {
        Bus* bus = static_cast<Bus*>(user);
        for (std::uint32_t at = 0; at + bus->width <= bytes; at += bus->width) {
            std::uint32_t v = 0;
            for (int i = 0; i < bus->width; ++i)
                v |= std::uint32_t(data[at + i]) << (8 * i);
            if (!bus->flash->Write(address + at / bus->width, v))
                return ZQAPI_E_DEVICE;
        }
        return ZQAPI_OK;
    }
};

struct Rig {
    explicit Rig(SimCfiFlashConfig config) : flash(config)
    {
        bus.flash = &flash;
        bus.width = config.width;
        if (config.commandSet == 1)
            protocol = std::make_unique<IntelCfiWriteProtocol>(config.width, &Bus::Read, &Bus::Write, &bus);
        else
            protocol = std::make_unique<AmdCfiWriteProtocol>(config.width, &Bus::Read, &Bus::Write, &bus);
    }
    std::vector<std::string> Commands(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : flash.Log())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    SimCfiFlash flash;
    Bus bus;
    std::unique_ptr<CfiWriteProtocol> protocol;
};

SimCfiFlashConfig Config(int set, int width)
{
    SimCfiFlashConfig c;
    c.commandSet = set;
    c.width = width;
    c.sectors = 6;
    c.sectorSize = 1024;
    c.bufferSize = 32;
    return c;
}

// The same flash with query time-outs far above a busy machine's pauses (262 ms a buffer write,
// 1 s a block, 4 s the chip), for the cases that count the flash's commands and reads rather than
// its times. The cases about time-outs keep the defaults.
SimCfiFlashConfig Roomy(int set, int width)
{
    SimCfiFlashConfig c = Config(set, width);
    c.bufferWriteTypicalLog2Us = 10;
    c.bufferWriteMaxLog2 = 8;
    c.blockEraseTypicalLog2Ms = 8;
    c.blockEraseMaxLog2 = 2;
    c.chipEraseTypicalLog2Ms = 10;
    c.chipEraseMaxLog2 = 2;
    return c;
}

std::vector<std::uint8_t> Image(std::size_t n)
{
    std::vector<std::uint8_t> image(n);
    for (std::size_t i = 0; i < n; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9) + 1);
    return image;
}

TEST(CfiProtocol, QueryGeometry)
{
    for (int set : {1, 2}) {
        Rig rig(Config(set, 2));
        EXPECT_EQ(ZQAPI_E_NOT_INITIALIZED, rig.protocol->EraseRange(0, 10));
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
        EXPECT_EQ(set, rig.protocol->GetCommandSet());
        EXPECT_EQ(32u, rig.protocol->BufferSize());
        EXPECT_EQ(8192u, rig.protocol->DeviceSize());  // 6 KiB rounded up to a power of two
        ASSERT_EQ(6u, rig.protocol->Sectors().size());
        EXPECT_EQ(1024u / 2, rig.protocol->Sectors()[1].m_StartWord);
        EXPECT_EQ(32, rig.protocol->BlockEraseTimeoutMs());  // 2^3 ms typical, 2^2 times that at most
        EXPECT_EQ(2, rig.protocol->BufferWriteTimeoutMs());  // 2^7 us x 2^3 = 1024 us, rounded up
        EXPECT_EQ(ZQAPI_E_INVALID_ARG, rig.protocol->EraseSector(6));
        int first = 0, count = 0;
        EXPECT_EQ(ZQAPI_E_INVALID_SIZE, rig.protocol->FindSectors(0, 6 * 1024 + 1, first, count));
        ASSERT_EQ(ZQAPI_OK, rig.protocol->FindSectors(1000 / 2, 100, first, count));
        EXPECT_EQ(0, first);
        EXPECT_EQ(2, count);
    }
}

TEST(CfiProtocol, WriteReadsBackOnBothSetsAndWidths)
{
    for (int set : {1, 2})
        for (int width : {1, 2, 4}) {
            Rig rig(Roomy(set, width));
            ASSERT_EQ(ZQAPI_OK, rig.protocol->Init()) << set << " x" << width;
            // From inside sector 1 across sectors 2 and 3 into 4; the length is no whole number of
            // words, and the caller's buffer ends with the image.
            const std::uint32_t start = 1024 + 200;
            const std::vector<std::uint8_t> image = Image(3 * 1024 + 1 + (width == 4 ? 2 : 0));
            ASSERT_EQ(ZQAPI_OK, rig.protocol->Write(start, image.data(), static_cast<std::uint32_t>(image.size())))
                << set << " x" << width;
            const auto& contents = rig.flash.Contents();
            EXPECT_TRUE(std::equal(image.begin(), image.end(), contents.begin() + start)) << set << " x" << width;
            // The last word's bytes beyond the image are left erased.
            for (std::size_t at = start + image.size(); at % width != 0; ++at)
                EXPECT_EQ(0xFF, contents[at]) << set << " x" << width;
            EXPECT_EQ(0xFF, contents[start - 1]);
            EXPECT_EQ((std::vector<std::string>{"erase 1", "erase 2", "erase 3", "erase 4"}), rig.Commands("erase"))
                << set << " x" << width;
            // Each program command fills at most one write buffer and stays inside one sector.
            for (const std::string& line : rig.Commands("program")) {
                const auto words = std::stoul(line.substr(line.rfind(' ') + 1));
                EXPECT_LE(words * width, 32u) << line;
            }
        }
}

TEST(CfiProtocol, SectorsFlaggedErasedAreNotErasedAgain)
{
    for (int set : {1, 2}) {
        Rig rig(Roomy(set, 2));
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
        ASSERT_EQ(ZQAPI_OK, rig.protocol->EraseRange(2048, 2048));
        EXPECT_EQ((std::vector<std::string>{"erase 2", "erase 3"}), rig.Commands("erase"));
        const auto image = Image(3000);
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Write(1024, image.data(), 3000));
        EXPECT_EQ((std::vector<std::string>{"erase 2", "erase 3", "erase 1"}), rig.Commands("erase")) << set;
        // Programming cleared the flags: a second write erases again.
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Write(2048, image.data(), 10));
        EXPECT_EQ(4u, rig.Commands("erase").size());
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 10, rig.flash.Contents().begin() + 2048));
    }
}

TEST(CfiProtocol, AmdChipErase)
{
    Rig rig(Roomy(2, 2));
    ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
    std::fill(rig.flash.MutableContents().begin(), rig.flash.MutableContents().end(), 0x00);
    ASSERT_EQ(ZQAPI_OK, rig.protocol->EraseChip());
    EXPECT_EQ(std::vector<std::string>{"chip-erase"}, rig.flash.Log());
    EXPECT_TRUE(std::all_of(rig.flash.Contents().begin(), rig.flash.Contents().end(), [](auto b) { return b == 0xFF; }));
    ASSERT_EQ(ZQAPI_OK, rig.protocol->EraseChip());  // everything flagged erased: no command
    EXPECT_EQ(1u, rig.flash.Log().size());
}

// ---- AMD toggle-bit polling ----

struct Scripted {
    std::deque<std::uint32_t> reads;
    static ZQAPI_RESULT Read(void* user, std::uint32_t, std::uint32_t& value)
    {
        auto* s = static_cast<Scripted*>(user);
        if (s->reads.empty())
            return ZQAPI_E_DEVICE;
        value = s->reads.front();
        s->reads.pop_front();
        return ZQAPI_OK;
    }
    static ZQAPI_RESULT Write(void*, std::uint32_t, const std::uint8_t*, std::uint32_t) { return ZQAPI_OK; }
};

TEST(CfiProtocol, AmdPollPatterns)
{
    struct Case {
        const char* what;
        std::uint32_t r1, r2, r3, expected, flags;
    } cases[] = {
        {"DQ6 toggles: busy", 0x00, 0x40, 0x00, 0xFF, AmdCfiWriteProtocol::kPollBusy},
        {"DQ6 toggles with DQ5: time-out", 0x20, 0x60, 0x20, 0xFF, AmdCfiWriteProtocol::kPollTimeout},
        {"DQ6 toggles, DQ2 steady, DQ1: abort", 0x02, 0x42, 0x02, 0xFF, AmdCfiWriteProtocol::kPollAbort},
        {"DQ6 and DQ2 toggle with DQ1: busy", 0x02, 0x46, 0x02, 0xFF, AmdCfiWriteProtocol::kPollBusy},
        {"DQ2 toggles alone: suspended", 0x00, 0x04, 0x00, 0xFF, AmdCfiWriteProtocol::kPollSuspended},
        {"nothing toggles: done", 0x5A, 0x5A, 0x5A, 0x00, AmdCfiWriteProtocol::kPollDone},
        {"DQ6 once, DQ2 twice, data at last: done", 0x00, 0x44, 0x40, 0x40, AmdCfiWriteProtocol::kPollDone},
        {"DQ6 once, DQ2 twice, other data: suspended", 0x00, 0x44, 0x40, 0x55, AmdCfiWriteProtocol::kPollSuspended},
    };
    for (const Case& k : cases) {
        Scripted script{{k.r1, k.r2, k.r3}};
        AmdCfiWriteProtocol amd(2, &Scripted::Read, &Scripted::Write, &script);
        script.reads = {k.r1, k.r2, k.r3};  // the constructor's register reads took the first ones
        std::uint32_t flags = 0;
        ASSERT_EQ(ZQAPI_OK, amd.PollStatus(0, k.expected, flags)) << k.what;
        EXPECT_EQ(k.flags, flags & 0xFFFF0000u) << k.what;
    }
    // A failing read ends the poll with its result.
    Scripted empty;
    AmdCfiWriteProtocol amd(2, &Scripted::Read, &Scripted::Write, &empty);
    std::uint32_t flags = 0;
    EXPECT_EQ(ZQAPI_E_DEVICE, amd.PollStatus(0, 0, flags));
}

TEST(CfiProtocol, AmdDq5TimeoutsRetryFiveTimesAtMost)
{
    for (int faults : {4, 5}) {
        Rig rig(Roomy(2, 2));
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
        rig.flash.SetProgramTimeouts(faults);
        const auto image = Image(64);
        const ZQAPI_RESULT r = rig.protocol->Write(0, image.data(), 64);
        const auto programs = rig.Commands("program");
        if (faults == 4) {
            EXPECT_EQ(ZQAPI_OK, r);
            ASSERT_EQ(6u, programs.size());  // the first chunk five times, then the second
            EXPECT_EQ(5, std::count(programs.begin(), programs.end(), "program 0 16"));
            EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.flash.Contents().begin()));
        } else {
            EXPECT_EQ(ZQAPI_E_EEPROM_WRITE, r);
            EXPECT_EQ(5u, programs.size());
        }
    }
}

// ---- Intel status register and locks ----

TEST(CfiProtocol, IntelStatusWords)
{
    struct Case {
        std::uint32_t status;
        ZQAPI_RESULT result;
    } cases[] = {
        {0xB0, ZQAPI_E_EEPROM_WRITE}, {0xA0, ZQAPI_E_EEPROM_FORMAT}, {0x82, ZQAPI_E_EEPROM_FORMAT},
        {0x80, ZQAPI_OK},             {0x88, ZQAPI_E_EEPROM_WRITE},  {0x30, ZQAPI_OK},
        {0x92, ZQAPI_E_EEPROM_WRITE},
    };
    Scripted script;
    IntelCfiWriteProtocol intel(2, &Scripted::Read, &Scripted::Write, &script);
    for (const Case& k : cases)
        EXPECT_EQ(k.result, intel.CheckStatus(k.status)) << std::hex << k.status;
    // Erase suspended: resumed until the status says otherwise.
    script.reads = {0xC0, 0x80};
    EXPECT_EQ(ZQAPI_OK, intel.CheckStatus(0xC0));
    EXPECT_TRUE(script.reads.empty());
}

TEST(CfiProtocol, IntelLockedSectorsAreUnlockedFirst)
{
    Rig rig(Roomy(1, 2));
    rig.flash.SetLocked(2, true);
    ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
    EXPECT_EQ(kCfiLocked, rig.protocol->Sectors()[2].m_Flags);
    EXPECT_EQ(0u, rig.protocol->Sectors()[1].m_Flags);
    const auto image = Image(1500);
    ASSERT_EQ(ZQAPI_OK, rig.protocol->Write(1024 + 512, image.data(), 1500));
    EXPECT_EQ((std::vector<std::string>{"erase 1", "unlock 2", "erase 2"}),
              [&] {
                  std::vector<std::string> v;
                  for (const auto& l : rig.flash.Log())
                      if (l.rfind("program", 0) != 0)
                          v.push_back(l);
                  return v;
              }());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.flash.Contents().begin() + 1024 + 512));
    EXPECT_EQ(0u, rig.protocol->Sectors()[2].m_Flags & (kCfiLocked | kCfiLockedDown));
}

// ---- waits that end ----

TEST(CfiProtocol, SectorThatNeverFinishesEndsAtTheQueryTimeout)
{
    for (int set : {1, 2}) {
        Rig rig(Config(set, 2));
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
        rig.flash.SetEraseNeverFinishes(1);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(ZQAPI_E_TIMEOUT, rig.protocol->EraseSector(1)) << set;
        const auto waited = std::chrono::steady_clock::now() - begin;
        // The deadline counts whole milliseconds.
        EXPECT_GE(waited, std::chrono::milliseconds(rig.protocol->BlockEraseTimeoutMs() - 1)) << set;
        EXPECT_EQ(0u, rig.protocol->Sectors()[1].m_Flags & kCfiErased);
    }
}

TEST(CfiProtocol, IntelEraseReadyAtTheDeadlineSucceeds)
{
    SimCfiFlashConfig config = Config(1, 2);
    config.busyReads = 1;
    Rig rig(config);
    ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
    // The first read after the erase command comes back ready, but only after the deadline.
    struct Late {
        static ZQAPI_RESULT Write(void* user, std::uint32_t address, const std::uint8_t* data, std::uint32_t bytes)
        {
            Bus* bus = static_cast<Bus*>(user);
            const ZQAPI_RESULT r = Bus::Write(user, address, data, bytes);
            if (bytes == 2 && data[0] == 0xD0 && address == 1024 / 2)
                bus->readDelayMs = 32 + 20;
            return r;
        }
    };
    IntelCfiWriteProtocol intel(2, &Bus::Read, &Late::Write, &rig.bus);
    ASSERT_EQ(ZQAPI_OK, intel.Init());
    EXPECT_EQ(ZQAPI_OK, intel.EraseSector(1));
    EXPECT_EQ(kCfiErased, intel.Sectors()[1].m_Flags & kCfiErased);
}

// A flash polled as often as the protocol likes is still done by the typical times its query gives,
// so a thread held off past a time-out finds it ready, as it would a real part: a write with erases
// and buffered programs succeeds on a flash that would otherwise stay busy for a million reads.
TEST(CfiProtocol, OperationsEndByTheirTypicalTimeHoweverOftenPolled)
{
    for (int set : {1, 2}) {
        SCOPED_TRACE(set);
        SimCfiFlashConfig config = Config(set, 2);
        config.busyReads = 1000000;
        Rig rig(config);
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Init());
        const auto image = Image(1500);
        ASSERT_EQ(ZQAPI_OK, rig.protocol->Write(1024 + 100, image.data(), 1500));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.flash.Contents().begin() + 1024 + 100));
        EXPECT_EQ((std::vector<std::string>{"erase 1", "erase 2"}), rig.Commands("erase"));
    }
}

// A busy reading, and then the thread held off past the deadline before it looks at the clock: the
// flash is asked once more, and its ready answer ends the erase well.
TEST(CfiProtocol, ABusyReadingBeforeTheDeadlineIsAskedAgainAfterIt)
{
    for (int set : {1, 2}) {
        SCOPED_TRACE(set);
        SimCfiFlashConfig config = Config(set, 2);
        config.busyReads = set == 1 ? 2 : 4;  // busy at the first look, ready at the next
        Rig rig(config);
        // Longer than the block-erase time-out the query gives (8 ms typical, 4 times that at most).
        static constexpr int kHeldMs = 32 * 4 + 20;
        struct Held {
            static ZQAPI_RESULT Write(void* user, std::uint32_t address, const std::uint8_t* data, std::uint32_t bytes)
            {
                Bus* bus = static_cast<Bus*>(user);
                const ZQAPI_RESULT r = Bus::Write(user, address, data, bytes);
                // The erase's confirmation at sector 1: 0xD0 in the Intel set, 0x30 in the AMD set.
                if (bytes == 2 && (data[0] == 0xD0 || data[0] == 0x30) && address == 1024 / 2)
                    bus->heldAfterReadMs = kHeldMs;
                return r;
            }
        };
        std::unique_ptr<CfiWriteProtocol> protocol;
        if (set == 1)
            protocol = std::make_unique<IntelCfiWriteProtocol>(2, &Bus::Read, &Held::Write, &rig.bus);
        else
            protocol = std::make_unique<AmdCfiWriteProtocol>(2, &Bus::Read, &Held::Write, &rig.bus);
        ASSERT_EQ(ZQAPI_OK, protocol->Init());
        ASSERT_GT(protocol->BlockEraseTimeoutMs(), 0);
        ASSERT_LT(protocol->BlockEraseTimeoutMs(), kHeldMs);
        EXPECT_EQ(ZQAPI_OK, protocol->EraseSector(1));
        EXPECT_EQ(kCfiErased, protocol->Sectors()[1].m_Flags & kCfiErased);
    }
}

}  // namespace CfiProtocolTest
