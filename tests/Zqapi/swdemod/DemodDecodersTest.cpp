// The demodulator's decoders and tables: CRCs, the RS(255, 245) codec shortened to DAB+
// superframes, access units to ADTS, GSE extraction from baseband frames, the DAB FIC collector
// and the DVB-S2/S2X MODCOD table.

#include "Zqapi/swdemod/DabFicCollector.h"
#include "Zqapi/swdemod/DemodDecoders.h"
#include "Zqapi/swdemod/S2Modcod.h"
#include "platform/modkit/ReedSolomon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace DemodDecodersTest {

using namespace Zqapi;

TEST(DemodCrc, DabSettingsOverAbc)
{
    // The same three bytes go through both checksums, and the different results 0xAEB5 and 0xE9C4
    // show that the two constants cannot be exchanged for one another.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(0xAEB5u, kDabAuCrc.Compute(abc, 3));
    EXPECT_EQ(0xE9C4u, kDabFireCode.Compute(abc, 3));
    // With no input the register goes straight from its preset to the final XOR, so a zero result
    // means that the two values cancel.
    EXPECT_EQ(0u, kDabAuCrc.Compute(abc, 0)) << "preset XOR final value";
}

TEST(DemodReedSolomon, CorrectsUpToFiveSymbolsOfAShortenedCodeword)
{
    // Symbols have 8 bits and 245 of a full block of 255 are data, which leaves 10 parity symbols
    // and so room to correct 10 / 2 = 5 errors.
    auto rs = Modkit::ReedSolomon::Create(8, 245, 0x11D, 0, 1);
    ASSERT_TRUE(rs);
    // 0x11B + 0x100 is 0x21B, whose highest set bit is bit 9, so Create has to return nothing for
    // 8-bit symbols.
    EXPECT_FALSE(Modkit::ReedSolomon::Create(8, 245, 0x11B + 0x100, 0, 1)) << "not a degree-8 polynomial";
    // A fixed seed makes the generator give the same numbers on each run, so a failing trial can
    // be repeated.
    std::mt19937 rng(245);
    for (int errors = 0; errors <= 6; ++errors) {
        for (int trial = 0; trial < 20; ++trial) {
            // A shortened word has 110 data and 10 parity symbols. The 135 data symbols missing
            // from 245 count as zeros that are never sent.
            std::uint8_t cw[120];
            for (int i = 0; i < 110; ++i)
                cw[i] = static_cast<std::uint8_t>(rng());
            // Encode gets the length of the whole word, parity included, and fills the last 10
            // bytes from the 110 before them.
            ASSERT_TRUE(rs->Encode(cw, 120));
            std::uint8_t sent[120];
            std::memcpy(sent, cw, 120);
            std::vector<int> where(120);
            for (int i = 0; i < 120; ++i)
                where[i] = i;
            // Taking the first entries of a shuffled index list gives distinct positions, so the
            // number of damaged symbols is exactly errors. Positions drawn one by one could repeat
            // and leave fewer.
            std::shuffle(where.begin(), where.end(), rng);
            // The mask 1 + rng() % 255 lies in 1 to 255. Zero cannot occur, so each XOR really
            // changes its symbol.
            for (int e = 0; e < errors; ++e)
                cw[where[e]] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            const int got = rs->Decode(cw, 120);
            if (errors <= 5) {
                // Decode returns how many symbols it corrected, which is 0 for an undamaged word.
                EXPECT_EQ(errors, got);
                EXPECT_EQ(0, std::memcmp(sent, cw, 120));
            } else {
                // Six errors exceed the limit of five. The word may then lie within reach of some
                // other codeword, so the return value is left untested and the check is just that
                // the sent word does not come back.
                EXPECT_NE(0, std::memcmp(sent, cw, 120)) << "six errors are never repaired";
            }
        }
    }
}

