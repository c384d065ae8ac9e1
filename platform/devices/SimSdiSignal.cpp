#include "platform/devices/SimSdiSignal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <sstream>

namespace Platform::Devices {

namespace {

// ---- Words ----

std::uint16_t SimWord8(std::uint32_t v)
{
    v &= 0xFF;
    const std::uint32_t p = std::uint32_t(__builtin_popcount(v) & 1);
    return std::uint16_t(v | p << 8 | (1 - p) << 9);
}

std::uint16_t SimPacketSum(const std::uint16_t* fromDid, std::size_t n)
{
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += fromDid[i] & 0x1FF;
    s &= 0x1FF;
    return std::uint16_t(s | (((s >> 8) & 1) ? 0 : 0x200));
}

// An ST 291 packet of 8-bit user words.
// A packet whose user words are given in their 10-bit form.
void SimPutPacketWords(std::vector<std::uint16_t>& out, std::uint8_t did, std::uint8_t sdid, const std::uint16_t* words,
                       std::size_t n)
{
    const std::size_t at = out.size();
    out.insert(out.end(), {0x000, 0x3FF, 0x3FF, SimWord8(did), SimWord8(sdid), SimWord8(std::uint32_t(n))});
    out.insert(out.end(), words, words + n);
    out.push_back(SimPacketSum(out.data() + at + 3, n + 3));
}

void SimPutPacket(std::vector<std::uint16_t>& out, std::uint8_t did, std::uint8_t sdid, const std::uint8_t* data,
                  std::size_t n)
{
    std::uint16_t words[255];
    n = std::min<std::size_t>(n, 255);
    for (std::size_t i = 0; i < n; ++i)
        words[i] = SimWord8(data[i]);
    SimPutPacketWords(out, did, sdid, words, n);
}

// ST 299-1's nine-bit user words (the audio frame number, the delays): b0-b8, b9 = NOT b8.
std::uint16_t SimWord9(std::uint32_t v)
{
    v &= 0x1FF;
    return static_cast<std::uint16_t>(v | ((v & 0x100) != 0 ? 0 : 0x200));
}

// ST 292 line CRC: x^18 + x^5 + x^4 + 1 over each word, least significant bit first. The ten
// steps of a word taken at once: the word's bits enter at the register's low end, where no
// feedback reaches within ten steps, so the register's low ten bits and the word's, y, decide
// the feedback of all ten together. Each bit of y that leaves the register feeds the taps
// (0x23000: bits 12, 13 and 17) and is shifted on by the steps left after it, which puts bit b
// of y at bits 3 + b, 4 + b and 8 + b: the feedback is y << 3 ^ y << 4 ^ y << 8.
inline std::uint32_t SimCrc18(std::uint32_t crc, std::uint16_t word)
{
    const std::uint32_t y = (crc ^ word) & 0x3FF;
    return (crc >> 10) ^ (y << 3) ^ (y << 4) ^ (y << 8);
}

// ST 299-1 error correction over the 24 words from the ADF to the last channel word: BCH code
// words of six 8-bit stages, the feedback of each bit lane entering stages 0, 2, 3, 4 and 5.
void SimEcc299(const std::uint16_t* words, std::uint8_t ecc[6])
{
    std::uint8_t s[6] = {};
    for (int i = 0; i < 24; ++i) {
        const std::uint8_t f = std::uint8_t((words[i] & 0xFF) ^ s[0]);
        for (int k = 0; k < 5; ++k)
            s[k] = s[k + 1];
        s[5] = 0;
        for (int k : {0, 2, 3, 4, 5})
            s[k] ^= f;
    }
    std::memcpy(ecc, s, 6);
}

// AES3 channel status, bit 0 of the block first: professional, PCM, 48 kHz; 24-bit (HD) or
// 20-bit (SD) words; the CRCC (x^8 + x^4 + x^3 + x^2 + 1, preset to ones) in byte 23.
std::array<std::uint8_t, 192> SimMakeChannelStatusBits(bool hd)
{
    std::array<std::uint8_t, 192> bits{};
    bits[0] = 1;  // professional
    bits[7] = 1;  // bits 6-7 = 0 1: 48 kHz
    if (hd)
        bits[16 + 2] = 1;  // maximum word length 24 bits
    bits[16 + 3] = 1;      // word length: the maximum
    bits[16 + 5] = 1;
    std::uint32_t r = 0xFF;
    for (int i = 0; i < 184; ++i) {
        const std::uint32_t fb = ((r >> 7) ^ bits[std::size_t(i)]) & 1;
        r = (r << 1) & 0xFF;
        if (fb)
            r ^= 0x1D;
    }
    for (int i = 0; i < 8; ++i)
        bits[std::size_t(184 + i)] = std::uint8_t((r >> (7 - i)) & 1);
    return bits;
}

// The block of each kind, made once.
const std::array<std::uint8_t, 192>& SimChannelStatusBits(bool hd)
{
    static const std::array<std::uint8_t, 192> kHd = SimMakeChannelStatusBits(true);
    static const std::array<std::uint8_t, 192> kSd = SimMakeChannelStatusBits(false);
    return hd ? kHd : kSd;
}

constexpr std::uint8_t kSimHdData[4] = {0xE7, 0xE6, 0xE5, 0xE4};
constexpr std::uint8_t kSimHdControl[4] = {0xE3, 0xE2, 0xE1, 0xE0};
constexpr std::uint8_t kSimSdData[4] = {0xFF, 0xFD, 0xFB, 0xF9};

struct SimRasterRow {
    std::int32_t code, total, num, den, rateCode;
};

}  // namespace

void SimSdiChannelStatusBytes(bool hd, std::uint8_t out[24])
{
    const std::array<std::uint8_t, 192>& bits = SimChannelStatusBits(hd);
    for (int i = 0; i < 24; ++i) {
        out[i] = 0;
        for (int b = 0; b < 8; ++b)
            out[i] |= std::uint8_t(bits[std::size_t(8 * i + b)] << b);
    }
}

// ---- Rasters ----

std::vector<SimSdiVancPacket> SimSdiParseVancList(const std::vector<std::uint8_t>& text)
{
    std::vector<SimSdiVancPacket> vanc;
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        SimSdiVancPacket p;
        unsigned did = 0, sdid = 0;
        if (!(words >> std::dec >> p.m_Line >> std::hex >> did >> sdid)) continue;
        p.m_Did = static_cast<std::uint8_t>(did);
        p.m_Sdid = static_cast<std::uint8_t>(sdid);
        for (unsigned b = 0; words >> std::hex >> b;) p.m_Data.push_back(static_cast<std::uint8_t>(b));
        vanc.push_back(p);
    }
    return vanc;
}

