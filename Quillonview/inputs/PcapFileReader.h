#pragma once
// Reader of classic packet-capture files (little-endian, microsecond or nanosecond fractions).
// Every record length is checked against the rest of the file and a sane maximum before
// anything is allocated: a truncated or hostile file stops at the damaged record with a status
// that says what was wrong, and the records before it stay readable.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PcapGlobalHeader {
    uint32_t magic = 0;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    int32_t timeZoneOffset = 0;
    uint32_t significantFigures = 0;
    uint32_t snapLength = 0;
    uint32_t linkType = 0;  // 1 Ethernet, 113 Linux cooked capture, anything else raw IPv4
};

struct PcapRecord {
    uint32_t seconds = 0;
    uint32_t fraction = 0;  // microseconds or nanoseconds, by the file's magic
    uint32_t capturedLength = 0;
    uint32_t originalLength = 0;
    std::vector<uint8_t> bytes;
};

// Why a capture reader stopped reading.
enum class CaptureReadStatus {
    kOk,
    kNotOpen,           // the file could not be opened
    kInvalidHeader,     // not a capture this reader knows ("Invalid bytestream")
    kEndOfFile,         // the last record was read
    kTruncated,         // a record or block runs beyond the end of the file
    kOversized,         // a record or block claims more than any real packet
    kMalformed,         // a block whose fields do not fit its length
};

// A line of text for the status.
const char* CaptureReadStatusText(CaptureReadStatus status);

class PcapFileReader {
public:
    static constexpr uint32_t kMagicMicroseconds = 0xA1B2C3D4;
    static constexpr uint32_t kMagicNanoseconds = 0xA1B23C4D;
    // No capture tool writes longer records (the largest snapshot length is 256 KiB).
    static constexpr uint32_t kMaxRecordBytes = 0x40000;

    PcapFileReader() = default;
    ~PcapFileReader() { Close(); }
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    // Opens and checks the global header; false (closed) when either fails.
    bool Open(const std::u16string& path);
    // Reads a capture held in memory (which must outlive the reading), as Open reads a file.
    bool OpenBytes(const uint8_t* data, size_t size);
    void Close();
    // The next record; false at the end, after damage or when not open (the reader then stays
    // failed until Rewind).
    bool ReadRecord(PcapRecord& record);
    // Back to the first record (only when open).
    void Rewind();

    bool IsOpen() const { return m_file != nullptr; }
    // Open, not failed and not at the end: a read may give a record.
    bool CanRead() const { return m_file != nullptr && !m_failed && !m_end; }
    bool IsNanosecond() const { return m_header.magic == kMagicNanoseconds; }
    const PcapGlobalHeader& GetHeader() const { return m_header; }
    uint64_t GetFileSize() const { return m_fileSize; }
    uint64_t GetPosition() const { return m_position; }
    bool IsEnd() const { return m_end; }
    CaptureReadStatus GetStatus() const { return m_status; }
    // The status with the offset of the damage, for a log line.
    std::string GetStatusText() const;

private:
    void ReadHeader();
    bool ReadBytes(void* out, size_t n);
    bool Attach(std::FILE* file);

    std::u16string m_path;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    PcapGlobalHeader m_header;
    uint64_t m_fileSize = 0;
    uint64_t m_position = 0;
    bool m_end = false;
    CaptureReadStatus m_status = CaptureReadStatus::kNotOpen;
    uint64_t m_statusOffset = 0;
};