// A DAB+ superframe of s x 110 data bytes: header byte, access units with their CRCs, fire
// code, RS parity; returned as its five logical frames.
std::vector<std::vector<std::uint8_t>> Superframe(int s, std::uint8_t header, std::vector<std::vector<std::uint8_t>>& aus,
                                                  int count, int first, bool badCrcOn1 = false)
{
    // Each of the s codewords has 120 bytes, so the data fills the first 110 * s bytes and the
    // parity the last 10 * s.
    std::vector<std::uint8_t> sf(static_cast<std::size_t>(120 * s), 0);
    // Bytes 0 and 1 are kept for the fire code, which can be computed only when the bytes it
    // covers are in place.
    sf[2] = header;
    // The first unit begins right after the header byte and the table of start addresses, so first
    // depends on count: 5, 6, 8 or 11 for 2, 3, 4 or 6 units.
    int at = first;
    std::vector<int> starts;
    for (int j = 0; j < count; ++j) {
        starts.push_back(at);
        std::memcpy(sf.data() + at, aus[static_cast<std::size_t>(j)].data(), aus[static_cast<std::size_t>(j)].size());
        // The caller's vector grows with zeros here, so the test later compares against the padded
        // unit. With s = 8 and two units from byte 5, unit 1 starts at 5 + 40 + 2 = 47 and gets
        // 880 - 47 - 2 = 831 bytes. The buffer is already zero there, so no second copy is needed.
        if (j == count - 1)  // the last unit runs to the end of the superframe's data
            aus[static_cast<std::size_t>(j)].resize(static_cast<std::size_t>(110 * s - at - 2), 0);
        std::uint32_t crc = kDabAuCrc.Compute(sf.data() + at, aus[static_cast<std::size_t>(j)].size());
        // The damage is done to the checksum and not to the data, so the superframe still passes
        // its fire code and parity and just this unit fails.
        if (badCrcOn1 && j == 1)
            crc ^= 1;
        at += static_cast<int>(aus[static_cast<std::size_t>(j)].size());
        sf[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(crc >> 8);
        sf[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(crc);
        at += 2;
    }
    // Start addresses have 12 bits, two of them in three bytes from byte 3 on. The first unit's
    // address is not stored, because it follows from the number of units.
    for (int j = 1; j < count; ++j) {
        std::uint8_t* p = sf.data() + 3 + ((j - 1) / 2) * 3;
        const int v = starts[static_cast<std::size_t>(j)];
        // The first address of a pair takes a whole byte and the upper half of the next. A start
        // of 47 = 0x02F gives p[0] = 0x02 and 0xF in the upper half of p[1]; the masks keep the
        // neighbour's half.
        if ((j - 1) % 2 == 0) {
            p[0] = static_cast<std::uint8_t>(v >> 4);
            p[1] = static_cast<std::uint8_t>((p[1] & 0x0F) | (v & 0x0F) << 4);
        } else {
            p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | (v >> 8));
            p[2] = static_cast<std::uint8_t>(v);
        }
    }
    // The code covers bytes 2 to 10. With six units that is the header and the whole table; with
    // fewer units it reaches into the first unit, so payload and addresses must be written before
    // this.
    const std::uint32_t fire = kDabFireCode.Compute(sf.data() + 2, 9);
    sf[0] = static_cast<std::uint8_t>(fire >> 8);
    sf[1] = static_cast<std::uint8_t>(fire);
    auto rs = Modkit::ReedSolomon::Create(8, 245, 0x11D, 0, 1);
    // Codeword i takes each s-th byte starting at byte i, so a run of up to s damaged bytes
    // touches a codeword once. This comes last because the parity also protects the fire code and
    // the CRCs.
    for (int i = 0; i < s; ++i) {
        std::uint8_t cw[120];
        for (int k = 0; k < 110; ++k)
            cw[k] = sf[static_cast<std::size_t>(i + k * s)];
        rs->Encode(cw, 120);
        for (int k = 110; k < 120; ++k)
            sf[static_cast<std::size_t>(i + k * s)] = cw[k];
    }
    std::vector<std::vector<std::uint8_t>> frames;
    // The 120 * s bytes split into five frames of 24 * s, which is 192 bytes for s = 8.
    for (int f = 0; f < 5; ++f)
        frames.emplace_back(sf.begin() + f * 24 * s, sf.begin() + (f + 1) * 24 * s);
    return frames;
}

// Callback for the decoder: user must point to a vector of byte vectors, and the bytes are copied
// because d belongs to the caller.
std::int32_t Collect(void* user, const ZqStreamSelPars&, const std::uint8_t* d, std::int32_t n, const SwDemodTimeStamp&)
{
    static_cast<std::vector<std::vector<std::uint8_t>>*>(user)->emplace_back(d, d + n);
    return 0;
}

TEST(DemodAacDecoder, AccessUnitsPerHeaderAndAdtsFields)
{
    // first is the offset of the first unit, sfi the sampling frequency index of the ADTS header
    // and channels its channel configuration; both describe the AAC core, not the output after
    // SBR.
    struct Case {
        std::uint8_t header;
        int count;
        int first;
        int sfi;
        int channels;
    };
    // In the header byte 0x40 selects 48 kHz, 0x20 SBR, 0x10 stereo and 0x08 parametric stereo.
    // SBR halves the core rate and also the number of units: 48 kHz has six units without it and
    // three with it. 0x78 has the stereo bit set too, yet a mono core is expected.
    const Case cases[] = {
        {0x20, 2, 5, 8, 1},   // 32 kHz with SBR: core 16 kHz, mono
        {0x10, 4, 8, 5, 2},   // 32 kHz, stereo
        {0x70, 3, 6, 6, 2},   // 48 kHz with SBR: core 24 kHz, stereo
        {0x78, 3, 6, 6, 1},   // parametric stereo: a mono core
        {0x40, 6, 11, 3, 1},  // 48 kHz
        {0xA0, 2, 5, 8, 1},   // the reserved top bit set: still 32 kHz with SBR, two units
        {0xD0, 6, 11, 3, 2},  // the reserved top bit set: 48 kHz stereo, six units
    };
    const int s = 8;  // 64 kbit/s
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> aus;
        // Units differ in length (40, 41, ...) and in fill byte (0x11, 0x22, ...), so a unit that
        // is cut wrongly or delivered out of order fails the comparison.
        for (int j = 0; j < c.count; ++j)
            aus.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(40 + j), static_cast<std::uint8_t>(0x11 * (j + 1))));
        AacDecoder dec(s);
        std::vector<std::vector<std::uint8_t>> out;
        ZqStreamSelPars sel;
        // One frame of the right size but without a valid superframe comes first, so the decoder
        // has to find the start of the superframe one frame later.
        const std::vector<std::uint8_t> junk(static_cast<std::size_t>(24 * s), 0x33);
        dec.Process(junk.data(), static_cast<std::int32_t>(junk.size()), &Collect, &out, sel, {});  // slides away
        std::vector<std::uint8_t> shortFrame(264);
        dec.Process(shortFrame.data(), 264, &Collect, &out, sel, {});  // wrong size: ignored
        // Superframe runs once, before the first pass of the loop, and pads the last entry of aus,
        // which the comparisons below rely on.
        for (const auto& f : Superframe(s, c.header, aus, c.count, c.first, true))
            dec.Process(f.data(), static_cast<std::int32_t>(f.size()), &Collect, &out, sel, {});
        ASSERT_EQ(static_cast<std::size_t>(c.count - 1), out.size()) << std::hex << int(c.header) << ": unit 1 has a bad CRC";
        // k counts delivered units and j the units put in; they drift apart by one after the
        // skipped unit 1.
        std::size_t k = 0;
        for (int j = 0; j < c.count; ++j) {
            if (j == 1)
                continue;
            const auto& a = out[k++];
            // An ADTS header without its optional CRC is 7 bytes long, and the unit's own two CRC
            // bytes are not passed on.
            ASSERT_EQ(aus[static_cast<std::size_t>(j)].size() + 7, a.size());
            EXPECT_EQ(0, std::memcmp(a.data() + 7, aus[static_cast<std::size_t>(j)].data(), aus[static_cast<std::size_t>(j)].size()));
            EXPECT_EQ(0xFF, a[0]);
            // The byte holds the last four sync bits, then MPEG-4, layer 0 and the bit that says
            // no CRC follows.
            EXPECT_EQ(0xF1, a[1]);
            // The profile field holds the audio object type minus one, so AAC LC, type 2, appears
            // as 1.
            EXPECT_EQ(1, a[2] >> 6) << "AAC LC";
            EXPECT_EQ(c.sfi, (a[2] >> 2) & 0xF) << std::hex << int(c.header);
            EXPECT_EQ(c.channels, ((a[2] & 1) << 2) | (a[3] >> 6)) << std::hex << int(c.header);
            // The 13-bit length counts the header too and is spread over three bytes. For a unit
            // of 40 bytes it is 47: 0 in a[3], 5 in a[4] and 7 in the top bits of a[5], as 5 * 8 +
            // 7 = 47.
            EXPECT_EQ(static_cast<int>(a.size()), (a[3] & 3) << 11 | a[4] << 3 | a[5] >> 5);
        }
    }
}