bool SimSdiRasterOf(std::int32_t code, SimSdiRaster& r)
{
    if (code == 57 || code == 59 || code == 61) {
        // 3G level B: the level-A raster of the rate, whose lines alternate between the links;
        // each link is carried with an interlaced transport of a progressive picture.
        if (!SimSdiRasterOf(code - 1, r))
            return false;
        r.m_Code = code;
        r.m_LevelB = true;
        const std::uint8_t id[4] = {0x8A, std::uint8_t(0x40 | (r.m_PayloadId[1] & 0x0F)), 0x00, 0x01};
        std::memcpy(r.m_PayloadId, id, 4);
        return true;
    }
    r = SimSdiRaster();
    r.m_Code = code;
    // 1080-line interlaced and progressive (ST 274) up to 30 frames a second.
    static constexpr SimRasterRow k1080[] = {{67, 2640, 25, 1, 5},       {68, 2200, 30000, 1001, 6}, {69, 2200, 30, 1, 7},
                                             {70, 2750, 24000, 1001, 2}, {71, 2750, 24, 1, 3},       {72, 2640, 25, 1, 5},
                                             {73, 2200, 30000, 1001, 6}, {74, 2200, 30, 1, 7},
                                             // ST 425 level A: the same raster at 50 to 60 frames a second.
                                             {56, 2640, 50, 1, 9},       {58, 2200, 60000, 1001, 10},
                                             {60, 2200, 60, 1, 11}};
    // 720-line progressive (ST 296).
    static constexpr SimRasterRow k720[] = {{80, 4125, 24000, 1001, 2}, {81, 4125, 24, 1, 3}, {82, 3960, 25, 1, 5},
                                            {83, 3300, 30000, 1001, 6}, {84, 3300, 30, 1, 7}, {85, 1980, 50, 1, 9},
                                            {86, 1650, 60000, 1001, 10}, {87, 1650, 60, 1, 11}};
    for (const SimRasterRow& row : k1080) {
        if (row.code != code)
            continue;
        r.m_Lines = 1125;
        r.m_Streams = 2;
        r.m_TotalSamples = row.total;
        r.m_ActiveSamples = 1920;
        r.m_RateNum = row.num;
        r.m_RateDen = row.den;
        r.m_Interlaced = code >= 67 && code <= 69;
        if (r.m_Interlaced) {
            r.m_Field2First = 564;
            r.m_Active[0][0] = 21, r.m_Active[0][1] = 560, r.m_Active[1][0] = 584, r.m_Active[1][1] = 1123;
            r.m_Switching[0] = 7, r.m_Switching[1] = 569;
            r.m_PayloadLine[0] = 10, r.m_PayloadLine[1] = 572;
        } else {
            r.m_Active[0][0] = 42, r.m_Active[0][1] = 1121;
            r.m_Switching[0] = 7;
            r.m_PayloadLine[0] = 10;
        }
        const std::uint8_t kind = code >= 56 && code <= 61 ? 0x89 : 0x85;
        const std::uint8_t id[4] = {kind, std::uint8_t((r.m_Interlaced ? 0x00 : 0xC0) | row.rateCode), 0x00, 0x01};
        std::memcpy(r.m_PayloadId, id, 4);
        return true;
    }
    for (const SimRasterRow& row : k720) {
        if (row.code != code)
            continue;
        r.m_Lines = 750;
        r.m_Streams = 2;
        r.m_TotalSamples = row.total;
        r.m_ActiveSamples = 1280;
        r.m_RateNum = row.num;
        r.m_RateDen = row.den;
        r.m_Active[0][0] = 26, r.m_Active[0][1] = 745;
        r.m_Switching[0] = 7;
        r.m_PayloadLine[0] = 10;
        const std::uint8_t id[4] = {0x84, std::uint8_t(0xC0 | row.rateCode), 0x00, 0x01};
        std::memcpy(r.m_PayloadId, id, 4);
        return true;
    }
    if (code == 89) {
        // 625 lines (BT.656): field 2 from line 313.
        r.m_Lines = 625, r.m_TotalSamples = 864, r.m_ActiveSamples = 720, r.m_RateNum = 25, r.m_Interlaced = true;
        r.m_Field2First = 313;
        r.m_Active[0][0] = 23, r.m_Active[0][1] = 310, r.m_Active[1][0] = 336, r.m_Active[1][1] = 623;
        r.m_Switching[0] = 6, r.m_Switching[1] = 319;
        r.m_PayloadLine[0] = 9, r.m_PayloadLine[1] = 322;
        const std::uint8_t id[4] = {0x81, 0x05, 0x00, 0x01};
        std::memcpy(r.m_PayloadId, id, 4);
        return true;
    }
    if (code == 88) {
        // 525 lines (ST 125): field 1 is lines 4 to 265, field 2 lines 266 to 525 and 1 to 3; a
        // frame begins with line 4.
        r.m_Lines = 525, r.m_TotalSamples = 858, r.m_ActiveSamples = 720, r.m_RateNum = 30000, r.m_RateDen = 1001;
        r.m_Interlaced = true;
        r.m_FirstSdiLine = 4;
        r.m_Field2First = 266;
        r.m_Active[0][0] = 20, r.m_Active[0][1] = 263, r.m_Active[1][0] = 283, r.m_Active[1][1] = 525;
        r.m_Switching[0] = 10, r.m_Switching[1] = 273;
        r.m_PayloadLine[0] = 13, r.m_PayloadLine[1] = 276;
        const std::uint8_t id[4] = {0x81, 0x06, 0x00, 0x01};
        std::memcpy(r.m_PayloadId, id, 4);
        return true;
    }
    r = SimSdiRaster();
    return false;
}

