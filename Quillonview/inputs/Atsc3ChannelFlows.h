#pragma once
// The flows an ATSC 3.0 analysis subscribes to, as whole-packet destination keys on the input
// channel that feeds it: the live reader, the dump tool and the benchmarks read through it alike.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/IpSourceKey.h"
#include "Quillonview/inputs/IpSourceManager.h"

#include <cstdint>
#include <cstring>

class Atsc3ChannelFlows : public Atsc3::FlowSubscriber {
public:
    explicit Atsc3ChannelFlows(InputChannel& channel) : m_sources(channel) {}
    void SubscribeFlow(const Ipv4Address& destination, std::uint16_t port) override
    {
        IpSourceKey key;
        key.kind = IpSourceKey::kDestinationPort;
        key.output = IpSourceKey::kWholePacket;
        std::memcpy(&key.destinationAddress, destination.data(), 4);
        key.port = port;
        m_sources.AddSource(key);
    }
    void UnsubscribeAll() override { m_sources.Clear(); }

private:
    IpSourceManager m_sources;
};