// ---------------------------------------------------------------- GSE

std::vector<std::uint8_t> BbFrame(int tsgs, const std::vector<std::uint8_t>& field, int syncdBits, int dflBits = -1)
{
    // The baseband header has 10 bytes. Its last byte, the place of the CRC-8, stays zero, and the
    // extractor is expected to deliver packets from such frames.
    std::vector<std::uint8_t> f(10, 0);
    f[0] = static_cast<std::uint8_t>(tsgs << 6);
    // The data field length is given in bits. A caller can pass dflBits to announce a length that
    // differs from the bytes really there.
    const int dfl = dflBits < 0 ? static_cast<int>(field.size()) * 8 : dflBits;
    f[4] = static_cast<std::uint8_t>(dfl >> 8);
    f[5] = static_cast<std::uint8_t>(dfl);
    f[7] = static_cast<std::uint8_t>(syncdBits >> 8);
    f[8] = static_cast<std::uint8_t>(syncdBits);
    f.insert(f.end(), field.begin(), field.end());
    return f;
}

void Sink(void* ctx, const std::vector<std::uint8_t>& p)
{
    static_cast<std::vector<std::vector<std::uint8_t>>*>(ctx)->push_back(p);
}

std::vector<std::uint8_t> GsePacket(int length, std::uint8_t fill)
{
    // S = E = 1, label type 10 (no label): 2-byte header, then protocol type (2) and data.
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(0xE0 | (length >> 8)), static_cast<std::uint8_t>(length)};
    // length counts the bytes after the two header bytes, so GsePacket(30, ...) returns 32 bytes.
    // It has 12 bits; a larger value would run into the flag bits of the first byte.
    p.resize(static_cast<std::size_t>(2 + length), fill);
    return p;
}