// ---- The signal ----

bool SimSdiSignal::Init(std::int32_t code, std::vector<std::uint8_t> picture, std::vector<std::int32_t> tone,
                        std::int32_t channels, std::vector<SimSdiVancPacket> vanc, std::string& error)
{
    if (!SimSdiRasterOf(code, m_Raster)) {
        error = "the simulated SDI port does not generate video standard " + std::to_string(code);
        return false;
    }
    if (channels < 0 || channels > 16 || channels % 4 != 0 || (channels > 0 && tone.size() < std::size_t(channels))) {
        error = "a tone has 4, 8, 12 or 16 channels and at least one sample of each";
        return false;
    }
    for (const SimSdiVancPacket& p : vanc) {
        if (p.m_Line < 1 || p.m_Line > m_Raster.m_Lines || IsActive(p.m_Line) || p.m_Data.size() > 255) {
            error = "a VANC packet goes on a blanking line with at most 255 words";
            return false;
        }
    }
    m_Picture = std::move(picture);
    m_Tone = std::move(tone);
    m_Channels = channels;
    m_Tone.resize(m_Tone.size() / std::size_t(std::max(channels, 1)) * std::size_t(std::max(channels, 1)));
    m_Vanc = std::move(vanc);
    m_Base = BaseCache();
    return true;
}

std::int64_t SimSdiSignal::AudioStart(std::int64_t k) const
{
    return k * 48000 * m_Raster.m_RateDen / m_Raster.m_RateNum;
}

std::int32_t SimSdiSignal::AudioSamples(std::int64_t k) const
{
    return std::int32_t(AudioStart(k + 1) - AudioStart(k));
}

