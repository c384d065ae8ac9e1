/*
 * Lets the DMA stages run without hardware or threads: a stage built through OnFakes finds fake
 * channels in its own channel list and asks a FakeHost for its workers. The host answers each such
 * request with a FakeWorker that starts no thread and writes to the host's one WorkerLog, so the
 * order of starts, stops and jobs across workers can be read from a single list. Workers hold a
 * reference to that log, so the host must outlive the stages bound to it.
 */
#pragma once
// Stand-ins around the DMA stages: a frame channel that records what the stages ask of it and
// answers transfer sizes by a formula of its own, a process that records the control messages
// and makes recording stage threads, and stage subclasses that take such channels in place of
// attached ports.

#include "Zqapi/matrix/dma/MxDmaStages.h"
#include "Zqapi/sdi/frame/HdChannel.h"

#include <memory>
#include <mutex>
#include <vector>

namespace DmaStageFakes {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;

// Filled by position in StartMatrix, so the order of the fields must follow the braces there.
struct StartCall {
    std::int64_t m_First = -1;
    bool m_Multi = false;
    std::int32_t m_Option2 = -1;
    std::uint32_t m_IdA = 0, m_IdB = 0;
    bool m_Flag = false;
};

class FakeChannel : public HdChannel {
public:
    FakeChannel(bool output, std::int32_t type, std::int32_t port = 1, std::int32_t deviceValue = 0)
        : HdChannel(output)
    {
        m_TypeNumber = type;
        m_Port = port;
        m_DeviceValue = deviceValue;
    }
    // Capabilities add up over several calls; none is taken away.
    void AddCap(std::int32_t cap) { m_PortCaps |= ZqCapSet(cap); }

    // 1000 bytes a line, a size of its own so that a plan shows where its sizes come from.
    ZQAPI_RESULT GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size) override
    {
        size = tr.m_NumLines * 1000;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size) override
    {
        // The factor differs per kind of query: 540 lines give 540000 as video, 1080000 as raw and
        // 1620000 as ancillary data, so a size tells which query it came from.
        size = tr.m_NumLines * 2000;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2) override
    {
        size = tr.m_NumLines * 3000;
        size2 = 0;
        return ZQAPI_OK;
    }
    std::int32_t GetNumFrames() override { return 8; }
    ZQAPI_RESULT StartMatrix(std::int64_t first, std::int32_t, bool multi, std::int32_t option2, std::uint32_t a,
                             std::uint32_t b, bool flag) override
    {
        // Recorded before the result is returned, so a start made to fail through m_StartResult
        // still leaves its entry. The second argument is not kept.
        m_Starts.push_back(StartCall{first, multi, option2, a, b, flag});
        return m_StartResult;
    }
    ZQAPI_RESULT StopMatrix() override
    {
        ++m_Stops;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetNextFrame(std::int64_t index) override
    {
        m_NextFrames.push_back(index);
        return ZQAPI_OK;
    }

    std::vector<StartCall> m_Starts;
    int m_Stops = 0;
    std::vector<std::int64_t> m_NextFrames;
    ZQAPI_RESULT m_StartResult = ZQAPI_OK;

protected:
    std::int32_t Category() const noexcept override { return 0; }
    std::int32_t HalFlag() const noexcept override { return 1; }
};

struct WorkerLog {
    std::mutex m_Lock;
    std::vector<std::string> m_Events;  // "start DMA 0 p15", "stop ...", "job ..."
    void Add(std::string e)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Events.push_back(std::move(e));
    }
};

class FakeWorker : public MxDmaWorker {
public:
    FakeWorker(WorkerLog& log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    ZQAPI_RESULT Start(const MxThreadSettings& s) override
    {
        // A worker named "DMA0" started with priority 15 logs "start DMA0 p15".
        m_Log.Add("start " + m_Name + " p" + std::to_string(s.m_Priority));
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Stop() override
    {
        m_Log.Add("stop " + m_Name);
        return ZQAPI_OK;
    }
    void PostJob(const MxDmaJob& job) override
    {
        m_Log.Add("job " + m_Name);
        // The job is kept, not run, and each post replaces the one before. This write is outside
        // the log's lock, so read it once posting has ended.
        m_LastJob = job;
    }
    WorkerLog& m_Log;
    std::string m_Name;
    MxDmaJob m_LastJob;
};

class FakeHost : public IMxDmaStageHost {
public:
    FakeHost()
    {
        // Two different priorities, so that the "p" part of a start event shows which settings a
        // stage picked.
        m_Settings[0].m_Priority = 15;
        m_Settings[1].m_Priority = 2;
    }
    void PostCtrlMessage(const MxCtrlMessage& m) override
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Messages.push_back(m);
    }
    // Every index but 0 gives the second entry, which keeps the access inside the array.
    const MxThreadSettings& GetThreadSettings(int which) const override { return m_Settings[which == 0 ? 0 : 1]; }
    MxProfile* GetInpDmaProfile(std::int32_t) override { return &m_InpDmaProfile; }
    std::unique_ptr<MxDmaWorker> CreateInpIntThread(MxPreProcess&, const std::vector<HdChannel*>& c) override
    {
        m_IntChannels = c.size();
        return Make("InpInt");
    }
    std::unique_ptr<MxDmaWorker> CreateOutpIntThread(const std::vector<HdChannel*>& c) override
    {
        m_IntChannels = c.size();
        return Make("OutpInt");
    }
    std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess&, HdChannel&, std::int32_t i, MxProfile& p) override
    {
        // The address is kept so that a test can check which profile object a stage passed on.
        m_DmaProfiles.push_back(&p);
        return Make("DMA" + std::to_string(i));
    }
    std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess&, std::int32_t i) override
    {
        return Make("Decode" + std::to_string(i));
    }
    std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder&, std::int32_t i) override
    {
        return Make("Encode" + std::to_string(i));
    }
    std::unique_ptr<MxDmaWorker> Make(const std::string& name)
    {
        auto w = std::make_unique<FakeWorker>(m_Log, name);
        // Ownership goes to the caller; this plain pointer dangles once the stage destroys its
        // worker.
        m_Workers.push_back(w.get());
        return w;
    }
    std::vector<MxCtrlMessage> Messages()
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Messages;
    }

    std::mutex m_Lock;
    std::vector<MxCtrlMessage> m_Messages;
    MxThreadSettings m_Settings[2];
    MxProfile m_InpDmaProfile;
    WorkerLog m_Log;
    std::vector<FakeWorker*> m_Workers;
    std::vector<MxProfile*> m_DmaProfiles;
    std::size_t m_IntChannels = 0;
};

// Stages on fake channels for a standard.
template <class Stage>
class OnFakes : public Stage {
public:
    // The channel lives on the heap, so the returned reference survives later calls, but not the
    // destructor's clear.
    FakeChannel& Add(bool output, std::int32_t type, std::int32_t port = 1, std::int32_t deviceValue = 0)
    {
        auto c = std::make_unique<FakeChannel>(output, type, port, deviceValue);
        FakeChannel& r = *c;
        this->m_Channels.push_back(std::move(c));
        return r;
    }
    void SetStandard(std::int32_t code, std::int32_t linkStd)
    {
        this->m_Ports.m_VideoStandard = ZqVideoStandard{code, 0};
        this->m_Ports.m_LinkStandard = linkStd;
    }
    // Runs before the base destructor, which therefore finds no channels left.
    ~OnFakes() override { this->m_Channels.clear(); }
};

}  // namespace DmaStageFakes
