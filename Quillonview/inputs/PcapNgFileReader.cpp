#include "Quillonview/inputs/PcapNgFileReader.h"

#include "platform/os/Utf8.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Little-endian reads inside one block body; a read past the body throws "Out of Bounds".
class BodyReader {
public:
    BodyReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint32_t U32()
    {
        Need(4);
        const uint8_t* p = m_data + m_pos;
        m_pos += 4;
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint16_t U16()
    {
        Need(2);
        const uint8_t* p = m_data + m_pos;
        m_pos += 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    const uint8_t* Take(size_t n)
    {
        Need(n);
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    size_t Remaining() const { return m_size - m_pos; }

private:
    void Need(size_t n) const
    {
        if (n > m_size - m_pos)
            throw std::out_of_range("Out of Bounds");
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

bool PcapNgFileReader::Open(const std::u16string& path)
{
    Close();
    return Attach(std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb"));
}

bool PcapNgFileReader::OpenBytes(const uint8_t* data, size_t size)
{
    Close();
    // An empty buffer is an empty file (fmemopen refuses a size of 0).
    static const uint8_t kNothing = 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(size == 0 ? &kNothing : data), size == 0 ? 1 : size, "rb");
    if (!Attach(file))
        return false;
    if (size == 0) {
        m_fileSize = 0;
        m_end = true;
    }
    return true;
}

bool PcapNgFileReader::Attach(std::FILE* file)
{
    m_file = file;
    if (m_file == nullptr) {
        m_status = CaptureReadStatus::kNotOpen;
        return false;
    }
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long size = std::ftell(m_file);
        m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    std::fseek(m_file, 0, SEEK_SET);
    m_status = CaptureReadStatus::kOk;
    m_end = m_fileSize == 0;
    return true;
}

void PcapNgFileReader::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_failed = false;
    m_fileSize = 0;
    m_position = 0;
    m_end = false;
    m_interfaces.clear();
}

void PcapNgFileReader::Rewind()
{
    if (m_file == nullptr)
        return;
    std::clearerr(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    m_failed = false;
    m_position = 0;
    m_end = m_fileSize == 0;
    m_status = CaptureReadStatus::kOk;
    // The section header, read again as the first block, empties the interface list.
}

bool PcapNgFileReader::ReadBytes(void* out, size_t n)
{
    if (m_failed || std::fread(out, 1, n, m_file) != n) {
        m_failed = true;
        return false;
    }
    return true;
}

void PcapNgFileReader::Fail(CaptureReadStatus status, uint64_t offset)
{
    m_failed = true;
    m_status = status;
    m_statusOffset = offset;
}

bool PcapNgFileReader::ReadNextPacket(PcapNgRecord& record, uint64_t stopAt)
{
    bool got = false;
    while (!got && CanRead() && m_position < stopAt) {
        const uint64_t start = m_position;
        bool damaged = false;
        try {
            got = ReadBlock(record);
        } catch (const std::exception&) {
            damaged = true;
        }
        const long at = std::ftell(m_file);
        if (at >= 0)
            m_position = static_cast<uint64_t>(at);
        if (m_position >= m_fileSize) {
            m_end = true;
            if (!m_failed)
                m_status = CaptureReadStatus::kEndOfFile;
        }
        if (damaged) {
            // The block was read whole before it was parsed: the next call goes on after it.
            m_statusOffset = start;
            if (!m_failed && !m_end)
                m_status = CaptureReadStatus::kMalformed;
            return false;
        }
    }
    return got;
}

bool PcapNgFileReader::ReadBlock(PcapNgRecord& record)
{
    const uint64_t start = m_position;
    uint8_t head[8];
    if (!ReadBytes(head, sizeof head)) {
        Fail(CaptureReadStatus::kTruncated, start);
        return false;
    }
    BodyReader headReader(head, sizeof head);
    const uint32_t type = headReader.U32();
    const uint32_t totalLength = headReader.U32();
    // Checked before anything is sized by it: a block shorter than its frame, running past the
    // end of the file or larger than any real block ends the pass here.
    if (totalLength < 12 || start > m_fileSize || totalLength > m_fileSize - start) {
        Fail(CaptureReadStatus::kTruncated, start);
        return false;
    }
    if (totalLength > kMaxBlockBytes) {
        Fail(CaptureReadStatus::kOversized, start);
        return false;
    }
    // One buffer for every block's body: reading a packet allocates nothing once it has grown.
    std::vector<uint8_t>& body = m_body;
    body.resize(totalLength - 12);
    uint8_t tail[4];
    if ((!body.empty() && !ReadBytes(body.data(), body.size())) || !ReadBytes(tail, sizeof tail)) {
        Fail(CaptureReadStatus::kTruncated, start);
        return false;
    }
    if (BodyReader(tail, 4).U32() != totalLength)
        return false;  // a block whose trailing length disagrees is passed over

    BodyReader r(body.data(), body.size());
    switch (type) {
    case kSectionHeader: {
        const uint32_t magic = r.U32();
        const uint16_t major = r.U16();
        r.U16();  // minor version
        const uint32_t lengthLow = r.U32();
        const uint32_t lengthHigh = r.U32();
        const uint64_t sectionLength = (static_cast<uint64_t>(lengthHigh) << 32) | lengthLow;
        if (magic != kByteOrderMagic || major != 1 || (sectionLength != ~uint64_t{0} && sectionLength % 4 != 0))
            throw std::logic_error("Invalid bytestream");
        m_interfaces.clear();
        return false;
    }
    case kInterfaceDescription: {
        PcapNgInterface itf;
        itf.linkType = r.U16();
        itf.reserved = r.U16();
        itf.snapLength = r.U32();
        while (r.Remaining() >= 4) {
            const uint16_t code = r.U16();
            const uint16_t length = r.U16();
            if (code == 0 || length == 0)
                break;
            const uint8_t* value = r.Take(length);
            if (code == 9)
                itf.nanosecond = value[0] == 9;
            const size_t pad = (4 - length % 4) % 4;
            r.Take(std::min(pad, r.Remaining()));
        }
        if (m_interfaces.size() >= kMaxInterfaces)
            throw std::length_error("Too many interfaces");
        m_interfaces.push_back(itf);
        return false;
    }
    case kSimplePacket: {
        record.originalLength = r.U32();
        const size_t n = r.Remaining();
        const uint8_t* bytes = r.Take(n);
        record.bytes.assign(bytes, bytes + n);
        record.timeStamp = 0;
        record.linkType = 0;
        record.nanosecond = false;
        return true;
    }
    case kEnhancedPacket: {
        const uint32_t interfaceId = r.U32();
        const uint32_t high = r.U32();
        const uint32_t low = r.U32();
        const uint32_t captured = r.U32();
        record.originalLength = r.U32();
        const uint8_t* bytes = r.Take(captured);
        record.bytes.assign(bytes, bytes + captured);
        record.timeStamp = (static_cast<uint64_t>(high) << 32) | low;
        record.linkType = 0;
        record.nanosecond = false;
        if (interfaceId < m_interfaces.size()) {
            record.linkType = m_interfaces[interfaceId].linkType;
            record.nanosecond = m_interfaces[interfaceId].nanosecond;
        }
        return true;
    }
    default:
        return false;
    }
}

std::string PcapNgFileReader::GetStatusText() const
{
    std::string text = CaptureReadStatusText(m_status);
    if (m_status == CaptureReadStatus::kTruncated || m_status == CaptureReadStatus::kOversized)
        text += " (block at byte " + std::to_string(m_statusOffset) + ")";
    return text;
}