namespace {

bool SimRasterActive(const SimSdiRaster& r, std::int32_t line)
{
    return (line >= r.m_Active[0][0] && line <= r.m_Active[0][1]) ||
           (r.m_Interlaced && line >= r.m_Active[1][0] && line <= r.m_Active[1][1]);
}

std::uint16_t SimRasterXyz(const SimSdiRaster& r, std::int32_t line, bool eav)
{
    std::uint32_t f = 0;
    if (r.m_Interlaced)
        f = r.m_FirstSdiLine == 1 ? (line >= r.m_Field2First ? 1 : 0) : (line >= r.m_Field2First || line < r.m_FirstSdiLine ? 1 : 0);
    const std::uint32_t v = SimRasterActive(r, line) ? 0 : 1;
    const std::uint32_t h = eav ? 1 : 0;
    return std::uint16_t(0x200 | f << 8 | v << 7 | h << 6 | (v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2);
}

std::int32_t SimRasterSdiLine(const SimSdiRaster& r, std::int32_t row)
{
    return (r.m_FirstSdiLine - 1 + row) % r.m_Lines + 1;
}

// Whether any of eight words of a stream, from w on `Stride` apart, can begin a packet (its
// bits 2 to 9 clear, as no word of blanking or of a packet's body has): the words are read in
// 8-byte pieces, four words a piece, and tested four at a time.
template <std::int32_t Stride>
bool SimAnyPacketStart(const std::uint16_t* w)
{
    static_assert(Stride == 1 || Stride == 2);
    // The 0x8000 bit of the piece's words that belong to the stream.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr std::uint64_t kAll = 0x8000800080008000ull;
    constexpr std::uint64_t kEven = kLittle ? 0x0000800000008000ull : 0x8000000080000000ull;
    constexpr std::uint64_t kOurs = Stride == 1 ? kAll : kEven;
    for (std::int32_t q = 0; q < 2 * Stride; ++q) {
        std::uint64_t v;
        std::memcpy(&v, w + 4 * q, sizeof v);
        // Each word's bits 2 to 9, plus 0x7FFF: bit 15 is set exactly when they are not all clear.
        const std::uint64_t set = (v & 0x03FC03FC03FC03FCull) + 0x7FFF7FFF7FFF7FFFull;
        if ((set & kOurs) != kOurs)
            return true;
    }
    return false;
}

// Rewrites the checksum of every whole packet among n words of one stream (Stride apart).
template <std::int32_t Stride>
void SimFixChecksums(std::uint16_t* w, std::int32_t n)
{
    const auto at = [&](std::int32_t i) -> std::uint16_t& { return w[std::int64_t(i) * Stride]; };
    // The pieces of eight words at i reach word 8 * Stride - 1 from at(i): within the n words
    // when i + 8 <= n (one stream) or i + 9 <= n (two).
    const std::int32_t skipEnd = n - (Stride == 1 ? 8 : 9);
    for (std::int32_t i = 0; i + 6 < n;) {
        if (i <= skipEnd && !SimAnyPacketStart<Stride>(&at(i))) {
            i += 8;
            continue;
        }
        if ((at(i) & 0x3FC) != 0 || (at(i + 1) & 0x3FC) != 0x3FC || (at(i + 2) & 0x3FC) != 0x3FC) {
            ++i;
            continue;
        }
        const std::int32_t dc = at(i + 5) & 0xFF;
        const std::int32_t sumAt = i + 6 + dc;
        if (sumAt >= n)
            return;
        std::uint32_t s = 0;
        for (std::int32_t j = i + 3; j < sumAt; ++j)
            s += at(j) & 0x1FF;
        s &= 0x1FF;
        at(sumAt) = std::uint16_t(s | (((s >> 8) & 1) ? 0 : 0x200));
        i = sumAt + 1;
    }
}

}  // namespace

std::int32_t SimSdiRasterLine(const SimSdiRaster& raster, std::int32_t row) { return SimRasterSdiLine(raster, row); }

bool SimSdiLevelBLinkA(std::int64_t frame, std::int32_t line)
{
    return ((line & 1) == 1) == (frame % 2 == 0);
}

bool SimSdiRasterActive(const SimSdiRaster& raster, std::int32_t line) { return SimRasterActive(raster, line); }

int SimSdiRasterField(const SimSdiRaster& raster, std::int32_t line)
{
    return (SimRasterXyz(raster, line, true) & 0x100) != 0 ? 2 : 1;
}

bool SimSdiSignal::IsActive(std::int32_t line) const { return SimRasterActive(m_Raster, line); }

std::uint16_t SimSdiSignal::Xyz(std::int32_t line, bool eav) const { return SimRasterXyz(m_Raster, line, eav); }

void SimSdiFinishFrame(const SimSdiRaster& r, std::vector<std::uint16_t>& frame)
{
    frame.resize(std::size_t(std::int64_t(r.WordsPerLine()) * std::max(r.m_Lines, 0)), 0);
    SimSdiFinishRows(r, frame, 0, r.m_Lines, true);
}

void SimSdiFinishRows(const SimSdiRaster& r, std::vector<std::uint16_t>& frame, std::int32_t first, std::int32_t count,
                      bool references)
{
    const bool hd = r.m_Streams == 2;
    const std::int32_t perLine = r.WordsPerLine();
    const std::int32_t active = 2 * r.m_ActiveSamples;
    const std::int32_t blanking = r.BlankingWords();
    if (r.m_Lines <= 0 || frame.size() < std::size_t(std::int64_t(perLine) * r.m_Lines))
        return;
    count = std::min(count, r.m_Lines);
    first = ((first % r.m_Lines) + r.m_Lines) % r.m_Lines;
    const auto rowAt = [&](std::int32_t i) { return (first + i) % r.m_Lines; };
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t j = rowAt(i);
        std::uint16_t* w = frame.data() + std::int64_t(j) * perLine;
        const bool vbi = !SimRasterActive(r, SimRasterSdiLine(r, j));
        if (hd) {
            SimFixChecksums<2>(w + 16, blanking / 2 - 12);
            SimFixChecksums<2>(w + 17, blanking / 2 - 12);
            if (vbi) {
                SimFixChecksums<2>(w + blanking, active / 2);
                SimFixChecksums<2>(w + blanking + 1, active / 2);
            }
        } else {
            SimFixChecksums<1>(w + 4, blanking - 8);
            if (vbi)
                SimFixChecksums<1>(w + blanking, active);
        }
    }
    const std::int32_t chains = r.m_LevelB ? 2 : 1;
    // The CRCs of four rows at a time: eight chains of their own, which the processor runs side
    // by side. Each covers the active words of the link's line before (level B: two before).
    constexpr std::int32_t kRows = 4;
    std::uint32_t crcs[kRows][2] = {};
    for (std::int32_t i = 0; references && i < count; ++i) {
        const std::int32_t j = rowAt(i);
        const std::int32_t line = SimRasterSdiLine(r, j);
        std::uint16_t* w = frame.data() + std::int64_t(j) * perLine;
        const std::uint16_t eav = SimRasterXyz(r, line, true), sav = SimRasterXyz(r, line, false);
        if (!hd) {
            const std::uint16_t head[4] = {0x3FF, 0, 0, eav};
            const std::uint16_t tail[4] = {0x3FF, 0, 0, sav};
            std::copy(head, head + 4, w);
            std::copy(tail, tail + 4, w + blanking - 4);
            continue;
        }
        const auto beforeOf = [&](std::int32_t row) {
            return frame.data() + std::int64_t((row - chains + r.m_Lines) % r.m_Lines) * perLine + blanking;
        };
        if (i % kRows == 0) {
            const std::int32_t n = std::min(kRows, count - i);
            if (n == kRows) {
                const std::uint16_t* b[kRows];
                for (std::int32_t q = 0; q < kRows; ++q)
                    b[q] = beforeOf(rowAt(i + q));
                std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0;
                // Four words of each row at a time, read as one 8-byte piece (checked once by a
                // sanitized build); word j of a piece is lane j in memory order.
                constexpr bool kLittle = std::endian::native == std::endian::little;
                const auto lane = [](std::uint64_t v, int j) {
                    return std::uint16_t(v >> (16 * (kLittle ? j : 3 - j)));
                };
                std::int32_t k = 0;
                for (; k + 4 <= active; k += 4) {
                    const auto piece = [&](std::int32_t q) {
                        std::uint64_t x;
                        std::memcpy(&x, b[q] + k, sizeof x);
                        return x;
                    };
                    const std::uint64_t v[kRows] = {piece(0), piece(1), piece(2), piece(3)};
                    c0 = SimCrc18(c0, lane(v[0], 0));
                    c1 = SimCrc18(c1, lane(v[0], 1));
                    c2 = SimCrc18(c2, lane(v[1], 0));
                    c3 = SimCrc18(c3, lane(v[1], 1));
                    c4 = SimCrc18(c4, lane(v[2], 0));
                    c5 = SimCrc18(c5, lane(v[2], 1));
                    c6 = SimCrc18(c6, lane(v[3], 0));
                    c7 = SimCrc18(c7, lane(v[3], 1));
                    c0 = SimCrc18(c0, lane(v[0], 2));
                    c1 = SimCrc18(c1, lane(v[0], 3));
                    c2 = SimCrc18(c2, lane(v[1], 2));
                    c3 = SimCrc18(c3, lane(v[1], 3));
                    c4 = SimCrc18(c4, lane(v[2], 2));
                    c5 = SimCrc18(c5, lane(v[2], 3));
                    c6 = SimCrc18(c6, lane(v[3], 2));
                    c7 = SimCrc18(c7, lane(v[3], 3));
                }
                for (; k < active; k += 2) {
                    c0 = SimCrc18(c0, b[0][k]);
                    c1 = SimCrc18(c1, b[0][k + 1]);
                    c2 = SimCrc18(c2, b[1][k]);
                    c3 = SimCrc18(c3, b[1][k + 1]);
                    c4 = SimCrc18(c4, b[2][k]);
                    c5 = SimCrc18(c5, b[2][k + 1]);
                    c6 = SimCrc18(c6, b[3][k]);
                    c7 = SimCrc18(c7, b[3][k + 1]);
                }
                const std::uint32_t c[kRows][2] = {{c0, c1}, {c2, c3}, {c4, c5}, {c6, c7}};
                std::memcpy(crcs, c, sizeof c);
            } else {
                for (std::int32_t q = 0; q < n; ++q) {
                    const std::uint16_t* before = beforeOf(rowAt(i + q));
                    std::uint32_t c[2] = {0, 0};
                    for (std::int32_t k = 0; k < active; k += 2) {
                        c[0] = SimCrc18(c[0], before[k]);
                        c[1] = SimCrc18(c[1], before[k + 1]);
                    }
                    crcs[q][0] = c[0];
                    crcs[q][1] = c[1];
                }
            }
        }
        std::uint32_t* crc = crcs[i % kRows];
        const std::uint16_t ln0 = std::uint16_t((line & 0x7F) << 2 | (((line >> 6) & 1) ? 0 : 0x200));
        const std::uint16_t ln1 = std::uint16_t(((line >> 7) & 0xF) << 2 | 0x200);
        const std::uint16_t head[6] = {0x3FF, 0, 0, eav, ln0, ln1};
        for (int s = 0; s < 2; ++s) {
            for (std::uint16_t hw : head)
                crc[s] = SimCrc18(crc[s], hw);
            for (int k = 0; k < 6; ++k)
                w[2 * k + s] = head[k];
            w[12 + s] = std::uint16_t((crc[s] & 0x1FF) | ((crc[s] & 0x100) ? 0 : 0x200));
            w[14 + s] = std::uint16_t(((crc[s] >> 9) & 0x1FF) | (((crc[s] >> 17) & 1) ? 0 : 0x200));
        }
        const std::uint16_t tail[4] = {0x3FF, 0, 0, sav};
        for (int k = 0; k < 4; ++k)
            w[blanking - 8 + 2 * k] = w[blanking - 8 + 2 * k + 1] = tail[k];
    }
}

