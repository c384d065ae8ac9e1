#include "Quillonview/dab/input/DabAudioSlot.h"
#include "Quillonview/dab/input/DabReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace DabAudioSlotTest {

using Bytes = std::vector<std::uint8_t>;

struct SlotFixture {
    Dab::Component component;
    Dab::SubChannel sub;
    Dab::DabAudioSlot slot;

    explicit SlotFixture(int bitRate, int ascTy = 63)
    {
        component.transport = Dab::AudioTransport{ascTy, {}};
        sub.kind = 0;
        sub.audio = true;
        sub.form = 1;
        sub.protectionLevel = 2;
        sub.bitRate = bitRate;
        sub.startAddress = 48;
        sub.components = {&component};
        slot.Setup(sub);
    }
};

// A super frame of `size` bytes with the header byte and the access-unit starts written in.
Bytes SuperFrame(std::size_t size, std::uint8_t header, const std::vector<std::uint32_t>& starts)
{
    Bytes f(size, 0);
    f[2] = header;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t bit = 24 + 12 * k;
        const std::size_t at = bit / 8;
        if (bit % 8 == 0) {
            f[at] = static_cast<std::uint8_t>(starts[k] >> 4);
            f[at + 1] = static_cast<std::uint8_t>((f[at + 1] & 0x0F) | ((starts[k] & 0x0F) << 4));
        } else {
            f[at] = static_cast<std::uint8_t>((f[at] & 0xF0) | (starts[k] >> 8));
            f[at + 1] = static_cast<std::uint8_t>(starts[k]);
        }
    }
    return f;
}

TEST(DabPlusHeader, FormatsUnitsAndDecoderConfiguration)
{
    struct Case {
        std::uint8_t header;
        int rate, units;
        std::size_t first;
        Bytes asc;
        int outputChannels;
    };
    const std::vector<Case> cases = {
        {0x70, 48, 3, 6, {0x13, 0x14, 0x56, 0xE5, 0x98}, 2},              // SBR, stereo
        {0x48, 48, 6, 11, {0x11, 0x8C}, 2},                               // PS without SBR: two bytes
        {0x20, 32, 2, 5, {0x14, 0x0C, 0x56, 0xE5, 0xA8}, 1},              // SBR, mono
        {0x68, 48, 3, 6, {0x13, 0x0C, 0x56, 0xE5, 0x9D, 0x48, 0x80}, 2},  // SBR and PS
        {0x10, 32, 4, 8, {0x12, 0x94}, 2},                                // plain AAC, stereo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.header));
        const Dab::DabPlusFormat f = Dab::ReadDabPlusFormat(c.header);
        EXPECT_EQ(f.sampleRateKhz, c.rate);
        EXPECT_EQ(Dab::AccessUnitCount(f), c.units);
        EXPECT_EQ(Dab::FirstAccessUnit(f), c.first);
        EXPECT_EQ(Dab::AacDecoderConfig(f), c.asc);
        EXPECT_EQ(Dab::OutputChannels(f), c.outputChannels);
    }
}

TEST(DabPlusHeader, TheSecondStartOfA32KhzSbrFrame)
{
    // 32 kHz with SBR: two units; the second starts at the 12 bits of byte 3 and byte 4's top.
    Bytes f = SuperFrame(400, 0x20, {});
    f[3] = 0x0C;
    f[4] = 0x8F;
    Dab::AccessUnitTable t;
    ASSERT_TRUE(Dab::ReadAccessUnitTable(f.data(), f.size(), Dab::ReadDabPlusFormat(0x20), t));
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.starts[0], 5u);
    EXPECT_EQ(t.starts[1], 0xC8u);
    EXPECT_EQ(t.starts[2], 400u);
}

