#pragma once
// The simulated PCIe card in matrix mode that the DMA engine's tests run on: its configuration
// (a card of type 2172, its reference clock at 54 MHz, its frame clock slowed as a case asks), its
// ports, its installation as the only simulated device with a ZqDevice attached to it, the V210
// row most cases receive, and the stamp a callback writes into a frame and reads back.

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/public/ZqMxRowConfig.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace MxDmaTest {

// The capabilities of a port: input, output, SDI.
inline constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;

// How many times slower than the standards' rates the card's frame clock runs in the cases that
// count what each period brought: a busy machine that handles an interrupt late would otherwise
// put stand-ins where a case expects received frames.
#if defined(QV_TEST_TSAN)
inline constexpr std::int32_t kSlowClock = 8;
#elif defined(QV_TEST_ASAN)
inline constexpr std::int32_t kSlowClock = 4;
#else
inline constexpr std::int32_t kSlowClock = 2;
#endif

// The card, without ports: its frame clock `slowdown` times slower than the standards' rates.
inline Platform::Devices::SimDeviceConfig PcieCard(std::int64_t serial, std::int32_t slowdown = 1)
{
    Platform::Devices::SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2172;
    d.m_Serial = serial;
    d.m_Card.m_RefClkFrequency = 54000000;
    d.m_Card.m_FrameClockSlowdown = slowdown;
    return d;
}

// A port of the capabilities `caps` followed by those of its I/O standard, `standard`, and the
// SDI signal `sdi`.
inline Platform::Devices::SimPortConfig SdiPort(std::vector<int> caps, const std::vector<int>& standard,
                                                Platform::Devices::SimSdiFbPortConfig sdi)
{
    Platform::Devices::SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Caps.insert(p.m_Caps.end(), standard.begin(), standard.end());
    p.m_SdiFb = std::move(sdi);
    return p;
}

// Installs `d` as the only simulated device and attaches `card` to it.
inline void InstallSimCard(Zqapi::ZqDevice& card, const Platform::Devices::SimDeviceConfig& d)
{
    Platform::Devices::SimCatalogue c;
    c.m_Devices = {d};
    Platform::Devices::SimDevices::Instance().Install(c);
    ASSERT_EQ(card.AttachToSerial(d.m_Serial), Zqapi::ZQAPI_OK);
}

// Detaches `card` and removes the simulated devices.
inline void RemoveSimCard(Zqapi::ZqDevice& card)
{
    card.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

// A fixture (over ::testing::Test or a parameterised test) whose SetUp installs a card with
// InstallCard; the card goes at TearDown.
template <class Base = ::testing::Test>
class SimCardFixture : public Base {
protected:
    void InstallCard(const Platform::Devices::SimDeviceConfig& d) { InstallSimCard(m_Card, d); }
    void TearDown() override { RemoveSimCard(m_Card); }

    Zqapi::ZqDevice m_Card;
};

// A row that receives (or sends) the picture in V210, lines aligned on 128 bytes.
inline Zqapi::ZqMxRowConfig V210Row()
{
    Zqapi::ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = 16;  // V210
    row.m_Video.m_LineAlignment = 128;
    return row;
}

// The stamp: a number in the first four V210 words of a line, word w three equal legal samples
// 64 + six bits of the number.
inline void StampLine(std::uint8_t* line, std::int64_t number)
{
    for (int w = 0; w < 4; ++w) {
        const std::uint32_t v = 64 + (std::uint32_t(number >> (6 * w)) & 63u);
        const std::uint32_t word = v | (v << 10) | (v << 20);
        std::memcpy(line + 4 * w, &word, 4);
    }
}

// The number of a stamp's twelve samples, in the order the line holds them; -1 when they hold
// none.
inline std::int64_t StampOfSamples(const std::uint32_t samples[12])
{
    std::int64_t number = 0;
    for (int w = 0; w < 4; ++w) {
        const std::uint32_t a = samples[3 * w], b = samples[3 * w + 1], c = samples[3 * w + 2];
        if (a != b || b != c || a < 64 || a >= 128)
            return -1;
        number |= std::int64_t(a - 64) << (6 * w);
    }
    return number;
}

// The number StampLine wrote into a V210 line; -1 when its words hold no stamp.
inline std::int64_t ReadLineStamp(const std::uint8_t* line)
{
    std::uint32_t samples[12];
    for (int w = 0; w < 4; ++w) {
        std::uint32_t word = 0;
        std::memcpy(&word, line + 4 * w, 4);
        for (int k = 0; k < 3; ++k)
            samples[3 * w + k] = (word >> (10 * k)) & 1023u;
    }
    return StampOfSamples(samples);
}

// A v210 picture of `lines` lines of `lineBytes` bytes, legal 10-bit samples (4 to 1019)
// pseudo-random from `seed`, different on every line.
inline std::vector<std::uint8_t> LegalPicture(std::size_t lineBytes, std::size_t lines, std::uint32_t seed)
{
    std::vector<std::uint8_t> picture(lineBytes * lines);
    for (std::size_t i = 0; i + 4 <= picture.size(); i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            word |= (4 + (seed >> 8) % 1016) << (10 * k);
        }
        std::memcpy(&picture[i], &word, 4);
    }
    return picture;
}

// Line y of field `field` (1 or 2) of a V210 frame buffer whose lines hold `lineBytes` bytes of
// picture; null without one.
inline const std::uint8_t* FieldLine(const Zqapi::ZqMxFrame& f, int field, std::int32_t y, std::size_t lineBytes)
{
    const Zqapi::ZqMxVideoBufDesc& d = f.m_Video[field - 1];
    const Zqapi::MxVideoBufPlane& p = d.m_Planes[0];
    if (p.m_Data == nullptr || y >= d.m_NumLines || p.m_Stride < std::int32_t(lineBytes))
        return nullptr;
    return p.m_Data + std::size_t(y) * std::size_t(p.m_Stride);
}

// Whether the two fields of a V210 frame weave into `picture`, `lines` lines of `lineBytes` (the
// first line of field 1 is picture line 0); the first 16 bytes of that line (the stamp) aside
// when `skipStamp`.
inline bool WeavesInto(const Zqapi::ZqMxFrame& f, const std::vector<std::uint8_t>& picture, std::int32_t lines,
                       std::size_t lineBytes, bool skipStamp)
{
    for (std::int32_t line = 0; line < lines; ++line) {
        const std::uint8_t* l = FieldLine(f, 1 + (line & 1), line / 2, lineBytes);
        if (l == nullptr)
            return false;
        const std::size_t from = skipStamp && line == 0 ? 16 : 0;
        if (std::memcmp(l + from, picture.data() + std::size_t(line) * lineBytes + from, lineBytes - from) != 0)
            return false;
    }
    return true;
}

// Stamps `number` into the first line of field 1 of a V210 frame (nothing without one).
inline void StampFrame(Zqapi::ZqMxFrame& f, std::int64_t number, std::size_t lineBytes)
{
    if (const std::uint8_t* l = FieldLine(f, 1, 0, lineBytes))
        StampLine(const_cast<std::uint8_t*>(l), number);
}

// The stamp of the first line of field 1 of a V210 frame; -1 without one.
inline std::int64_t ReadFrameStamp(const Zqapi::ZqMxFrame& f, std::size_t lineBytes)
{
    const std::uint8_t* l = FieldLine(f, 1, 0, lineBytes);
    return l == nullptr ? -1 : ReadLineStamp(l);
}

}  // namespace MxDmaTest