void SimSdiBlankFrame(const SimSdiRaster& r, std::vector<std::uint16_t>& frame)
{
    const std::int32_t perLine = r.WordsPerLine();
    frame.assign(std::size_t(std::int64_t(perLine) * r.m_Lines), 0);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % std::size_t(perLine)) & 1 ? 0x040 : 0x200;
    SimSdiFinishRows(r, frame, 0, r.m_Lines, true);
}

// The active words of a line: the picture's samples (Cb Y Cr Y ...), or blanking with the VANC
// packets of the line in the luma stream (HD) or the one stream (SD).
void SimSdiSignal::ActiveWords(std::int64_t k, std::int32_t line, std::uint16_t* out) const
{
    const SimSdiRaster& r = m_Raster;
    const std::int32_t n = 2 * r.m_ActiveSamples;
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = (i & 1) ? 0x040 : 0x200;
    if (!IsActive(line)) {
        std::vector<std::uint16_t> words;
        for (const SimSdiVancPacket& p : m_Vanc)
            if (p.m_Line == line)
                SimPutPacket(words, p.m_Did, p.m_Sdid, p.m_Data.data(), p.m_Data.size());
        const std::size_t room = std::size_t(r.m_Streams == 2 ? n / 2 : n);
        for (std::size_t i = 0; i < words.size() && i < room; ++i)
            out[r.m_Streams == 2 ? 2 * i + 1 : i] = words[i];
        return;
    }
    // Picture line: field 1 lines take the even picture lines, field 2 lines the odd ones.
    std::int32_t row;
    if (!r.m_Interlaced)
        row = line - r.m_Active[0][0];
    else if (line >= r.m_Active[0][0] && line <= r.m_Active[0][1])
        row = 2 * (line - r.m_Active[0][0]);
    else
        row = 2 * (line - r.m_Active[1][0]) + 1;
    const std::int32_t height = r.m_Interlaced ? (r.m_Active[0][1] - r.m_Active[0][0] + 1) +
                                                     (r.m_Active[1][1] - r.m_Active[1][0] + 1)
                                               : r.m_Active[0][1] - r.m_Active[0][0] + 1;
    const std::size_t stride = std::size_t((r.m_ActiveSamples + 47) / 48 * 128);
    const std::size_t frameBytes = stride * std::size_t(height);
    const std::size_t frames = frameBytes == 0 ? 0 : m_Picture.size() / frameBytes;
    // Lines the file does not have (a 486-line picture of a 487-line raster) stay black.
    const std::size_t pictureLines = frames == 0 ? 0 : std::size_t(height);
    if (frames == 0 || std::size_t(row) >= pictureLines)
        return;
    const std::uint8_t* p = m_Picture.data() + std::size_t(k % std::int64_t(frames)) * frameBytes + stride * std::size_t(row);
    // v210: each 32-bit little-endian word holds three 10-bit samples, Cb Y Cr Y ... in order.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t word = i / 3, slot = i % 3;
        std::uint32_t w;
        std::memcpy(&w, p + 4 * word, 4);
        out[i] = std::uint16_t((w >> (10 * slot)) & 0x3FF);
    }
}

