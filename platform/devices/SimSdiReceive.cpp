/*
 * Turns the attributes of a classic 625- or 525-line SDI input into settings, and those settings
 * into a looping run of frames in the forms a receiver stores. Parsing fills a SimSdiInput; Load
 * then either reads a file of packed 10-bit frames or has SimSdiSignal synthesize some, and both
 * leave the same layout in m_file. FramesDue turns elapsed time into a frame count, while Store
 * converts a frame on first use and keeps the result. Load has to succeed before Store, because
 * frame indices are taken modulo m_count.
 */
#include "platform/devices/SimSdiReceive.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/devices/SimSdiSignal.h"
#include "platform/devices/SimTenBit.h"

namespace Platform::Devices {

namespace {

// The readers below allocate this much up front, shrink to what was read, and silently ignore
// anything in the file past it.
constexpr std::size_t kSimSdiMaxFile = 64u << 20;

// Puts 10-bit symbols, least significant bit first, padded to whole 32-bit words.
void SimSdiPack10(const std::vector<std::uint16_t>& symbols, std::vector<std::uint8_t>& out)
{
    // Rounds the bits up to whole words: 900900 symbols (1716 x 525) are 9009000 bits, which take
    // 281532 words or 1126128 bytes.
    out.assign((symbols.size() * 10 + 31) / 32 * 4, 0);
    SimPackTenBit(symbols.data(), static_cast<std::int64_t>(symbols.size()), out.data());
}

}  // namespace

// Null attributes leave their fields alone. Fields are stored as they are accepted, so a false
// return can leave `input` partly filled.
bool SimParseSdiInput(const std::string* file, const std::string* lines, const std::string* cut, SimSdiInput& input,
                      std::string& error)
{
    if (file != nullptr) input.m_File = *file;
    if (lines != nullptr) {
        if (*lines != "625" && *lines != "525") {
            error = "an SDI input has 625 or 525 lines";
            return false;
        }
        input.m_Lines = std::atoi(lines->c_str());
    }
    if (cut != nullptr) {
        const std::size_t colon = cut->find(':');
        char* end1 = nullptr;
        char* end2 = nullptr;
        const std::string frame = cut->substr(0, colon);
        const std::string bytes = colon == std::string::npos ? "" : cut->substr(colon + 1);
        const long long f = std::strtoll(frame.c_str(), &end1, 10);
        const long b = std::strtol(bytes.c_str(), &end2, 10);
        // The empty checks matter because strtol on "" stops at the terminator and would pass as
        // 0. "3:1000" gives frame 3 with 1000 bytes; "3:1002" is refused, not being a multiple of
        // 4.
        if (colon == std::string::npos || frame.empty() || bytes.empty() || *end1 != 0 || *end2 != 0 || f < 0 ||
            b < 4 || b > 1000000 || b % 4 != 0) {
            error = "a short frame is FRAME:BYTES, BYTES a multiple of 4 from 4 to 1000000";
            return false;
        }
        input.m_ShortFrame = f;
        input.m_ShortBytes = static_cast<std::int32_t>(b);
    }
    return true;
}

bool SimParseSdiSignal(const std::string* standard, const std::string* picture, const std::string* tone,
                       const std::string* channels, const std::string* vanc, SimSdiInput& input, std::string& error)
{
    // Without a standard nothing is generated, so attributes that only shape a generated signal
    // are an error rather than ignored.
    if (standard == nullptr) {
        if (picture != nullptr || tone != nullptr || channels != nullptr || vanc != nullptr) {
            error = "picture, tone, channels and vanc go with sdi-standard";
            return false;
        }
        return true;
    }
    if (*standard != "88" && *standard != "89") {
        error = "a classic SDI port generates sdi-standard 88 (525 lines) or 89 (625 lines)";
        return false;
    }
    input.m_Standard = std::atoi(standard->c_str());
    // The standard decides the line count and replaces whatever a lines attribute set earlier.
    input.m_Lines = input.m_Standard == 89 ? 625 : 525;
    if (picture != nullptr) input.m_Picture = *picture;
    if (tone != nullptr) input.m_Tone = *tone;
    if (vanc != nullptr) input.m_Vanc = *vanc;
    if (channels != nullptr) {
        char* end = nullptr;
        const long n = std::strtol(channels->c_str(), &end, 10);
        if (channels->empty() || *end != 0 || n < 4 || n > 16 || n % 4 != 0) {
            error = "a tone has 4, 8, 12 or 16 channels";
            return false;
        }
        input.m_Channels = static_cast<std::int32_t>(n);
    }
    return true;
}

namespace {

bool SimSdiReadFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    out.clear();
    // An unset path counts as an empty file, so optional picture, tone and VANC inputs need no
    // special case in Generate.
    if (path.empty()) return true;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.resize(kSimSdiMaxFile);
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(f.gcount()));
    return true;
}

}  // namespace

