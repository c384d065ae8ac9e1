// The ST 2110 receive FIFO's control side: attach to a port's network function, start and stop
// the pipe, its IP filter and the multicast membership, and the receive worker that hands the
// pipe's packet records to the data interface.

#include "Zqapi/public/inpchannel/ZqRxFifo.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/St2110DataPath.h"
#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/net/ZqIpNet.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace AvFifo {

using namespace Zqapi;

namespace {

// The result of a network query that found no way out through the adapter.
constexpr ZQAPI_RESULT kRxFifoNoRoute = 4379;

bool RxFifoIsMulticast(const IpPars& p)
{
    return p.m_IpVersion == 1 ? p.m_DstIp[0] == 0xFF : (p.m_DstIp[0] >= 224 && p.m_DstIp[0] <= 239);
}

// Start and Stop both build this list from m_pars, so the leave names the same sources as the
// join. No filters give an empty list, which JoinMulticastGroups takes as a join for any source.
std::vector<ZqIpSrcFlt> RxFifoSources(const IpPars& p)
{
    std::vector<ZqIpSrcFlt> out;
    for (const IpSourceFilter& f : p.m_SrcFilters) {
        ZqIpSrcFlt s{};
        std::memcpy(s.m_SrcFltIp, f.m_Address, 16);
        s.m_SrcFltPort = static_cast<std::uint16_t>(f.m_Port < 0 ? 0 : f.m_Port);
        out.push_back(s);
    }
    return out;
}

}  // namespace

std::int32_t CheckNetworkStatus(ZqDevice& device, std::int32_t port, const IpPars& pars)
{
    const ZQAPI_RESULT r = device.GetNwOperStatus(port, pars.m_IpVersion == 0, pars.m_IpVersion == 1, pars.m_VlanId);
    // Results below 4096 count as ready. Of the rest, two come back as 4 and 2, for the caller to
    // try again later; the others throw.
    if (r < 4096) return 0;
    switch (r) {
    case ZQAPI_E_NO_LINK: return 4;
    case kRxFifoNoRoute: return 2;
    case ZQAPI_E_OUT_OF_MEM:
    case ZQAPI_E_OUT_OF_RESOURCES: throw std::bad_alloc();
    case ZQAPI_E_DEV_DRIVER:
        throw DriverError("Failed to get the network operational status. Check the ZqPcie driver.", r);
    case ZQAPI_E_NW_DRIVER: throw DriverError("Network card not operational. Check the network driver.", r);
    case ZQAPI_E_BIND: throw DriverError("Network card is not yet ready to operate.", r);
    case ZQAPI_E_NWAP_DRIVER:
    case ZQAPI_E_VLAN_NOT_FOUND:
        throw DriverError("Network card for the selected VLAN not operational. Check the VLAN network driver.", r);
    case ZQAPI_E_NO_ADAPTER_IP_ADDR: throw DriverError("Network card does not have an IP address.", r);
    default: throw DriverError("Network card not operational.", r);
    }
}

// The controlling thread and the worker share this state. The worker uses m_data and m_pipe
// without a lock, so they are replaced only after Stop has joined it. m_running both marks the
// FIFO as started and keeps the worker's loop going.
class RxFifo::Impl {
public:
    ~Impl()
    {
        // No worker outlives the FIFO, and the pipe goes back to the card.
        Stop();
        Detach();
    }

    void Attach(ZqDevice& device, std::int32_t port, std::int32_t selector, std::int32_t extra);
    void Detach();
    void Configure(std::unique_ptr<RxDataInterface> data);
    void SetIpPars(const IpPars& pars);
    void SetMaxSize(std::int32_t n);
    void SetMaxBytes(std::int64_t n);
    bool Start();
    void Stop();
    void Clear();
    std::int32_t GetNumFrames() const { return m_queue.Size(); }
    FrameImpl* PopFrame();
    void ReturnFrame(FrameImpl* frame);
    RxStatistics GetStatistics() const { return m_data ? m_data->GetStatistics() : RxStatistics{}; }

private:
    void RefuseWhileRunning(const char* text);
    void SetIpFilter(bool enable);
    void ReceiveLoop();