std::int64_t SimSdiSignal::PictureFrames() const
{
    const SimSdiRaster& r = m_Raster;
    const std::int32_t height = r.m_Interlaced ? (r.m_Active[0][1] - r.m_Active[0][0] + 1) +
                                                     (r.m_Active[1][1] - r.m_Active[1][0] + 1)
                                               : r.m_Active[0][1] - r.m_Active[0][0] + 1;
    const std::size_t stride = std::size_t((r.m_ActiveSamples + 47) / 48 * 128);
    const std::size_t frameBytes = stride * std::size_t(height);
    return frameBytes == 0 ? 0 : std::int64_t(m_Picture.size() / frameBytes);
}

void SimSdiSignal::Frame(std::int64_t k, std::vector<std::uint16_t>& out, Scratch& scratch) const
{
    // Frames of the same picture differ in their horizontal ancillary data alone (the line CRCs
    // cover the active words and the line numbers): the rest is made once for the picture and
    // the frame before it, and each frame copies it and fills in its own packets.
    const std::int64_t frames = PictureFrames();
    const std::int64_t key = frames == 0 ? 0 : k % frames, keyBefore = frames == 0 ? 0 : (k - 1) % frames;
    {
        std::lock_guard<std::mutex> lock(m_Base.m_Mutex);
        if (m_Base.m_Key == -1 || m_Base.m_Key != key || m_Base.m_KeyBefore != keyBefore) {
            Build(k, m_Base.m_Words, true, scratch);
            m_Base.m_Key = key;
            m_Base.m_KeyBefore = keyBefore;
        }
        out.assign(m_Base.m_Words.begin(), m_Base.m_Words.end());
    }
    Build(k, out, false, scratch);
}

void SimSdiSignal::Frame(std::int64_t k, std::vector<std::uint16_t>& out) const
{
    Scratch scratch;
    Frame(k, out, scratch);
}

