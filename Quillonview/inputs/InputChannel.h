#pragma once
// The packet source of every IP-based input (live sockets, capture replay, hardware): its user
// registers the sources it wants as IpSourceKey records, asks whether data is there and reads one
// matched packet or payload at a time.

#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/IpSourceKey.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What can take sources and give them back.
class IIpSource {
public:
    virtual ~IIpSource() = default;
    // False when the key was already there or could not be served.
    virtual bool AddSource(const IpSourceKey& key) = 0;
    virtual void RemoveSource(const IpSourceKey& key) = 0;
};

class InputChannel : public IIpSource {
public:
    // True when a packet can be read now; never waits.
    virtual bool IsDataAvailable() = 0;
    // One matched packet (cut as its key says) into `out`, whose memory the caller keeps from
    // call to call, so that a receive loop with one buffer allocates nothing per packet; false,
    // with `out` empty, when none.
    virtual bool ReadPacket(std::vector<uint8_t>& out) = 0;
    // The next matched packet where it lies, without a copy on channels that can hand out their
    // own buffer: data stays valid until the next read of this channel. False when none.
    virtual bool ReadPacketView(const uint8_t*& data, size_t& size)
    {
        if (!ReadPacket(m_viewBuffer))
            return false;
        data = m_viewBuffer.data();
        size = m_viewBuffer.size();
        return true;
    }
    // True once for a packet read that began a new pass over a source played in a loop (a
    // capture that started over): asked after each read, before the packet is used. Live sources
    // never loop.
    virtual bool TakeLoopStart() { return false; }
    // The channel's status as the input status record carries it.
    virtual InputStatusMsg GetStatus() = 0;
    // Hardware channels tune; the others ignore it.
    virtual void Tune(const InputParamsRecord& /*parameters*/) {}

    // Waits at most timeoutMs for IsDataAvailable to become true and answers it, so that a
    // receive loop sleeps while nothing is there. Channels that can wait on the system do so;
    // this fallback looks again every millisecond.
    virtual bool WaitForData(uint32_t timeoutMs);

private:
    std::vector<uint8_t> m_viewBuffer;  // what the plain ReadPacketView hands out
};