    std::unique_ptr<ZqAf> m_af;
    std::unique_ptr<ZqPcieProxyCORE> m_core;
    bool m_attached = false;
    // Open only for a multicast destination: it is there to carry the membership.
    std::unique_ptr<IXpSocket> m_socket;
    // Borrowed, not owned: the device must outlive the attachment, as Start queries it again.
    ZqDevice* m_device = nullptr;
    FrameQueue m_queue;
    std::uint32_t m_interfaceIndex = 0;
    IpPars m_pars;
    bool m_parsSet = false;
    std::uint8_t m_mac[6] = {};
    // Set only after a successful join, so Stop does not leave a group that was never joined.
    bool m_joined = false;
    std::int32_t m_extra = 0;
    std::uint8_t m_adapterAddress[16] = {};
    ZqPalPipe_Nw* m_pipe = nullptr;
    std::int32_t m_pipeKind = 0;
    // Counts from 0, while Attach and CheckNetworkStatus count from 1.
    std::int32_t m_portIndex = 0;
    std::int32_t m_selector = 0;
    ZqProxyNw* m_proxy = nullptr;
    std::unique_ptr<RxDataInterface> m_data;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};

// ---- Attach, configuration ----

void RxFifo::Impl::Attach(ZqDevice& device, std::int32_t port, std::int32_t selector, std::int32_t extra)
{
    if (!device.IsAttached()) throw UsageError("RxFifo::Attach: Device object must be attached");
    // A second Attach gives the first function object back before it makes another.
    Detach();
    Device* classic = device.GetDevice();
    // Each step runs only if the one before succeeded, so a device without HasDal() and a failing
    // proxy core or function object share one exit, where Detach clears the half-made objects
    // before the throw.
    ZQAPI_RESULT r = classic != nullptr && classic->HasDal() ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED;
    if (ZqSuccess(r)) r = classic->GetDal()->CreateProxyCore(m_core);
    if (ZqSuccess(r)) {
        m_af = std::make_unique<ZqAf>();
        r = m_af->InitNamed(ZQ_AF_NW, std::string(), m_core.get(), port - 1);
    }
    if (ZqFailed(r)) {
        Detach();
        throw DriverError("RxFifo::Attach: Network subsystem error", r);
    }
    r = m_af->GetPalPipe_Nw(&m_pipe, std::string());
    if (ZqFailed(r)) {
        Detach();
        throw DriverError("RxFifo::Attach: ZqPcie pipe proxy error", r);
    }
    r = m_af->GetProxyNw(&m_proxy, std::string());
    if (ZqFailed(r)) {
        Detach();
        throw DriverError("RxFifo::Attach: ZqPcie network proxy error", r);
    }
    m_device = &device;
    m_portIndex = port - 1;
    m_selector = selector;
    m_extra = extra;
    m_attached = true;
}

// Stop comes first because it still needs m_pipe and joins the worker that reads through it; it
// also clears m_running, without which Clear would throw. m_data and the IP parameters stay, so a
// new Attach can Start with them.
void RxFifo::Impl::Detach()
{
    Stop();
    Clear();
    m_pipe = nullptr;
    m_proxy = nullptr;
    // m_af was initialised with m_core's pointer, so it goes first.
    m_af.reset();
    m_core.reset();
    m_attached = false;
}

// A setter called on a running FIFO does more than fail: it stops reception before it throws, and
// the caller has to Start again. That Stop still finds the old settings, which it needs to leave
// the group.
void RxFifo::Impl::RefuseWhileRunning(const char* text)
{
    if (!m_running.load()) return;
    Stop();
    throw UsageError(text);
}

void RxFifo::Impl::Configure(std::unique_ptr<RxDataInterface> data)
{
    if (!m_attached) throw UsageError("RxFifo not attached");
    RefuseWhileRunning("Configure() not allowed: RxFifo already started");
    // Runs while the old data interface is still there: the queued frames came from it, and Clear
    // has it clear its own as well.
    Clear();
    m_data = std::move(data);
}

void RxFifo::Impl::SetIpPars(const IpPars& pars)
{
    if (!m_attached) throw UsageError("RxFifo not attached");
    RefuseWhileRunning("SetIpPars() not allowed: RxFifo already started");
    m_pars = pars;
    m_parsSet = true;
}

