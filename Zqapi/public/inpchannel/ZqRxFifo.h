#pragma once
// The ST 2110 receive FIFO: one essence stream (ST 2110-20 video or ST 2110-30 audio) from a
// network port of a function-block card, handed to the application as whole frames. Attach it to
// a port of an attached ZqDevice, Configure the essence, SetIpPars, SetMaxSize, Start (false while
// the port is not ready: call again later); then poll GetNumFrames, PopFrame and ReturnFrame each
// frame once used; Stop, Detach and Clear at the end. Behind it a network pipe of the card fills a
// ring that a receive worker turns into frames; a multicast destination is joined on the port's
// host adapter.
//
// Errors are exceptions (AvFifoErrors.h): UsageError for a call in the wrong state,
// DriverError with the result code's name, HardwarePipeUnavailable when another holds the pipe;
// Start also lets std::invalid_argument through from the source filters. The operations are for
// one controlling thread; GetNumFrames, PopFrame and ReturnFrame may run while the worker runs.
// The destructor stops and detaches.

#include "Zqapi/public/AvFifoErrors.h"
#include "Zqapi/public/ZqAvFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {
class ZqDevice;
}

namespace AvFifo {

struct IpSourceFilter {
    std::uint8_t m_Address[16] = {};
    std::int32_t m_Port = -1;  // -1: any
};

struct IpPars {
    std::uint8_t m_DstIp[16] = {};  // IPv4 in the first 4 bytes, network order
    std::int32_t m_IpVersion = 0;   // 0 IPv4, 1 IPv6
    std::int32_t m_DstPort = -1;
    std::vector<IpSourceFilter> m_SrcFilters;  // at most 3, all of one address
    std::int32_t m_Reserved1 = 136;
    std::uint8_t m_Reserved2[16] = {};
    std::int32_t m_Reserved3[3] = {0, 64, 1};
    std::int32_t m_VlanId = 0;
};

class RxFifo {
public:
    RxFifo();
    ~RxFifo();
    RxFifo(const RxFifo&) = delete;
    RxFifo& operator=(const RxFifo&) = delete;

    // port from 1; pipe selector 0 (the essence's own pipe), 1 to 3, others refused at Start.
    // A second Attach detaches the first.
    void Attach(Zqapi::ZqDevice& device, std::int32_t port, std::int32_t pipeSelector, std::int32_t extra);
    void Detach();
    // Alignment: low 32 bits the alignment of frame data, high 32 bits extra bytes per frame.
    void Configure(const St2110::VideoPars& pars, std::uint64_t alignment);
    void Configure(const St2110::AudioPars& pars, std::uint64_t alignment);
    void SetIpPars(const IpPars& pars);
    // The most frames the queue holds (4 by default, negative: no limit).
    void SetMaxSize(std::int32_t n);
    // The most bytes of frame buffers the queue holds beside its first frame (negative, the
    // default: no limit).
    void SetMaxBytes(std::int64_t n);
    bool Start();
    void Stop();
    void Clear();
    std::int32_t GetNumFrames() const;
    FrameImpl* PopFrame();
    void ReturnFrame(FrameImpl* frame);
    RxStatistics GetStatistics() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The network status of the port mapped for Start: 0 ready, 4 no link, 2 the socket check found
// no way out; std::bad_alloc, or DriverError with the texts of the other results.
std::int32_t CheckNetworkStatus(Zqapi::ZqDevice& device, std::int32_t port, const IpPars& pars);

}  // namespace AvFifo
