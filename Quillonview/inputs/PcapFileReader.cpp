/*
 * Reads a packet capture from a file or from memory through one FILE stream. Open and OpenBytes
 * both hand their stream to Attach, which measures it and has ReadHeader check the 24-byte global
 * header; ReadRecord then takes one record per call. m_position counts the header and the complete
 * records read, while m_failed and m_end stop further reading through CanRead.
 */
#include "Quillonview/inputs/PcapFileReader.h"

#include "platform/os/Utf8.h"

#include <stdexcept>

namespace {

// Built byte by byte, so the host's own byte order does not matter: D4 C3 B2 A1 gives 0xA1B2C3D4.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

const char* CaptureReadStatusText(CaptureReadStatus status)
{
    switch (status) {
    case CaptureReadStatus::kOk: return "reading";
    case CaptureReadStatus::kNotOpen: return "the capture file could not be opened";
    case CaptureReadStatus::kInvalidHeader: return "not a capture file of a known format";
    case CaptureReadStatus::kEndOfFile: return "end of the capture";
    case CaptureReadStatus::kTruncated: return "the capture is truncated: a record runs beyond the end of the file";
    case CaptureReadStatus::kOversized: return "the capture is damaged: a record claims more bytes than any packet";
    case CaptureReadStatus::kMalformed: return "the capture is damaged: a block's fields do not fit its length";
    }
    return "";
}

// ---- opening -------------------------------------------------------------------------------

bool PcapFileReader::Open(const std::u16string& path)
{
    // Releases an earlier capture first, so that reopening does not leak its stream.
    Close();
    m_path = path;
    return Attach(std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb"));
}

bool PcapFileReader::OpenBytes(const uint8_t* data, size_t size)
{
    Close();
    m_path.clear();
    // Shorter than the global header: not a capture (fmemopen refuses a size of 0).
    if (size == 0) {
        m_status = CaptureReadStatus::kInvalidHeader;
        return false;
    }
    // fmemopen takes a non-const pointer, but mode "rb" only reads from it.
    return Attach(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
}

bool PcapFileReader::Attach(std::FILE* file)
{
    m_file = file;
    m_position = 0;
    m_end = false;
    m_failed = false;
    if (m_file == nullptr) {
        m_status = CaptureReadStatus::kNotOpen;
        return false;
    }
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long size = std::ftell(m_file);
        m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    std::fseek(m_file, 0, SEEK_SET);
    try {
        ReadHeader();
    } catch (const std::exception&) {
        Close();
        m_status = CaptureReadStatus::kInvalidHeader;
        return false;
    }
    m_status = CaptureReadStatus::kOk;
    return true;
}

void PcapFileReader::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_fileSize = 0;
    m_position = 0;
    m_end = false;
    m_failed = false;
}

// Throws on a short read, or on another magic or version; Attach and Rewind catch it. A big-endian
// capture is refused too, as its magic reads byte-swapped.
void PcapFileReader::ReadHeader()
{
    uint8_t b[24];
    if (!ReadBytes(b, sizeof b))
        throw std::logic_error("Invalid bytestream");
    m_header.magic = Le32(b);
    m_header.majorVersion = Le16(b + 4);
    m_header.minorVersion = Le16(b + 6);
    m_header.timeZoneOffset = static_cast<int32_t>(Le32(b + 8));
    m_header.significantFigures = Le32(b + 12);
    m_header.snapLength = Le32(b + 16);
    m_header.linkType = Le32(b + 20);
    if ((m_header.magic != kMagicMicroseconds && m_header.magic != kMagicNanoseconds) || m_header.majorVersion != 2 ||
        m_header.minorVersion != 4)
        throw std::logic_error("Invalid bytestream");
    m_position = sizeof b;
    // A capture of exactly 24 bytes holds no records, so CanRead is false from the start.
    m_end = m_position >= m_fileSize;
}

void PcapFileReader::Rewind()
{
    if (m_file == nullptr)
        return;
    // fseek resets only the end-of-file mark; a read error would stay set without this.
    std::clearerr(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    // Must be cleared before ReadHeader, because ReadBytes refuses to read while it is set.
    m_failed = false;
    m_position = 0;
    m_end = false;
    try {
        ReadHeader();
        m_status = CaptureReadStatus::kOk;
    } catch (const std::exception&) {
        m_failed = true;
    }
}

// ---- records -------------------------------------------------------------------------------

bool PcapFileReader::ReadBytes(void* out, size_t n)
{
    // A partial read counts as a failure, and the flag stays set so that no later call starts in
    // the middle of a record.
    if (m_failed || std::fread(out, 1, n, m_file) != n) {
        m_failed = true;
        return false;
    }
    return true;
}

bool PcapFileReader::ReadRecord(PcapRecord& record)
{
    if (!CanRead())
        return false;
    uint8_t b[16];
    if (!ReadBytes(b, sizeof b)) {
        m_status = CaptureReadStatus::kTruncated;
        m_statusOffset = m_position;
        return false;
    }
    record.seconds = Le32(b);
    record.fraction = Le32(b + 4);
    record.capturedLength = Le32(b + 8);
    record.originalLength = Le32(b + 12);
    // The length is checked before it sizes anything: a damaged record ends the pass here.
    const uint64_t used = m_position + sizeof b;
    // Guards against unsigned wrap. In a file of 100 bytes the first record starts at 24, so used
    // is 40 and left is 60: a length of 60 passes and 61 is refused.
    const uint64_t left = m_fileSize > used ? m_fileSize - used : 0;
    if (record.capturedLength > kMaxRecordBytes || record.capturedLength > left) {
        m_failed = true;
        // A length that breaks both limits reports kTruncated; kOversized means the record would
        // fit in the file but exceeds kMaxRecordBytes.
        m_status = record.capturedLength > left ? CaptureReadStatus::kTruncated : CaptureReadStatus::kOversized;
        m_statusOffset = m_position;
        return false;
    }
    record.bytes.resize(record.capturedLength);
    // An empty record is valid and skips the read, since data() may be null then.
    if (record.capturedLength != 0 && !ReadBytes(record.bytes.data(), record.capturedLength)) {
        m_status = CaptureReadStatus::kTruncated;
        m_statusOffset = m_position;
        return false;
    }
    // Moves on only after a complete record, so after damage it still marks where the bad record
    // starts.
    m_position += sizeof b + record.capturedLength;
    if (m_position >= m_fileSize) {
        m_end = true;
        // The last record is still returned with true although the status already says the end;
        // the next call returns false.
        m_status = CaptureReadStatus::kEndOfFile;
    }
    return true;
}

std::string PcapFileReader::GetStatusText() const
{
    std::string text = CaptureReadStatusText(m_status);
    // Only these two statuses come with an offset set by ReadRecord; damage in the first record
    // gives "(record at byte 24)".
    if (m_status == CaptureReadStatus::kTruncated || m_status == CaptureReadStatus::kOversized)
        text += " (record at byte " + std::to_string(m_statusOffset) + ")";
    return text;
}
