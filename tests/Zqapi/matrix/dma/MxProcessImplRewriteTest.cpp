// The DMA-based matrix process on a simulated card whose every frame carries its own stamp,
// while the host's control thread is held up now and then for a few frame periods. A host that
// programs the next input buffer too late leaves the card writing the same buffer again, so the
// buffer an interrupt names soon holds a later frame of the card: such a frame never reaches the
// callbacks as received under the interrupt's number. Every frame handed on as received carries
// the stamp of the card frame its number names; the periods without one get stand-ins, and the
// frames lost to the card's writing over them are counted.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/SanitizerBuild.h"

namespace MxProcessImplRewriteTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000769;
constexpr std::int32_t kStd625 = 89;
constexpr std::size_t kSdStride = 1920;  // a v210 line of 720 samples
constexpr std::size_t kSdFrame = kSdStride * 576;
// The picture file holds this many frames, each stamped with its index; the card plays them in
// turn, so card frame k carries stamp k mod kStamps.
constexpr std::int64_t kStamps = 16;

// A frame period of the card's slowed clock, in microseconds of the steady clock.
constexpr std::int64_t kCardPeriodUs = 40000 * MxDmaTest::kSlowClock;

using namespace MxDmaTest;

// The process with a control thread that a test can hold up: the next time it has nothing to
// do, it sleeps for the time asked, as a host busy elsewhere would, and then goes on.
class StalledProcess : public MxProcessImpl {
public:
    ~StalledProcess() override { Stop(); }
    void StallOnce(std::int64_t us) { m_StallUs = us; }

protected:
    void WaitForMessages(std::unique_lock<std::mutex>& lock, std::int64_t ms) override
    {
        const std::int64_t us = m_StallUs.load();
        if (us > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            m_StallUs = 0;
            lock.lock();
        }
        MxProcessImpl::WaitForMessages(lock, ms);
    }

private:
    std::atomic<std::int64_t> m_StallUs{0};
};

// What the callbacks saw: per period the user's frame number, the row's status and stamp.
struct Seen {
    struct Period {
        std::int64_t m_Frame = 0;
        std::int32_t m_Status = -1;
        std::int64_t m_Stamp = -1;
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Period> m_Periods;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        Period p;
        p.m_Frame = data->m_Frame;
        const ZqMxFrame* f = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        if (f != nullptr) {
            p.m_Status = f->m_Status;
            const MxVideoBufPlane& plane = f->m_Video[0].m_Planes[0];
            if (f->m_Status == 0 && plane.m_Data != nullptr && f->m_Video[0].m_NumLines > 0)
                p.m_Stamp = ReadLineStamp(plane.m_Data);
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Periods.push_back(p);
        seen.m_Changed.notify_all();
    }
    // Waits until `n` periods in all reached the callbacks.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Periods.size() >= n; });
    }
    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Periods.size();
    }
    std::vector<Period> Copy()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Periods;
    }
};

class MxProcessImplRewrite : public SimCardFixture<> {
protected:
    void SetUp() override
    {
        m_Scratch = std::make_unique<PlatformTest::ScratchFolder>();
        const std::vector<std::uint8_t> base = SdiTestSignals::Picture(720, 576, 769);
        ASSERT_EQ(base.size(), kSdFrame);
        std::vector<std::uint8_t> frames;
        frames.reserve(kSdFrame * std::size_t(kStamps));
        for (std::int64_t k = 0; k < kStamps; ++k) {
            frames.insert(frames.end(), base.begin(), base.end());
            // Picture line 0: the first line of field 1.
            StampLine(frames.data() + std::size_t(k) * kSdFrame, k);
        }
        SdiTestSignals::WriteFile(Path("stamped.v210"), frames.data(), frames.size());

        SimDeviceConfig d = PcieCard(kSerial, kSlowClock);
        SimSdiFbPortConfig in;
        in.m_Standard = kStd625;
        in.m_Picture = Path("stamped.v210");
        in.m_Frames = 8;
        d.m_Ports = {SdiPort({kInputCap, kSdiCap, kMxCapMatrix2}, CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd625), in)};
        InstallCard(d);
    }
    void TearDown() override
    {
        SimCardFixture::TearDown();
        m_Scratch.reset();
    }
    std::string Path(const char* name) const { return (*m_Scratch / name).string(); }

    std::unique_ptr<PlatformTest::ScratchFolder> m_Scratch;
};

// The control thread is held up for 1.2, 2.5 and 3.5 card periods, twice each, ten periods
// apart. Held up past two periods, it programs the next buffer after the card has taken the
// one it was writing again; past three, that buffer already holds the card's next frame when
// its interrupt is handled. The frames that come through as received each carry their own
// card frame's stamp (one relation between frame number and stamp all through the run), the
// others are stand-ins, and the frames the card wrote over were counted.
TEST_F(MxProcessImplRewrite, EveryFrameHandedOnAsReceivedIsTheCardFrameItsNumberNames)
{
    StalledProcess process;
    Seen seen;
    ZqMxPort port(ZqVideoStandard{kStd625, 0}, -1);
    ASSERT_EQ(port.AddPort(&m_Card, 1, 0), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(0, *port.Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.SetEndToEndDelay(16), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);

    bool got = seen.WaitFor(20);
    for (const double periods : {1.2, 2.5, 3.5, 1.2, 2.5, 3.5}) {
        if (!got)
            break;
        process.StallOnce(std::int64_t(periods * double(kCardPeriodUs)));
        got = seen.WaitFor(seen.Size() + 10);
    }
    got = got && seen.WaitFor(seen.Size() + 10);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got) << "periods kept coming through the stalls";
    const MxProcessImpl::RunCounters counters = process.Counters();

    const std::vector<Seen::Period> periods = seen.Copy();
    // The relation of frame number to stamp, as the received frames show it: one for all.
    std::map<std::int64_t, std::int32_t> relations;
    std::int32_t received = 0, duplicates = 0, empty = 0;
    for (const Seen::Period& p : periods) {
        if (p.m_Status == 0) {
            ++received;
            ASSERT_NE(p.m_Stamp, -1) << "frame " << p.m_Frame << " carries a stamp";
            ++relations[((p.m_Stamp - p.m_Frame) % kStamps + kStamps) % kStamps];
        } else if (p.m_Status == 3) {
            ++duplicates;
        } else {
            EXPECT_EQ(p.m_Status, 4) << "frame " << p.m_Frame;
            ++empty;
        }
    }
    std::string seenRelations;
    for (const auto& [relation, count] : relations)
        seenRelations += " " + std::to_string(relation) + " (" + std::to_string(count) + " frames)";
    EXPECT_EQ(relations.size(), 1u) << "stamp minus frame number, modulo " << kStamps << ":" << seenRelations
                                    << "; frames the card wrote over, counted: " << counters.m_RewrittenFrames;
    EXPECT_GE(received, 20);
    EXPECT_GE(counters.m_RewrittenFrames, 1) << "the stalls made the host program a buffer late";
    EXPECT_LE(duplicates, counters.m_Duplicates);
    EXPECT_LE(empty, counters.m_EmptyFrames);
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
}

}  // namespace MxProcessImplRewriteTestLocal