TEST(DemodGse, PacketsAcrossFramesPaddingAndRefusedFrames)
{
    // The state carries the unfinished packet from one frame to the next, so frames of one stream
    // must share it and separate streams need their own.
    GseExtractorState st;
    std::vector<std::vector<std::uint8_t>> got;
    // The packets take 32 and 52 bytes, so the cut at byte 52 leaves 20 bytes of b in the first
    // frame and 32 in the second.
    const auto a = GsePacket(30, 0xAA);
    const auto b = GsePacket(50, 0xBB);
    std::vector<std::uint8_t> stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    // First frame: all of a and 20 bytes of b; second: the rest of b, then padding.
    std::vector<std::uint8_t> f1(stream.begin(), stream.begin() + 52);
    std::vector<std::uint8_t> f2(stream.begin() + 52, stream.end());
    // A zero where a packet header would begin marks padding. The 0x77 behind it must not be read
    // as the start of a packet.
    f2.push_back(0x00);
    f2.push_back(0x00);
    f2.push_back(0x77);
    GseExtractor::FromBbFrame(st, BbFrame(2, f1, 0).data(), 10 + 52, &Sink, &got);
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0] == a);
    // SYNCD 0xFFFF says that no packet starts in this frame, but the tail of b must still be
    // joined to its beginning.
    GseExtractor::FromBbFrame(st, BbFrame(2, f2, 0xFFFF).data(), static_cast<std::int32_t>(10 + f2.size()), &Sink, &got);
    ASSERT_EQ(2u, got.size()) << "b completed by the second frame, padding discarded";
    EXPECT_TRUE(got[1] == b);

    // A transport-stream frame and a data field longer than its frame give nothing.
    GseExtractorState st2;
    std::vector<std::vector<std::uint8_t>> none;
    GseExtractor::FromBbFrame(st2, BbFrame(3, a, 0).data(), 10 + 32, &Sink, &none);
    // The header announces 3200 bits, or 400 bytes, while 32 bytes follow it.
    const auto lying = BbFrame(2, a, 0, 8 * 400);
    GseExtractor::FromBbFrame(st2, lying.data(), static_cast<std::int32_t>(lying.size()), &Sink, &none);
    const auto pastField = BbFrame(2, a, 8 * 33);  // SYNCD past DFL
    GseExtractor::FromBbFrame(st2, pastField.data(), static_cast<std::int32_t>(pastField.size()), &Sink, &none);
    EXPECT_TRUE(none.empty());

    // A frame whose SYNCD lies past the boundary reached resynchronises on SYNCD.
    GseExtractorState st3;
    std::vector<std::vector<std::uint8_t>> re;
    GseExtractor::FromBbFrame(st3, BbFrame(2, a, 0).data(), static_cast<std::int32_t>(10 + a.size()), &Sink, &re);
    // After this frame the extractor expects a packet at the very start of the next data field.
    // Clearing the result leaves only what the jump frame yields.
    re.clear();
    std::vector<std::uint8_t> field = {0x11, 0x22, 0x33};
    field.insert(field.end(), b.begin(), b.end());
    // Three stray bytes precede b and SYNCD is 24 bits, so the extractor has to drop them and
    // start at byte 3.
    const auto jump = BbFrame(2, field, 3 * 8);
    GseExtractor::FromBbFrame(st3, jump.data(), static_cast<std::int32_t>(jump.size()), &Sink, &re);
    ASSERT_EQ(1u, re.size());
    EXPECT_TRUE(re[0] == b);
}