// base: every word but the horizontal ancillary packets (blanking in their place) into `out`;
// else the packets of frame k into the blanking of a base frame in `out`.
void SimSdiSignal::Build(std::int64_t k, std::vector<std::uint16_t>& out, bool base, Scratch& scratch) const
{
    const SimSdiRaster& r = m_Raster;
    const bool hd = r.m_Streams == 2;
    const std::int32_t perLine = r.WordsPerLine();
    const std::int32_t active = 2 * r.m_ActiveSamples;
    const std::int32_t blanking = r.BlankingWords();
    if (base)
        out.assign(std::size_t(FrameWords()), 0);
    const auto sdiLine = [&](std::int32_t j) { return (r.m_FirstSdiLine - 1 + j) % r.m_Lines + 1; };

    // Audio: the frame's samples spread evenly over the lines that may carry them.
    std::vector<std::int32_t>& eligible = scratch.m_Eligible;
    eligible.clear();
    for (std::int32_t j = 0; j < r.m_Lines; ++j) {
        const std::int32_t line = sdiLine(j);
        const bool afterSwitch = line - 1 == r.m_Switching[0] || (r.m_Switching[1] != 0 && line - 1 == r.m_Switching[1]);
        if (!afterSwitch && (!r.m_LevelB || SimSdiLevelBLinkA(k, line)))
            eligible.push_back(j);
    }
    // Level B: the lines that carry each link's identifier and link A's audio control packets.
    std::int32_t payloadLine[2] = {r.m_PayloadLine[0], 0}, controlLine = r.m_Switching[0] + 2;
    if (r.m_LevelB) {
        payloadLine[1] = r.m_PayloadLine[0];
        if (!SimSdiLevelBLinkA(k, payloadLine[0]))
            ++payloadLine[0];
        else
            ++payloadLine[1];
        if (!SimSdiLevelBLinkA(k, controlLine))
            ++controlLine;
    }
    const std::int32_t samples = m_Channels > 0 ? AudioSamples(k) : 0;
    const std::int64_t first = AudioStart(k);
    const std::int64_t toneTimes = m_Channels > 0 ? std::int64_t(m_Tone.size()) / m_Channels : 1;
    const std::array<std::uint8_t, 192>& status = SimChannelStatusBits(hd);
    const std::int32_t groups = m_Channels / 4;

    std::vector<std::uint16_t>& c = scratch.m_C;
    std::vector<std::uint16_t>& y = scratch.m_Y;
    // The CRC of a line's EAV covers the active words of its link's line before it: the line
    // before (level B: two lines before).
    std::uint32_t crcs[2][2] = {{0, 0}, {0, 0}};
    const std::int32_t chains = r.m_LevelB ? 2 : 1;
    if (hd && base) {
        std::vector<std::uint16_t> prevActive(static_cast<std::size_t>(active));
        for (std::int32_t ch = 0; ch < chains; ++ch) {
            ActiveWords(k - 1, sdiLine(r.m_Lines - chains + ch), prevActive.data());
            for (std::size_t i = 0; i < prevActive.size(); ++i)
                crcs[ch][i & 1] = SimCrc18(crcs[ch][i & 1], prevActive[i]);
        }
    }
    std::int32_t sample = 0;
    std::int32_t eligibleIndex = 0;
    std::uint32_t sdDbn[4] = {1, 1, 1, 1};
    for (std::int32_t j = 0; j < r.m_Lines; ++j) {
        const std::int32_t line = sdiLine(j);
        std::uint16_t* w = out.data() + std::int64_t(j) * perLine;
        std::uint32_t* crc = crcs[j % chains];
        c.clear();
        y.clear();
        std::vector<std::uint16_t>& sd = c;  // SD: the one stream
        // Samples of this line.
        std::int32_t lineSamples = 0;
        if (!base && eligibleIndex < std::int32_t(eligible.size()) && eligible[std::size_t(eligibleIndex)] == j) {
            const std::int64_t e = std::int64_t(eligible.size());
            const std::int64_t end = (std::int64_t(eligibleIndex) + 1) * samples / e;
            lineSamples = std::int32_t(end - sample);
            ++eligibleIndex;
        }
        for (std::int32_t g = 0; g < groups; ++g) {
            if (hd) {
                for (std::int32_t s = 0; s < lineSamples; ++s) {
                    const std::int64_t index = first + sample + s;
                    const std::int32_t clock = std::int32_t(std::int64_t(s) * r.m_TotalSamples / std::max(lineSamples, 1));
                    std::uint8_t d[24];
                    d[0] = std::uint8_t(clock & 0xFF);
                    d[1] = std::uint8_t((clock >> 8) & 0xF);
                    for (int ch = 0; ch < 4; ++ch) {
                        const std::uint32_t a = std::uint32_t(m_Tone[std::size_t((index % toneTimes) * m_Channels + 4 * g + ch)]) >> 8;
                        const std::uint32_t z = (ch == 0 || ch == 2) && index % 192 == 0 ? 1 : 0;
                        const std::uint32_t cbit = status[std::size_t(index % 192)];
                        std::uint32_t sub = z << 3 | (a & 0xFFFFFF) << 4 | cbit << 30;
                        sub |= std::uint32_t(__builtin_popcount(sub >> 4) & 1) << 31;
                        for (int b = 0; b < 4; ++b)
                            d[2 + 4 * ch + b] = std::uint8_t(sub >> (8 * b));
                    }
                    // ECC over ADF .. last channel word, then the packet.
                    std::uint16_t head[24] = {0x000, 0x3FF, 0x3FF, SimWord8(kSimHdData[g]),
                                              SimWord8(std::uint32_t(index % 255 + 1)), SimWord8(24)};
                    for (int i = 0; i < 18; ++i)
                        head[6 + i] = SimWord8(d[i]);
                    std::uint8_t ecc[6];
                    SimEcc299(head, ecc);
                    std::memcpy(d + 18, ecc, 6);
                    SimPutPacket(c, kSimHdData[g], std::uint8_t(index % 255 + 1), d, 24);
                }
            } else {
                // ST 272: sample sets of four channels, up to four sets a packet.
                for (std::int32_t s = 0; s < lineSamples;) {
                    const std::int32_t sets = std::min(4, lineSamples - s);
                    std::vector<std::uint16_t>& u = scratch.m_Words;
                    u.clear();
                    for (std::int32_t t = 0; t < sets; ++t, ++s) {
                        const std::int64_t index = first + sample + s;
                        for (int ch = 0; ch < 4; ++ch) {
                            const std::uint32_t a =
                                (std::uint32_t(m_Tone[std::size_t((index % toneTimes) * m_Channels + 4 * g + ch)]) >> 12) & 0xFFFFF;
                            const std::uint32_t z = (ch == 0 || ch == 2) && index % 192 == 0 ? 1 : 0;
                            const std::uint32_t x0 = z | std::uint32_t(ch) << 1 | (a & 0x3F) << 3;
                            const std::uint32_t x1 = (a >> 6) & 0x1FF;
                            std::uint32_t x2 = (a >> 15) & 0x1F;
                            x2 |= std::uint32_t(status[std::size_t(index % 192)]) << 7;
                            const std::uint32_t ones = std::uint32_t(__builtin_popcount(x0 & 0x1FF) + __builtin_popcount(x1) +
                                                                     __builtin_popcount(x2 & 0xFF));
                            x2 |= (ones & 1) << 8;
                            for (std::uint32_t x : {x0, x1, x2})
                                u.push_back(std::uint16_t(x | (((x >> 8) & 1) ? 0 : 0x200)));
                        }
                    }
                    const std::size_t at = sd.size();
                    const std::uint32_t dbn = sdDbn[std::size_t(g)];
                    sdDbn[std::size_t(g)] = dbn == 255 ? 1 : dbn + 1;
                    sd.insert(sd.end(), {0x000, 0x3FF, 0x3FF, SimWord8(kSimSdData[g]), SimWord8(dbn), SimWord8(std::uint32_t(u.size()))});
                    sd.insert(sd.end(), u.begin(), u.end());
                    sd.push_back(SimPacketSum(sd.data() + at + 3, u.size() + 3));
                }
            }
        }
        sample += lineSamples;
        // Audio control packets two lines after a switching line; the payload identifier.
        std::vector<std::uint16_t>& luma = hd ? y : c;
        if (!base && hd && groups > 0 && (line == controlLine || (r.m_Switching[1] != 0 && line - 2 == r.m_Switching[1]))) {
            const std::uint32_t af = r.m_RateDen == 1001 ? std::uint32_t(k % 5 + 1) : 0;
            // AF in nine bits; RATE (48 kHz, synchronous) and ACT as 8-bit words; the delays
            // and the reserved words nine bits again, all zero.
            std::uint16_t d[11];
            std::fill_n(d, 11, SimWord9(0));
            d[0] = SimWord9(af);
            d[1] = SimWord8(0x00);
            d[2] = SimWord8(0x0F);
            for (std::int32_t g = 0; g < groups; ++g)
                SimPutPacketWords(y, kSimHdControl[g], 0, d, 11);
        }
        if (!base && (line == payloadLine[0] || (r.m_PayloadLine[1] != 0 && line == r.m_PayloadLine[1])))
            SimPutPacket(luma, 0x41, 0x01, r.m_PayloadId, 4);
        if (!base && r.m_LevelB && line == payloadLine[1]) {
            std::uint8_t id[4];
            std::memcpy(id, r.m_PayloadId, 4);
            id[3] |= 0x40;  // link B
            SimPutPacket(luma, 0x41, 0x01, id, 4);
        }

        if (!base) {
            // The packets over the base's blanking.
            if (hd) {
                const std::int32_t room = blanking / 2 - 8 - 4;
                for (std::int32_t i = 0; i < room && i < std::int32_t(c.size()); ++i)
                    w[16 + 2 * i] = c[std::size_t(i)];
                for (std::int32_t i = 0; i < room && i < std::int32_t(y.size()); ++i)
                    w[16 + 2 * i + 1] = y[std::size_t(i)];
            } else {
                const std::int32_t room = blanking - 8;
                for (std::int32_t i = 0; i < room && i < std::int32_t(c.size()); ++i)
                    w[4 + i] = c[std::size_t(i)];
            }
            continue;
        }
        // The line: EAV (line number and CRC in HD), HANC, SAV, active words.
        const std::uint16_t eav = Xyz(line, true), sav = Xyz(line, false);
        if (hd) {
            const std::uint16_t ln0 = std::uint16_t((line & 0x7F) << 2 | (((line >> 6) & 1) ? 0 : 0x200));
            const std::uint16_t ln1 = std::uint16_t(((line >> 7) & 0xF) << 2 | 0x200);
            const std::uint16_t head[6] = {0x3FF, 0, 0, eav, ln0, ln1};
            for (int s = 0; s < 2; ++s) {
                for (std::uint16_t hw : head)
                    crc[s] = SimCrc18(crc[s], hw);
                const std::uint16_t cr0 = std::uint16_t((crc[s] & 0x1FF) | ((crc[s] & 0x100) ? 0 : 0x200));
                const std::uint16_t cr1 = std::uint16_t(((crc[s] >> 9) & 0x1FF) | (((crc[s] >> 17) & 1) ? 0 : 0x200));
                for (int i = 0; i < 6; ++i)
                    w[2 * i + s] = head[i];
                w[12 + s] = cr0;
                w[14 + s] = cr1;
                crc[s] = 0;
            }
            const std::int32_t room = blanking / 2 - 8 - 4;
            for (std::int32_t i = 0; i < room; ++i) {
                w[16 + 2 * i] = i < std::int32_t(c.size()) ? c[std::size_t(i)] : 0x200;
                w[16 + 2 * i + 1] = i < std::int32_t(y.size()) ? y[std::size_t(i)] : 0x040;
            }
            const std::uint16_t tail[4] = {0x3FF, 0, 0, sav};
            for (int i = 0; i < 4; ++i)
                w[blanking - 8 + 2 * i] = w[blanking - 8 + 2 * i + 1] = tail[i];
        } else {
            const std::uint16_t head[4] = {0x3FF, 0, 0, eav};
            std::copy(head, head + 4, w);
            const std::int32_t room = blanking - 8;
            for (std::int32_t i = 0; i < room; ++i)
                w[4 + i] = i < std::int32_t(c.size()) ? c[std::size_t(i)] : ((4 + i) & 1 ? 0x040 : 0x200);
            const std::uint16_t tail[4] = {0x3FF, 0, 0, sav};
            std::copy(tail, tail + 4, w + blanking - 4);
        }
        ActiveWords(k, line, w + blanking);
        if (hd)
            for (std::int32_t i = 0; i < active; ++i)
                crc[i & 1] = SimCrc18(crc[i & 1], w[blanking + i]);
    }
}

}  // namespace Platform::Devices