bool SimSdiFrames::Generate(const SimSdiInput& input)
{
    std::vector<std::uint8_t> picture, toneBytes, vancText;
    if (!SimSdiReadFile(input.m_Picture, picture) || !SimSdiReadFile(input.m_Tone, toneBytes) ||
        !SimSdiReadFile(input.m_Vanc, vancText))
        return false;
    // The tone is raw 32-bit samples in host byte order; one to three stray bytes at the end are
    // dropped.
    std::vector<std::int32_t> tone(toneBytes.size() / 4);
    if (!tone.empty()) std::memcpy(tone.data(), toneBytes.data(), tone.size() * 4);
    std::vector<SimSdiVancPacket> vanc = SimSdiParseVancList(vancText);
    SimSdiSignal signal;
    std::string error;
    // Without tone data the signal is set up with zero channels, whatever the channels attribute
    // said.
    if (!signal.Init(input.m_Standard, std::move(picture), std::move(tone), toneBytes.empty() ? 0 : input.m_Channels,
                     std::move(vanc), error))
        return false;
    const auto frameBytes = static_cast<std::size_t>(FileFrameBytes(input.m_Lines));
    m_file.assign(frameBytes * kGeneratedFrames, 0);
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> packed;
    for (std::size_t k = 0; k < kGeneratedFrames; ++k) {
        signal.Frame(static_cast<std::int64_t>(k), words);
        SimSdiPack10(words, packed);
        // The copy is bounded by the frame's slot, so a frame's words can't run into the next one;
        // a shorter frame keeps zeros at its end.
        std::memcpy(m_file.data() + k * frameBytes, packed.data(), std::min(frameBytes, packed.size()));
    }
    m_lines = input.m_Lines;
    m_count = kGeneratedFrames;
    return true;
}

bool SimSdiFrames::Load(const SimSdiInput& input)
{
    // Cleared first, so a failed load leaves no frames to play.
    m_count = 0;
    if (input.m_Standard != -1) return Generate(input);
    if (input.m_File.empty()) return false;
    std::ifstream f(input.m_File, std::ios::binary);
    if (!f) return false;
    m_file.resize(kSimSdiMaxFile);
    f.read(reinterpret_cast<char*>(m_file.data()), static_cast<std::streamsize>(m_file.size()));
    m_file.resize(static_cast<std::size_t>(f.gcount()));
    const auto frame = static_cast<std::size_t>(FileFrameBytes(input.m_Lines));
    // Only whole frames are accepted, since Symbol and Convert find a frame by multiplying its
    // index by the frame size.
    if (m_file.empty() || m_file.size() % frame != 0) return false;
    m_lines = input.m_Lines;
    m_count = m_file.size() / frame;
    return true;
}

// Whole frames elapsed at 25 Hz or 30000/1001 Hz, rounded down: one second gives 25 frames for 625
// lines and 29 for 525.
std::uint64_t SimSdiFrames::FramesDue(std::int64_t elapsedNs) const
{
    if (elapsedNs <= 0) return 0;
    // Nanoseconds times 30000 would overflow 64 bits after about a week, hence the 128-bit
    // product.
    const auto ns = static_cast<unsigned __int128>(elapsedNs);
    return static_cast<std::uint64_t>(m_lines == 625 ? ns * 25 / 1000000000u : ns * 30000 / (1001ull * 1000000000u));
}