// ---------------------------------------------------------------- FIC collector

struct Fib {
    // These are the 30 data bytes of a FIB, without its CRC.
    std::uint8_t b[30];
    int at = 0;
    // 0xFF is the end marker, so whatever is not filled by Fig ends the walk through the block.
    Fib() { std::memset(b, 0xFF, sizeof(b)); }
    // Appends one FIG: type in the top three bits, number of data bytes in the lower five. Calls
    // can be chained, but their total, with one header byte each, must stay within 30 bytes.
    Fib& Fig(int type, std::initializer_list<std::uint8_t> data)
    {
        b[at++] = static_cast<std::uint8_t>(type << 5 | static_cast<int>(data.size()));
        for (std::uint8_t d : data)
            b[at++] = d;
        return *this;
    }
};

TEST(DemodFicCollector, FigsLabelsAndBitRates)
{
    DabFicCollector fic;
    Fib f;
    f.Fig(0, {0x00, 0x4F, 0xFE, 0x00, 0x00})                  // 0/0 EId 0x4FFE
        .Fig(0, {0x01, 0x04, 0x00, 0x80 | 0x08 | 0x00, 48})   // 0/1 SubChId 1, start 0, EEP 3-A, 48 CU
        .Fig(0, {0x01, 0x08, 0x78, 0x00});                    // 0/1 SubChId 2, start 120, UEP index 0
    fic.OnFib(f.b, 0, 0);
    Fib g;
    // The second FIG's flag byte 0x22 is extension 2 with the P/D bit 0x20, which announces a
    // 32-bit service id.
    g.Fig(0, {0x02, 0xE1, 0x23, 0x01, 0x00, 0x04})            // 0/2 SId 0xE123, one audio component on SubChId 1
        .Fig(0, {0x22, 0xF2, 0x4E, 0x12, 0x34, 0x00});        // 0/2, 32-bit SId 0xF24E1234, no components
    fic.OnFib(g.b, 1, 0);
    Fib h;
    h.Fig(1, {0x00, 0x4F, 0xFE, 'T', 'e', 's', 't', ' ', 'E', 'n', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xFF, 0xFF});
    fic.OnFib(h.b, 2, 0);
    ZqDabEnsembleInfo info;
    fic.Export(info);
    EXPECT_EQ(4, info.m_CountryId);
    EXPECT_EQ(0xFFE, info.m_EnsembleRef);
    EXPECT_EQ(u"Test Ens", info.m_Label);
    ASSERT_EQ(2u, info.m_SubChannels.size());
    // Entries are found by SubChId, which is why indices 1 and 2 are used with a size of 2. The
    // bit rate is 48 / 6 * 8 = 64 kbit/s.
    EXPECT_EQ(64, info.m_SubChannels[1].m_BitRate) << "EEP 3-A: 48 CU / 6 x 8";
    EXPECT_EQ(3, info.m_SubChannels[1].m_ProtLevel);
    EXPECT_EQ(16, info.m_SubChannels[2].m_SizeCu);
    EXPECT_EQ(5, info.m_SubChannels[2].m_ProtLevel);
    EXPECT_EQ(32, info.m_SubChannels[2].m_BitRate);
    ASSERT_EQ(2u, info.m_Services.size());
    EXPECT_EQ(0xE, info.m_Services[0].m_CountryId);
    EXPECT_EQ(0x123, info.m_Services[0].m_ServiceRef);
    EXPECT_EQ(-1, info.m_Services[0].m_Ecc);
    ASSERT_EQ(1u, info.m_Services[0].m_Components.size());
    EXPECT_EQ(1, info.m_Services[0].m_Components[0].m_SubChId);
    // A 32-bit id holds the ECC in its top byte, then 4 bits of country and 20 bits of reference:
    // 0xF24E1234 gives 0xF2, 0x4 and 0xE1234. A 16-bit id has no ECC, hence the -1 above.
    EXPECT_EQ(0xF2, info.m_Services[1].m_Ecc);
    EXPECT_EQ(0x4, info.m_Services[1].m_CountryId);
    EXPECT_EQ(0xE1234, info.m_Services[1].m_ServiceRef);
}

