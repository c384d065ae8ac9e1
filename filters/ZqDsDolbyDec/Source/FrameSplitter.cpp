/*
 * Finds sync frames in a byte buffer that, once a frame length is known, begins with that frame.
 * Push appends bytes and trims the stamp queue. GetFrame locks on to the first sync word, then
 * hands out a frame when another sync word follows at exactly its length, and takes the next
 * length from that header. The subclasses supply the search and the length rule. Both calls change
 * the buffer, so they must not overlap.
 */
#include "filters/ZqDsDolbyDec/Source/FrameSplitter.h"

#include <algorithm>
#include <cstring>

// ---- Common buffering --------------------------------------------------------------------------

FrameSplitter::FrameSplitter() : m_buffer(std::size_t(kBufferSize))
{
}

void FrameSplitter::Reset()
{
    m_fill = 0;
    m_searchPosition = 0;
    m_frameLength = -1;
    m_timeStamps.clear();
}

void FrameSplitter::Push(const std::uint8_t* bytes, std::int32_t length, std::int64_t timeStamp)
{
    if (!bytes || length <= 0)
        return;
    if (std::int64_t(m_fill) + length > kBufferSize)
        Reset();
    if (length > kBufferSize) {
        // More than the whole buffer at once: copied whole it would run past the buffer, and only
        // its newest part can ever be used.
        bytes += length - kBufferSize;
        length = kBufferSize;
    }
    if (m_fill == 0) {
        m_timeStamps.clear();
    } else {
        // The unfinished frame's stamp: none when it had none, else only the newest.
        if (m_timeStamps.empty())
            m_timeStamps.push_back(kNoStamp);
        // With stamps A and B waiting, a push stamped C leaves B, then C.
        while (m_timeStamps.size() > 1)
            m_timeStamps.pop_front();
    }
    // Without a stamp and with bytes held, nothing is filed; later frames then find the queue
    // empty and get kNoStamp.
    if (timeStamp != kNoStamp || m_timeStamps.empty() || m_fill == 0)
        m_timeStamps.push_back(timeStamp);
    std::memcpy(m_buffer.data() + m_fill, bytes, std::size_t(length));
    m_fill += length;
}

std::int32_t FrameSplitter::GetFrame(std::uint8_t* destination, std::int32_t size, std::int64_t* timeStamp)
{
    const std::int32_t length = m_frameLength;
    const bool known = length > 0;
    std::int32_t found = -1;
    std::int32_t foundLength = -1;
    if (known) {
        // A frame of 1,792 bytes waits until 1,801 are held, enough for FindFrame to read the next
        // header in either format.
        if (length + 8 >= m_fill)
            return 0;
        std::int32_t at = length;
        found = FindFrame(&at, &foundLength);
        // A sync word further on, or none, means the length or the data was wrong. The bytes stay;
        // the caller decides what to drop.
        if (found != length) {
            m_frameLength = -1;
            return -1;
        }
    } else {
        found = FindFrame(&m_searchPosition, &foundLength);
    }
    if (found < 0)
        return 0;
    if (known) {
        if (!destination || size < length)
            return 0;
        std::memcpy(destination, m_buffer.data(), std::size_t(length));
        if (foundLength > 0)
            m_frameLength = foundLength;
    }
    // Drop the frame handed out, or what came before the first sync frame.
    std::memmove(m_buffer.data(), m_buffer.data() + found, std::size_t(m_fill - found));
    m_fill -= found;
    // Byte 0 now starts a frame, so a later search begins behind its two-byte sync word. If that
    // header gave no length, the call below searches on from here and drops at least two more
    // bytes per find, which ends the recursion.
    m_searchPosition = 2;
    if (!known) {
        m_frameLength = foundLength;
        return GetFrame(destination, size, timeStamp);
    }
    std::int64_t stamp = kNoStamp;
    if (!m_timeStamps.empty()) {
        stamp = m_timeStamps.front();
        m_timeStamps.pop_front();
    }
    if (timeStamp)
        *timeStamp = stamp;
    return length;
}

