/*
 * Takes ETI-NI frames from a recording and works out where the FIC and the sub-channel streams lie
 * inside each. The file reader fills a caller's 6,144-byte array, and the parser turns such an
 * array into offsets and lengths without copying any payload. Users of the result must therefore
 * keep the frame bytes alive, and should use it only after the parser returned None, since an
 * error can leave it partly filled.
 */
#include "platform/modkit/EtiFrameReader.h"

namespace ModKit {

std::uint16_t Crc16Ccitt(const std::uint8_t* data, std::size_t length)
{
    // Works from the top bit down, so each byte enters at bits 8 to 15. The register is returned
    // uninverted; ParseEtiFrame and EtiFicSplitter complement it before comparing.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1));
    }
    return crc;
}

EtiFrameError ParseEtiFrame(const std::uint8_t* f, EtiFrame& out)
{
    // Reset field by field so that the stream list keeps its capacity from frame to frame.
    out.frameCount = 0;
    out.mode = 0;
    out.ficPresent = false;
    out.streams.clear();
    out.ficOffset = 0;
    out.ficLength = 0;
    const std::uint32_t fsync = (std::uint32_t{f[1]} << 16) | (std::uint32_t{f[2]} << 8) | f[3];
    if (fsync != 0x073AB6 && fsync != 0xF8C549)
        return EtiFrameError::Sync;
    out.frameCount = f[4];
    out.ficPresent = (f[5] & 0x80) != 0;
    const std::size_t nst = f[5] & 0x7F;
    const std::int32_t mid = (f[6] >> 3) & 0x03;
    const std::size_t fl = (static_cast<std::size_t>(f[6] & 0x07) << 8) | f[7];
    out.mode = mid == 0 ? 4 : mid;
    // SYNC, FC, the FL words (STC, EOH, MST), EOF and TIST must fit in the frame.
    if (8 + fl * 4 + 8 > kEtiFrameSize || 8 + nst * 4 + 4 > 8 + fl * 4)
        return EtiFrameError::Length;
    const std::size_t headerEnd = 8 + nst * 4;  // end of STC
    const std::uint16_t headerCrc = static_cast<std::uint16_t>((f[headerEnd + 2] << 8) | f[headerEnd + 3]);
    // With nst = 2 the CRC covers 14 bytes, 4 to 17, and is stored at 18 and 19, so the FIC or the
    // first stream starts at 20.
    if (static_cast<std::uint16_t>(~Crc16Ccitt(f + 4, 4 + nst * 4 + 2)) != headerCrc)
        return EtiFrameError::HeaderCrc;
    std::size_t at = headerEnd + 4;
    const std::size_t mstEnd = 8 + fl * 4;
    if (out.ficPresent) {
        out.ficOffset = at;
        out.ficLength = out.mode == 3 ? 128 : 96;
        at += out.ficLength;
    }
    if (at > mstEnd)
        return EtiFrameError::Length;
    for (std::size_t i = 0; i < nst; ++i) {
        const std::uint8_t* s = f + 8 + i * 4;
        EtiStream stream;
        stream.subChId = s[0] >> 2;
        stream.startAddress = ((s[0] & 0x03) << 8) | s[1];
        stream.protection = s[2] >> 2;
        stream.length = (static_cast<std::size_t>(s[2] & 0x03) << 8 | s[3]) * 8;
        stream.offset = at;
        // STL goes up to 1,023, so one entry can claim 8,184 bytes, more than a frame holds.
        if (at + stream.length > mstEnd)
            return EtiFrameError::Length;
        at += stream.length;
        out.streams.push_back(stream);
    }
    return EtiFrameError::None;
}

EtiFileReader::~EtiFileReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool EtiFileReader::Open(const std::string& path)
{
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "rb");
    m_shortTail = 0;
    return m_file != nullptr;
}

bool EtiFileReader::ReadFrame(std::array<std::uint8_t, kEtiFrameSize>& frame)
{
    if (!m_file)
        return false;
    const std::size_t got = std::fread(frame.data(), 1, frame.size(), m_file);
    if (got == frame.size())
        return true;
    // A later call at the end reads nothing and must not overwrite the recorded tail with 0.
    if (got > 0)
        m_shortTail = got;
    return false;
}

}  // namespace ModKit