// Component labels belong to the component by service id, id width (the P/D bit of the label's
// own flag byte) and position.
TEST(DemodFicCollector, ComponentLabelsByServiceWidthAndPosition)
{
    DabFicCollector fic;
    Fib services;
    services.Fig(0, {0x02, 0xE1, 0x23, 0x02, 0x00, 0x04, 0x00, 0x08})   // SId 0xE123, components on SubChId 1, 2
        .Fig(0, {0x22, 0xF2, 0x4E, 0x12, 0x34, 0x01, 0xC0, 0x14});        // SId 0xF24E1234, packet SCId 5
    fic.OnFib(services.b, 0, 0);
    const auto label = [&](std::initializer_list<std::uint8_t> head, const char* text) {
        Fib f;
        std::vector<std::uint8_t> d(head);
        // Labels have exactly 16 characters. The zeros written out in the literals keep text[i]
        // within the array and become spaces here.
        for (int i = 0; i < 16; ++i)
            d.push_back(static_cast<std::uint8_t>(text[i] ? text[i] : ' '));
        d.push_back(0xFF);
        d.push_back(0xFF);
        f.b[0] = static_cast<std::uint8_t>(1 << 5 | static_cast<int>(d.size()));
        std::memcpy(f.b + 1, d.data(), d.size());
        fic.OnFib(f.b, 0, 0);
    };
    label({0x04, 0x01, 0xE1, 0x23}, "Second\0\0\0\0\0\0\0\0\0\0");          // 16-bit SId, SCIdS 1
    label({0x04, 0x80, 0xF2, 0x4E, 0x12, 0x34}, "Packet\0\0\0\0\0\0\0\0\0\0"); // P/D set: 32-bit SId, SCIdS 0
    // P/D clear in a 24-byte label: a 32-bit id, but not the 32-bit service's.
    label({0x04, 0x00, 0xF2, 0x4E, 0x12, 0x34}, "Wrong\0\0\0\0\0\0\0\0\0\0\0");
    ZqDabEnsembleInfo info;
    fic.Export(info);
    ASSERT_EQ(2u, info.m_Services.size());
    ASSERT_EQ(2u, info.m_Services[0].m_Components.size());
    // No label with a 16-bit id and position 0 was sent, so the first component must stay empty
    // and not take over "Second" or "Wrong".
    EXPECT_EQ(u"", info.m_Services[0].m_Components[0].m_Label);
    EXPECT_EQ(u"Second", info.m_Services[0].m_Components[1].m_Label);
    ASSERT_EQ(1u, info.m_Services[1].m_Components.size());
    EXPECT_EQ(5, info.m_Services[1].m_Components[0].m_ScId);
    EXPECT_EQ(u"Packet", info.m_Services[1].m_Components[0].m_Label);
}