std::uint16_t SimSdiFrames::Symbol(std::size_t frame, std::int64_t n) const
{
    const std::uint8_t* d = m_file.data() + frame * static_cast<std::size_t>(FileFrameBytes(m_lines));
    const std::int64_t b = 10 * n;
    const std::int64_t k = b / 8;
    const int s = static_cast<int>(b % 8);
    // A symbol always spans two bytes. For n = 1 the bit offset is 10, so k = 1 and s = 2: the low
    // six bits come from d[1], the high four from d[2].
    return static_cast<std::uint16_t>(((d[k + 1] << (8 - s)) & 0x3FF) | (d[k] >> s));
}

const std::vector<std::uint8_t>& SimSdiFrames::Store(std::size_t k, std::int32_t mode) const
{
    // Each frame is converted once per storage form.
    const std::int32_t form = mode & 0x7F00;
    auto& frames = m_stored[form];
    // Has an effect only the first time a form is requested; an empty entry marks a frame not yet
    // converted.
    frames.resize(m_count);
    auto& out = frames[k % m_count];
    if (out.empty()) Convert(k % m_count, form, out);
    return out;
}

void SimSdiFrames::Convert(std::size_t frame, std::int32_t mode, std::vector<std::uint8_t>& out) const
{
    if ((mode & 0x7F00) == 0x5100) {
        // Full 10-bit frames are stored as the file holds them.
        const auto bytes = static_cast<std::size_t>(FileFrameBytes(m_lines));
        out.assign(m_file.begin() + static_cast<std::ptrdiff_t>(frame * bytes),
                   m_file.begin() + static_cast<std::ptrdiff_t>((frame + 1) * bytes));
        return;
    }
    const std::int64_t lineLength = m_lines == 625 ? 1728 : 1716;
    // Lines start at the EAV, so the SAV follows its 4 symbols and the blanking (280 or 268). The
    // 4 SAV symbols and 1440 samples then end the line exactly: 284 + 4 + 1440 = 1728.
    const std::int64_t sav = m_lines == 625 ? 284 : 272;
    const std::int64_t total = lineLength * m_lines;
    std::vector<std::uint16_t> symbols;
    if ((mode & 0x1F00) == 0x1200) {
        // Active video: the SAV and the samples of each line that is not vertical blanking.
        for (std::int64_t line = 0; line < m_lines; ++line) {
            const std::int64_t at = line * lineLength + sav;
            // Bit 7 of the fourth SAV word is the vertical blanking flag. Lines without a SAV at
            // this position are skipped too, so the output length depends on the signal.
            if (Symbol(frame, at) != 0x3FF || Symbol(frame, at + 1) != 0 || Symbol(frame, at + 2) != 0 ||
                (Symbol(frame, at + 3) & 0x080) != 0)
                continue;
            for (std::int64_t i = 0; i < 4 + 1440; ++i) symbols.push_back(Symbol(frame, at + i));
        }
    } else {
        symbols.resize(static_cast<std::size_t>(total));
        SimUnpackTenBit(m_file.data() + frame * static_cast<std::size_t>(FileFrameBytes(m_lines)), total, symbols.data());
    }
    // The compressed bit is tested before the 10-bit one and wins if both are set. Both 8-bit
    // forms keep a symbol's upper eight bits, but only the compressed one is padded to whole
    // words.
    if ((mode & 0x2000) != 0) {
        // Compressed: a marker, then the 8-bit symbols four to a word.
        out.assign(4 + (symbols.size() + 3) / 4 * 4, 0);
        for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = 0xFF;
        for (std::size_t i = 0; i < symbols.size(); ++i) out[4 + i] = static_cast<std::uint8_t>(symbols[i] >> 2);
    } else if ((mode & 0x4000) != 0) {
        SimSdiPack10(symbols, out);
    } else {
        out.resize(symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) out[i] = static_cast<std::uint8_t>(symbols[i] >> 2);
    }
}

}  // namespace Platform::Devices
