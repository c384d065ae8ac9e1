#pragma once
// Reader of pcapng captures (little-endian sections): section headers, interface descriptions
// (link type and time-stamp resolution), simple and enhanced packet blocks; other blocks are
// passed over. Block lengths are checked against the rest of the file and a sane maximum before
// anything is allocated.

#include "Quillonview/inputs/PcapFileReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PcapNgInterface {
    uint16_t linkType = 0;
    uint16_t reserved = 0;
    uint32_t snapLength = 0;
    bool nanosecond = false;  // if_tsresol is 9
};

struct PcapNgRecord {
    uint32_t originalLength = 0;
    uint64_t timeStamp = 0;  // in the interface's unit
    std::vector<uint8_t> bytes;
    uint16_t linkType = 0;
    bool nanosecond = false;
};

class PcapNgFileReader {
public:
    static constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
    static constexpr uint32_t kInterfaceDescription = 1;
    static constexpr uint32_t kSimplePacket = 3;
    static constexpr uint32_t kEnhancedPacket = 6;
    static constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
    // Far above any packet block a capture tool writes (snapshot lengths stop at 256 KiB).
    static constexpr uint32_t kMaxBlockBytes = 0x100000;
    // Interfaces one section may describe; more is a damaged file.
    static constexpr size_t kMaxInterfaces = 4096;

    PcapNgFileReader() = default;
    ~PcapNgFileReader() { Close(); }
    PcapNgFileReader(const PcapNgFileReader&) = delete;
    PcapNgFileReader& operator=(const PcapNgFileReader&) = delete;

    bool Open(const std::u16string& path);
    // Reads a capture held in memory (which must outlive the reading), as Open reads a file.
    bool OpenBytes(const uint8_t* data, size_t size);
    void Close();
    // Reads blocks until one gives a packet; false at the end, when the stream failed, when a
    // block failed its checks (the next call goes on after that block), or before a block that
    // starts at or past `stopAt` (a reading that is to look at no more of the file).
    bool ReadNextPacket(PcapNgRecord& record, uint64_t stopAt = UINT64_MAX);
    void Rewind();

    bool IsOpen() const { return m_file != nullptr; }
    bool CanRead() const { return m_file != nullptr && !m_failed && !m_end; }
    uint64_t GetFileSize() const { return m_fileSize; }
    uint64_t GetPosition() const { return m_position; }
    bool IsEnd() const { return m_end; }
    const std::vector<PcapNgInterface>& GetInterfaces() const { return m_interfaces; }
    CaptureReadStatus GetStatus() const { return m_status; }
    std::string GetStatusText() const;

private:
    // One block; true when it gave a packet.
    bool ReadBlock(PcapNgRecord& record);
    bool ReadBytes(void* out, size_t n);
    bool Attach(std::FILE* file);
    void Fail(CaptureReadStatus status, uint64_t offset);

    std::FILE* m_file = nullptr;
    bool m_failed = false;
    uint64_t m_fileSize = 0;
    uint64_t m_position = 0;
    bool m_end = false;
    std::vector<PcapNgInterface> m_interfaces;
    std::vector<uint8_t> m_body;  // the block being read, reused
    CaptureReadStatus m_status = CaptureReadStatus::kNotOpen;
    uint64_t m_statusOffset = 0;
};