TEST(DemodFicCollector, WalkEndsAndRefusedFigs)
{
    DabFicCollector fic;
    Fib f;
    f.Fig(0, {0x00, 0x12, 0x34, 0x00, 0x00});  // kept
    // 0x1F is type 0 with length 31, more than a FIB can hold. It overwrites the end marker that
    // follows the first FIG.
    f.b[f.at] = 0x1F;                          // a FIG of 31 bytes: past the FIB, ends the walk
    fic.OnFib(f.b, 0, 0);
    Fib g;
    // Had any of these been accepted, the country id would become 5 or 6 or m_Info1 would leave
    // -1.
    g.Fig(0, {0x00, 0x55, 0x55, 0x00});               // 0/0 of length 4: ignored
    g.Fig(0, {0x80, 0x66, 0x66, 0x00, 0x00});         // C/N set: ignored
    g.Fig(0, {0x09, 0x02});                           // 0/9 shorter than 4: ignored
    fic.OnFib(g.b, 1, 0);
    ZqDabEnsembleInfo info;
    fic.Export(info);
    EXPECT_EQ(1, info.m_CountryId);
    EXPECT_EQ(0x234, info.m_EnsembleRef);
    EXPECT_EQ(-1, info.m_Info1);
    Fib empty;
    fic.OnFib(empty.b, 2, 0);
    EXPECT_EQ(3u, fic.FibCount()) << "a FIB that begins with 0xFF still counts";
}

TEST(DemodFicCollector, RecordsExpire)
{
    DabFicCollector fic;
    Fib f;
    f.Fig(0, {0x01, 0x04, 0x00, 0x3F})  // sub-channel, UEP index 63
        .Fig(1, {0x00, 0x4F, 0xFE, 'L', 'a', 'b', 'e', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0});
    fic.OnFib(f.b, 0, 0);  // count 1
    ZqDabEnsembleInfo info;
    fic.Export(info);
    ASSERT_EQ(1u, info.m_SubChannels.size());
    EXPECT_EQ(416, info.m_SubChannels[1].m_SizeCu);
    EXPECT_EQ(384, info.m_SubChannels[1].m_BitRate);
    Fib keepLabelId;
    keepLabelId.Fig(0, {0x00, 0x4F, 0xFE, 0x00, 0x00});
    Fib empty;
    // Repeating 0/0 in each eighth FIB keeps the ensemble id current without sending the label
    // again, so the label can go only by its own age.
    for (int n = 2; n <= 48; ++n)
        fic.OnFib(n % 8 == 0 ? keepLabelId.b : empty.b, 0, 0);  // count 48: 47 since the sub-channel
    fic.Export(info);
    EXPECT_TRUE(info.m_SubChannels.empty()) << "older than 40 counted FIBs";
    EXPECT_EQ(u"Label", info.m_Label) << "a label lasts 410";
    // At count 416 the label, last heard at count 1, is 415 old and past its limit of 410.
    for (int n = 49; n <= 416; ++n)
        fic.OnFib(n % 8 == 0 ? keepLabelId.b : empty.b, 0, 0);
    fic.Export(info);
    EXPECT_TRUE(info.m_Label.empty());
    fic.Reset();
    EXPECT_EQ(0u, fic.FibCount());
}