// Super frames of a 64 kbit/s DAB+ sub-channel (880 bytes): a good one is split into its units and
// sets the format; sizes and unit tables that do not hold are dropped and counted, never read.
TEST(DabAudioSlot, SuperFramesAreCheckedBeforeUse)
{
    SlotFixture s(64);
    ASSERT_TRUE(s.slot.IsDabPlus());
    EXPECT_EQ(s.slot.SuperFrameSize(), 880u);
    EXPECT_EQ(s.slot.Status().format.state, 2);

    struct Case {
        const char* what;
        Bytes frame;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"good, 48 kHz SBR stereo", SuperFrame(880, 0x70, {300, 600}), true},
        {"879 bytes", SuperFrame(879, 0x70, {300, 600}), false},
        {"881 bytes", SuperFrame(881, 0x70, {300, 600}), false},
        {"starts going back", SuperFrame(880, 0x70, {600, 300}), false},
        {"a start before the first unit", SuperFrame(880, 0x70, {4, 600}), false},
        {"a unit of one byte", SuperFrame(880, 0x70, {300, 301}), false},
        {"a start past the end", SuperFrame(880, 0x70, {300, 4000}), false},
        {"the last unit one byte", SuperFrame(880, 0x70, {300, 879}), false},
        {"a zero table", SuperFrame(880, 0x70, {0, 0}), false},
    };
    std::uint32_t dropped = 0;
    std::uint64_t units = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.slot.DecodeSuperFrame(c.frame.data(), c.frame.size());
        dropped += c.kept ? 0 : 1;
        units += c.kept ? 3 : 0;
        EXPECT_EQ(s.slot.DroppedSuperFrames(), dropped);
        EXPECT_EQ(s.slot.AccessUnits(), units);
    }
    const Dab::SubChannelAudioStatus st = s.slot.Status();
    EXPECT_EQ(st.format.state, 0);
    EXPECT_TRUE(st.format.dabPlusPresent);
    EXPECT_EQ(st.format.dabPlusSampleRateKhz, 48);
    EXPECT_EQ(st.format.spectralBandReplication, 1);
    EXPECT_TRUE(st.format.dabPlusStereo);
    EXPECT_EQ(st.counters.droppedSuperFrames, dropped);

    // A close forgets the format, not the count.
    s.slot.Close();
    EXPECT_EQ(s.slot.Status().format.state, 2);
    EXPECT_EQ(s.slot.Status().counters.droppedSuperFrames, dropped);
}

TEST(DabAudioSlot, SetUpFromTheSubChannel)
{
    SlotFixture mp2(128, 0);
    EXPECT_FALSE(mp2.slot.IsDabPlus());
    const Dab::SubChannelOrganisation o = mp2.slot.Organisation();
    EXPECT_EQ(o.bitRate, 128);
    EXPECT_EQ(o.form, 1);
    EXPECT_EQ(o.protectionLevel, 2);
    EXPECT_EQ(o.startAddress, 48);
    // 96 kbit/s DAB+: 1320-byte super frames; a sub-channel without audio leaves the slot alone.
    SlotFixture plus(96);
    EXPECT_EQ(plus.slot.SuperFrameSize(), 1320u);
    Dab::SubChannel data;
    data.bitRate = 8;
    plus.slot.Setup(data);
    EXPECT_EQ(plus.slot.SuperFrameSize(), 1320u);
}

TEST(DabStatus, MerAverage)
{
    struct Case {
        std::vector<double> samples;
        double expected;
    };
    const std::vector<Case> cases = {
        {{20, 20, 40}, 40.0},         // would move 20 -> 26.7: restarts with 40 alone
        {{20, 20, 30}, 70.0 / 3.0},   // 20 -> 23.3: averaged in
        {{20, 25.5}, 22.75},          // 20 -> 22.75
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, 14.0},  // only the last 10
        {{}, 0.0},
    };
    for (const Case& c : cases) {
        Dab::MerAverage a;
        double v = 0.0;
        for (double s : c.samples)
            v = a.Add(s);
        EXPECT_NEAR(a.Value(), c.expected, 1e-9);
        if (!c.samples.empty()) {
            EXPECT_NEAR(v, c.expected, 1e-9);
        }
    }
}

TEST(DabStatus, InversionOfATune)
{
    // Requested 2 inverted, 1 automatic (follows the search state: 2 inverted, 3 not), 0 and 3 normal.
    EXPECT_TRUE(Dab::InversionToSet(2, 3));
    EXPECT_TRUE(Dab::InversionToSet(1, 2));
    EXPECT_FALSE(Dab::InversionToSet(1, 3));
    EXPECT_FALSE(Dab::InversionToSet(0, 2));
    EXPECT_FALSE(Dab::InversionToSet(3, 2));
}

}  // namespace DabAudioSlotTest