// ---- AC-3 and E-AC-3 ---------------------------------------------------------------------------

namespace {

// 16-bit words per AC-3 sync frame by frame-size code, for 48, 44.1 and 32 kHz.
constexpr std::uint16_t kAc3FrameWords[3][38] = {
    {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160,  192,  192,  224,  224,  256,  256,  320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896,  896,  1024, 1024, 1152, 1152, 1280, 1280},
    {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175,  208,  209,  243,  244,  278,  279,  348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975,  976,  1114, 1115, 1253, 1254, 1393, 1394},
    {96,  96,  120, 120, 144, 144, 168, 168, 192, 192, 240,  240,  288,  288,  336,  336,  384,  384,  480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
};

}  // namespace

std::int32_t FrameSplitterDdp::FrameLength(const std::uint8_t* header)
{
    // Byte 5 below 72 means an identifier of 8 or less, AC-3. Byte 4 as 0x1E is rate code 0 and
    // size code 30: 896 words, 1,792 bytes.
    if (header[5] < 72) {
        const int fscod = header[4] >> 6;
        const int frmsizecod = header[4] & 0x3F;
        if (fscod == 3 || frmsizecod >= 38)
            return -1;
        return 2 * kAc3FrameWords[fscod][frmsizecod];
    }
    // Up to 135 the identifier is at most 16. The 11-bit size field counts words less one: 0x2FF
    // gives 767 * 2 + 2 = 1,536 bytes.
    if (header[5] <= 135)
        return ((header[2] & 0x07) * 256 + header[3]) * 2 + 2;
    return 0;
}

bool FrameSplitterDdp::IsSync(std::int32_t position)
{
    return position >= 0 && position + 1 < m_fill && m_buffer[std::size_t(position)] == 0x0B &&
           m_buffer[std::size_t(position) + 1] == 0x77;
}

std::int32_t FrameSplitterDdp::FindFrame(std::int32_t* searchPosition, std::int32_t* frameLength)
{
    std::int32_t& p = *searchPosition;
    if (p < 0)
        p = 0;
    // Stops five bytes before the end, as FrameLength reads six. The position is written back, so
    // the next call resumes there and does not rescan.
    for (; p < m_fill - 5; ++p) {
        if (!IsSync(p))
            continue;
        const std::int32_t length = FrameLength(m_buffer.data() + p);
        if (length == 0)
            continue;  // neither AC-3 nor E-AC-3
        *frameLength = length;
        return p;
    }
    return -1;
}

// ---- AC-4 --------------------------------------------------------------------------------------

std::int32_t FrameSplitterAc4::FrameLength(const std::uint8_t* header)
{
    // The size leaves out the sync word and itself, four bytes; 0xFFFF says that a 24-bit size
    // follows in three more bytes.
    std::int32_t size = header[2] * 256 + header[3];
    if (size == 0xFFFF)
        size = header[4] * 65536 + header[5] * 256 + header[6] + 3;
    // A size of 256 gives 260 bytes with 0x40 and 262 with 0x41.
    return size + 4 + (header[1] == 0x41 ? 2 : 0);
}

bool FrameSplitterAc4::IsSync(std::int32_t position)
{
    return position >= 0 && position + 1 < m_fill && m_buffer[std::size_t(position)] == 0xAC &&
           (m_buffer[std::size_t(position) + 1] == 0x40 || m_buffer[std::size_t(position) + 1] == 0x41);
}

std::int32_t FrameSplitterAc4::FindFrame(std::int32_t* searchPosition, std::int32_t* frameLength)
{
    std::int32_t& p = *searchPosition;
    if (p < 0)
        p = 0;
    for (; p < m_fill - 7; ++p) {
        if (!IsSync(p))
            continue;
        *frameLength = FrameLength(m_buffer.data() + p);
        return p;
    }
    return -1;
}