// ---------------------------------------------------------------- MODCOD table

TEST(DemodModcod, RowsOfTheS2AndS2xTables)
{
    // row is the expected table row, or -1 where the parameters are refused.
    struct Case {
        int type, rate, frame;
        ZQAPI_RESULT result;
        int row;
    };
    // For the DVB-S2 types the row is twice the MODCOD, plus 1 for the short frame: MODCOD 18
    // short is 2 * 18 + 1 = 37. The S2X rows from 58 on do not follow this rule.
    const Case cases[] = {
        {32, 7, 0, ZQAPI_OK, 2},    {32, 7, 8, ZQAPI_OK, 3},     // MODCOD 1: QPSK 1/4
        {32, 12, 0, ZQAPI_OK, 22},  {32, 12, 8, ZQAPI_E_FECFRAMESIZE, -1},  // MODCOD 11: QPSK 9/10
        {33, 10, 0, ZQAPI_OK, 24},  {33, 12, 0, ZQAPI_OK, 34},   // 8PSK 3/5 and 9/10
        {34, 1, 8, ZQAPI_OK, 37},   {35, 12, 0, ZQAPI_OK, 56},   // 16APSK 2/3 short, 32APSK 9/10
        {35, 12, 8, ZQAPI_E_FECFRAMESIZE, -1},
        {33, 9, 0, ZQAPI_E_INVALID_RATE, -1}, {36, 1, 0, ZQAPI_E_INVALID_MODTYPE, -1},
        {-1, 1, 0, ZQAPI_E_INVALID_MODTYPE, -1}, {32, -1, 0, ZQAPI_E_INVALID_RATE, -1}, {32, 1, -1, ZQAPI_E_FECFRAMESIZE, -1},
        {58, 16, 4, ZQAPI_OK, 118}, {58, 16, 8, ZQAPI_OK, 126},  {60, 26, 0, ZQAPI_OK, 61},
    };
    for (const Case& c : cases) {
        // The preset 99 is no expected value, so a refused call must itself have written the -1.
        int row = 99;
        EXPECT_EQ(c.result, S2ParsToModcod(c.type, c.rate, c.frame, row)) << c.type << "/" << c.rate << "/" << c.frame;
        EXPECT_EQ(c.row, row) << c.type << "/" << c.rate << "/" << c.frame;
        EXPECT_EQ(c.row, S2ParsToKitModcod(c.type, c.rate, c.frame));
    }
    int t = 0, r = 0, f = 0;
    EXPECT_EQ(ZQAPI_OK, S2ModcodToPars(118, t, r, f));
    EXPECT_EQ(58, t);
    EXPECT_EQ(16, r);
    EXPECT_EQ(4, f);
    // Row 23 would be the short frame of QPSK 9/10, which does not exist; it lies inside the table
    // but is empty.
    for (int bad : {0, 1, 23, 80, 133, -1})
        EXPECT_EQ(ZQAPI_E_NOT_FOUND, S2ModcodToPars(bad, t, r, f)) << bad;
    // The argument is a row, not a modulation type: row 57 still belongs to MODCOD 28, and S2X
    // begins at 58.
    EXPECT_FALSE(S2ModcodIsS2x(57));
    EXPECT_TRUE(S2ModcodIsS2x(58));
    // Every non-empty row maps back to itself.
    for (int row = 0; row < kS2ModcodRows; ++row) {
        if (S2ModcodToPars(row, t, r, f) == ZQAPI_OK) {
            EXPECT_EQ(row, S2ParsToKitModcod(t, r, f)) << row;
        }
    }
}

}  // namespace DemodDecodersTest
