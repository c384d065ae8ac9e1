#pragma once
// Capture files for the generator: reading the IPv4 packets of a classic pcap or pcapng file
// (Ethernet, raw IP, Linux cooked v1 and v2), and writing IPv4 packets as Ethernet frames to a
// classic pcap, or to pcapng when the name ends in ".pcapng".

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Atsc3Gen {

using Bytes = std::vector<std::uint8_t>;

struct CapturedIp {
    std::uint64_t timeNs = 0;
    Bytes ip;  // from the IPv4 header to the end of the frame
};

// Throws std::runtime_error when the file cannot be read or is no capture; frames that carry no
// IPv4 packet are left out.
std::vector<CapturedIp> ReadCaptureIp(const std::string& path);

class CaptureWriter {
public:
    // Throws std::runtime_error when the file cannot be created.
    explicit CaptureWriter(const std::string& path);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // One IPv4 packet in an Ethernet frame (multicast MAC for a group destination).
    void Write(std::uint64_t timeNs, const Bytes& ip);
    // Flushes and closes; throws when writing failed.
    void Close();

private:
    void Put(const Bytes& bytes);

    std::FILE* m_file = nullptr;
    bool m_pcapng = false;
    bool m_failed = false;
};

}  // namespace Atsc3Gen