void RxFifo::Impl::SetMaxSize(std::int32_t n)
{
    RefuseWhileRunning("SetMaxSize() not allowed: RxFifo already started");
    m_queue.SetMaxSize(n);
}

void RxFifo::Impl::SetMaxBytes(std::int64_t n)
{
    RefuseWhileRunning("SetMaxBytes() not allowed: RxFifo already started");
    m_queue.SetMaxBytes(n);
}

void RxFifo::Impl::Clear()
{
    RefuseWhileRunning("Clear() not allowed: RxFifo already started");
    m_queue.Clear();
    if (m_data) m_data->ClearFrames();
}

// The frame leaves the queue and stays with the caller until ReturnFrame. An empty queue throws
// instead of giving null, so check GetNumFrames first.
FrameImpl* RxFifo::Impl::PopFrame()
{
    FrameImpl* f = m_queue.Pop();
    if (f == nullptr) throw UsageError("RxFifo is empty");
    return f;
}

// Goes to the current m_data, not to the queue. Give popped frames back before a new Configure, as
// afterwards this call reaches the new interface.
void RxFifo::Impl::ReturnFrame(FrameImpl* frame)
{
    if (!m_data) throw UsageError("Configure the RxFifo before starting");
    m_data->ReturnFrame(frame);
}

// ---- Start and stop ----

bool RxFifo::Impl::Start()
{
    if (!m_attached) throw UsageError("RxFifo not attached");
    if (m_running.load()) {
        Stop();
        throw UsageError("Start() not allowed: RxFifo already started");
    }
    if (!m_data) throw UsageError("Configure the RxFifo before starting");
    if (!m_parsSet) throw UsageError("Set IP parameters before starting the RxFifo");
    // Nothing has been taken yet, so returning false needs no clean-up.
    if (CheckNetworkStatus(*m_device, m_portIndex + 1, m_pars) != 0) return false;

    // Selector 0 lets the essence choose type and kind; 1 to 3 fix the pair, such as 0 and 1 for
    // selector 2. Any other value passes 4 and 4 to the pipe.
    std::int32_t type = 4, kind = 4;
    switch (m_selector) {
    case 0: m_data->GetPipeConfig(type, kind); break;
    case 1: type = 0, kind = 4; break;
    case 2: type = 0, kind = 1; break;
    case 3: type = 1, kind = 4; break;
    default: break;
    }
    ZQAPI_RESULT r = m_pipe->Attach(type, kind);
    if (ZqFailed(r)) {
        Stop();
        if (r == ZQAPI_E_IN_USE) throw HardwarePipeUnavailable("The requested hardware pipe is not available");
        throw DriverError("ZqPcie: Attaching to pipe failed", r);
    }
    r = m_pipe->GetProxy()->GetMacAddress(m_mac);
    if (ZqFailed(r)) {
        Stop();
        throw DriverError("ZqPcie: Retrieving MAC address from driver failed", r);
    }
    r = m_pipe->GetProperties(m_pipeKind);
    if (ZqFailed(r)) {
        Stop();
        throw DriverError("ZqPcie: Getting pipe properties from driver failed", r);
    }
    const std::int32_t shared = m_data->GetSharedBufferSize();
    if (shared <= 0) throw UsageError("Shared buffer size is not configured");
    r = m_pipe->AllocSharedBuffer(shared);
    if (ZqFailed(r)) {
        Stop();
        throw DriverError("ZqPcie: Allocating shared buffer between AvFifo API and driver failed", r);
    }
    // The host adapter of the port and, for a group, the socket that carries the membership.
    IXpSocket* socket = m_socket.release();
    std::memset(m_adapterAddress, 0, sizeof m_adapterAddress);
    // Takes over the released pointer: the old socket is deleted and replaced by a new one or
    // null, and m_socket owns the outcome again before the result is looked at. The MAC address
    // read above picks the host adapter.
    r = OpenIpRxSocket(m_pars.m_IpVersion == 1, m_mac, m_pars.m_VlanId, m_adapterAddress, m_pars.m_DstIp,
                       static_cast<std::uint16_t>(m_pars.m_DstPort), &socket, &m_interfaceIndex);
    m_socket.reset(socket);
    if (ZqFailed(r)) {
        Stop();
        throw DriverError("Failed to prepare the input pipe", r);
    }
    m_data->ResetCounters();
    // Set before the worker starts, as frames reach m_queue through it on the worker's thread.
    m_data->SetFrameCallback([this](FrameImpl* f) { return m_queue.Push(f); });
    // Must be true before the thread exists, or ReceiveLoop could see false and end at once.
    m_running.store(true);
    try {
        m_worker = std::thread([this] { ReceiveLoop(); });
    } catch (...) {
        m_running.store(false);
        Stop();
        throw;
    }
    // The filter is in place before the pipe runs: the flow's first datagrams are not lost to the
    // moment between the two.
    try {
        SetIpFilter(true);
    } catch (...) {
        Stop();
        throw;
    }
    m_pipe->SetPipeState(2);
    if (RxFifoIsMulticast(m_pars)) {
        r = m_socket ? JoinMulticastGroups(m_pars.m_IpVersion == 1, m_interfaceIndex, m_socket.get(), m_adapterAddress,
                                           m_pars.m_DstIp, RxFifoSources(m_pars))
                     : ZQAPI_E_BIND;
        // A failed join gives false, like a port that is not ready, and not an exception; Stop has
        // undone the start by then.
        if (ZqFailed(r)) {
            Stop();
            return false;
        }
        m_joined = true;
    }
    return true;
}

// Each step is guarded by what is in place, so this can run after a partial start or twice in a
// row, as it does from the destructor. The order matters: the worker is joined before its ring is
// freed, and the group is left before the socket closes.
void RxFifo::Impl::Stop()
{
    m_running.store(false);
    if (m_worker.joinable()) {
        // A thread cannot join itself, so a Stop on the worker's own thread throws instead of
        // waiting forever.
        if (m_worker.get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        m_worker.join();
    }
    if (m_joined && m_socket)
        LeaveMulticastGroups(m_pars.m_IpVersion == 1, m_interfaceIndex, m_socket.get(), m_adapterAddress,
                             m_pars.m_DstIp, RxFifoSources(m_pars));
    m_joined = false;
    if (m_pipe != nullptr && m_pipe->IsAttached()) {
        SetIpFilter(false);
        // The pipe is taken out of its running state before the buffer it fills is freed.
        m_pipe->SetPipeState(0);
        m_pipe->FreeSharedBuffer();
        m_pipe->Detach();
    }
    if (m_data) m_data->OnStop();
    if (m_socket) m_socket->Close();
    m_socket.reset();
}

void RxFifo::Impl::SetIpFilter(bool enable)
{
    ZqPipeIpFilter f;
    // Returns before the checks below, so Stop can use it even when m_pars is what made Start
    // fail.
    if (!enable) {
        f.m_Enable = false;
        m_pipe->SetIpFilter(f);
        return;
    }
    if (m_pars.m_SrcFilters.size() > 3)
        throw std::invalid_argument("Too much source filters specified. The maximum number of source filters is 3");
    const std::size_t bytes = m_pars.m_IpVersion == 1 ? 16 : 4;
    // The pipe filter holds a single source address. Only the first 4 bytes count for IPv4, all 16
    // for IPv6.
    for (const IpSourceFilter& s : m_pars.m_SrcFilters)
        if (std::memcmp(s.m_Address, m_pars.m_SrcFilters.front().m_Address, bytes) != 0)
            throw std::invalid_argument("All source filter addresses must be identical");
    // Several filters thus differ by port alone: ports 5000 and 5002 of one sender give two
    // entries. A port of -1 adds none.
    for (const IpSourceFilter& s : m_pars.m_SrcFilters)
        if (s.m_Port != -1) f.m_SourcePorts.push_back(static_cast<std::uint16_t>(s.m_Port));
    if (!m_pars.m_SrcFilters.empty() && !IsIpAddressZero(m_pars.m_IpVersion == 1, m_pars.m_SrcFilters.front().m_Address)) {
        f.m_HasSource = true;
        std::memcpy(f.m_Source, m_pars.m_SrcFilters.front().m_Address, 16);
    }
    std::memcpy(f.m_Destination, m_pars.m_DstIp, 16);
    f.m_DestinationPorts.push_back(static_cast<std::uint16_t>(m_pars.m_DstPort));
    std::int32_t port2 = 0, port3 = 0;
    if (m_data->GetExtraDstPorts(port2, port3)) {
        f.m_DestinationPorts.push_back(static_cast<std::uint16_t>(port2));
        f.m_DestinationPorts.push_back(static_cast<std::uint16_t>(port3));
    }
    f.m_Enable = true;
    f.m_SourceIpv6 = f.m_DestinationIpv6 = m_pars.m_IpVersion == 1;
    f.m_VlanId = m_pars.m_VlanId;
    const ZQAPI_RESULT r = m_pipe->SetIpFilter(f);
    if (r != ZQAPI_OK) throw DriverError("ZqPcie: Error setting the IP filter in the driver", r);
}

// ---- The receive worker ----

void RxFifo::Impl::ReceiveLoop()
{
    std::uint8_t scratch[kSt2110MaxRecord + 8];
    // Relaxed order is enough: the flag only ends the loop, and the join in Stop orders what
    // follows.
    while (m_running.load(std::memory_order_relaxed)) {
        const std::uint8_t* at = nullptr;
        std::int32_t available = 0, toEnd = 0;
        std::int32_t processed = 0;
        if (ZqSuccess(m_pipe->GetReadInfo(at, available, toEnd))) {
            const std::uint8_t* ring = m_pipe->Ring();
            // The read pointer is turned into an offset from the ring's start. The answer is the
            // number of bytes used up: with 5000 available and 4200 processed, the last 800 stay
            // for the next pass.
            processed = DrainRecords(ring, m_pipe->RingSize(), static_cast<std::int32_t>(at - ring), available, scratch,
                                     *m_data);
            if (processed < 0) {
                // Out of step with the card: skip everything it has written.
                std::int32_t write = 0;
                // Moving the read offset to the write offset gives up the unread records to find a
                // clean starting point. The pass then sleeps like an empty one, as processed is
                // negative.
                if (ZqSuccess(m_pipe->GetWriteOffset(write))) m_pipe->SetReadOffset(write);
                m_data->CountResync();
            } else if (processed > 0) {
                m_pipe->AdvanceRead(processed);
            }
        }
        // The card's pipe here raises no event: a pass that found nothing waits a moment.
        if (processed <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- The public object ----

RxFifo::RxFifo() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here because unique_ptr needs the complete Impl to destroy it.
RxFifo::~RxFifo() = default;

void RxFifo::Attach(ZqDevice& device, std::int32_t port, std::int32_t pipeSelector, std::int32_t extra)
{
    m_impl->Attach(device, port, pipeSelector, extra);
}
void RxFifo::Detach() { m_impl->Detach(); }
void RxFifo::Configure(const St2110::VideoPars& pars, std::uint64_t alignment)
{
    // The receiver is built before the state is checked; if Impl::Configure refuses, the new one
    // is destroyed and the old m_data stays.
    m_impl->Configure(std::make_unique<St2110::VideoRx>(pars, alignment));
}
void RxFifo::Configure(const St2110::AudioPars& pars, std::uint64_t alignment)
{
    // From here on the essences differ only in the RxDataInterface behind m_data; Impl does not
    // ask which it holds.
    m_impl->Configure(std::make_unique<St2110::AudioRx>(pars, alignment));
}
void RxFifo::SetIpPars(const IpPars& pars) { m_impl->SetIpPars(pars); }
void RxFifo::SetMaxSize(std::int32_t n) { m_impl->SetMaxSize(n); }
void RxFifo::SetMaxBytes(std::int64_t n) { m_impl->SetMaxBytes(n); }
bool RxFifo::Start() { return m_impl->Start(); }
void RxFifo::Stop() { m_impl->Stop(); }
void RxFifo::Clear() { m_impl->Clear(); }
std::int32_t RxFifo::GetNumFrames() const { return m_impl->GetNumFrames(); }
FrameImpl* RxFifo::PopFrame() { return m_impl->PopFrame(); }
void RxFifo::ReturnFrame(FrameImpl* frame) { m_impl->ReturnFrame(frame); }
// Before the first Configure there is no data interface, and a default RxStatistics comes back.
RxStatistics RxFifo::GetStatistics() const { return m_impl->GetStatistics(); }

}  // namespace AvFifo
