// Composition above level 1: character sets by designation, page and magazine functions, page
// links and the Magazine Organisation Table, enhancement triplets and objects.

#include "Quillonview/teletext/TtCharsets.h"
#include "Quillonview/teletext/TtComposer.h"
#include "TtPacketBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace TtEnhancementTestLocal {

using namespace Teletext;
using namespace Teletext::TtCellAttr;
using namespace TtTest;

namespace {

// A triplet value from its fields.
constexpr std::uint32_t T(int address, int mode, int data)
{
    return static_cast<std::uint32_t>(address) | (static_cast<std::uint32_t>(mode) << 6) | (static_cast<std::uint32_t>(data) << 11);
}
// A triplet that changes nothing (a PDC triplet of the row address group).
constexpr std::uint32_t kNoOp = T(41, 0x08, 0);

// A packet of 13 triplets after a designation byte; missing triplets are no-ops.
Packet40 TripletPacket(int designation, const std::vector<std::uint32_t>& triplets)
{
    Packet40 p{};
    p[0] = EncodeHamming84(static_cast<std::uint8_t>(designation));
    for (int i = 0; i < 13; ++i)
        EncodeHamming2418(i < static_cast<int>(triplets.size()) ? triplets[static_cast<std::size_t>(i)] : kNoOp, p.data() + 1 + 3 * i);
    return p;
}

// Packs fields least significant bit first into the 13 triplets of a packet.
class BitPacker {
public:
    BitPacker& Put(std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_position)
            if ((value >> i) & 1)
                m_words[m_position / 18] |= 1u << (m_position % 18);
        return *this;
    }
    BitPacker& Skip(int bits)
    {
        m_position += bits;
        return *this;
    }
    Packet40 Build(int designation) const
    {
        return TripletPacket(designation, std::vector<std::uint32_t>(std::begin(m_words), std::end(m_words)));
    }

private:
    std::uint32_t m_words[13] = {};
    int m_position = 0;
};

// An X/28/0 or M/29/0 packet: designations, side panels, 16 colours, screen and row colours.
struct PageFunctions {
    int g0 = 0;
    int secondG0 = 0;
    bool left = false, right = false, status = false;
    int columns = 0;
    std::uint32_t colours[16] = {};
    int screen = 0, row = 0;
    bool blackSubstitution = false;
    int remap = 0;
};

Packet40 PageFunctionPacket(int designation, const PageFunctions& f)
{
    BitPacker b;
    b.Put(0, 4).Put(0, 3).Put(static_cast<std::uint32_t>(f.g0), 7).Put(static_cast<std::uint32_t>(f.secondG0), 7);
    b.Put(f.left, 1).Put(f.right, 1).Put(f.status, 1).Put(static_cast<std::uint32_t>(f.columns), 4);
    for (std::uint32_t c : f.colours)
        b.Put(c, 12);
    b.Put(static_cast<std::uint32_t>(f.screen), 5).Put(static_cast<std::uint32_t>(f.row), 5).Put(f.blackSubstitution, 1);
    b.Put(static_cast<std::uint32_t>(f.remap), 3);
    return b.Build(designation);
}

class PageStore : public ZQTeletextViewBase {
public:
    std::map<std::uint32_t, const TtPage*> pages;
    std::map<int, Packet40> magazinePackets;
    std::u16string log;

    PageStore()
    {
        logCallback = [](void* context, int, const char16_t* text) {
            auto* self = static_cast<PageStore*>(context);
            self->log += text;
            self->log += u'\n';
        };
        logContext = this;
    }
    const TtPage* GetPage(std::uint32_t key) const override
    {
        auto it = pages.find(key);
        return it == pages.end() ? nullptr : it->second;
    }
    const std::uint8_t* GetMagazinePacket(int, int designation) const override
    {
        auto it = magazinePackets.find(designation);
        return it == magazinePackets.end() ? nullptr : it->second.data();
    }
    bool Logged(std::u16string_view text) const { return log.find(text) != std::u16string::npos; }
};

struct Composed {
    TtPage page;
    PageStore store;
    TtComposer composer;
    std::unique_ptr<TtComposedPage> out = std::make_unique<TtComposedPage>();

    explicit Composed(int pageNumber = 0x100, int national = 0)
    {
        page.page = static_cast<std::uint16_t>(pageNumber & 0x7FF);
        const Packet40 header = Header({.page = pageNumber & 0xFF, .national = national});
        std::memcpy(page.rows[0], header.data(), 40);
        page.rowMask = 1;
        page.control = static_cast<std::uint32_t>(national);
        composer.pageSource = &store;
    }
    void SetRow(int row, const Packet40& bytes) { SetRowOf(page, row, bytes); }
    static void SetRowOf(TtPage& p, int row, const Packet40& bytes)
    {
        std::memcpy(p.rows[row], bytes.data(), 40);
        p.rowMask |= 1u << row;
    }
    void SetX26(int designation, const std::vector<std::uint32_t>& triplets)
    {
        const Packet40 p = TripletPacket(designation, triplets);
        std::memcpy(page.x26[designation], p.data(), 40);
        page.x26Mask = static_cast<std::uint16_t>(page.x26Mask | (1u << designation));
    }
    void SetX27(int designation, const Packet40& p)
    {
        std::memcpy(page.x27[designation], p.data(), 40);
        page.x27Mask = static_cast<std::uint16_t>(page.x27Mask | (1u << designation));
    }
    void SetX28(int designation, const Packet40& p)
    {
        std::memcpy(page.x28[designation], p.data(), 40);
        page.x28Mask = static_cast<std::uint16_t>(page.x28Mask | (1u << designation));
    }
    void Compose(int level = TtComposer::kLevel25)
    {
        composer.page = &page;
        composer.level = level;
        ASSERT_TRUE(composer.Compose(*out));
    }
    std::uint32_t Attr(int row, int column) const { return out->attrs[row][out->mainColumn + column]; }
    std::uint16_t Char(int row, int column) const { return out->chars[row][out->mainColumn + column]; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Character sets

TEST(TtCharsets, DesignationsSelectTheirSets)
{
    struct Case {
        int designation;
        std::uint8_t code;
        char16_t expected;
    } cases[] = {
        {0x20, 'A', u'\u0410'},   // Cyrillic option 1: A
        {0x20, '@', u'\u0427'},   // Ch
        {0x20, 'J', u'\u0408'},   // Je
        {0x24, 'Q', u'\u042F'},   // Cyrillic option 2: Ya
        {0x24, '&', u'\u044B'},
        {0x25, '_', u'\u0407'},   // Cyrillic option 3: Yi
        {0x25, 'A', u'\u0410'},
        {0x37, 'A', u'\u0391'},   // Greek: Alpha
        {0x37, 'a', u'\u03B1'},
        {0x55, 'a', u'\u05D1'},   // Hebrew: bet
        {0x00, 'A', u'A'},        // Latin with the English subset
        {0x00, '#', u'\u00A3'},
        {0x50, 'A', u' '},        // no set: spaces
        {0x1F, '[', u'\u00C2'},   // Latin with the Romanian subset
        {0x1F, 'A', u'A'},
        {0x1D, '@', u'\u010C'},   // Serbian/Croatian/Slovenian
        {0x47, 'A', u' '},        // Arabic: a set this build does not carry
        {0x57, 'A', u' '},
        {0x40, '#', u'\u00A3'},   // English with the Arabic G2 set: the Latin G0 set and subset
        {0x44, '@', u'\u00E0'},   // French with the Arabic G2 set
    };
    for (const Case& c : cases) {
        Composed page;
        PageFunctions f;
        f.g0 = c.designation;
        page.SetX28(0, PageFunctionPacket(0, f));
        page.SetRow(1, RowCodes({c.code}));
        page.Compose();
        EXPECT_EQ(page.Char(1, 0), c.expected) << std::hex << "designation 0x" << c.designation << " code 0x" << int(c.code);
    }
}

// Every code 0x20 to 0x7F of the G0 sets, written here as the standard's tables show them.
TEST(TtCharsets, G0SetsHoldTheStandardCharacters)
{
    struct Case {
        int designation;
        const char* name;
        std::u16string expected;   // codes 0x20 to 0x7F
    } cases[] = {
        {0x20, "Cyrillic option 1 (Serbian/Croatian)",
         u" !\"#$%&'()*+,-./0123456789:;<=>?"
         u"ЧАБЦДЕФГХИЈКЛМНО"
         u"ПЌРСТУВЃЉЊЗЋЖЂШЏ"
         u"чабцдефгхијклмно"
         u"пќрстувѓљњзћжђш■"},
        {0x24, "Cyrillic option 2 (Russian/Bulgarian)",
         u" !\"#$%ы'()*+,-./0123456789:;<=>?"
         u"ЮАБЦДЕФГХИЙКЛМНО"
         u"ПЯРСТУЖВЬЪЗШЭЩЧЫ"
         u"юабцдефгхийклмно"
         u"пярстужвьъзшэщч■"},
        {0x25, "Cyrillic option 3 (Ukrainian)",
         u" !\"#$%ї'()*+,-./0123456789:;<=>?"
         u"ЮАБЦДЕФГХИЙКЛМНО"
         u"ПЯРСТУЖВЬІЗШЄЩЧЇ"
         u"юабцдефгхийклмно"
         u"пярстужвьізшєщч■"},
        {0x37, "Greek",
         u" !\"#$%&'()*+,-./0123456789:;«=»?"
         u"ΐΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ"
         u"ΠΡ΄ΣΤΥΦΧΨΩΪΫάέήί"
         u"ΰαβγδεζηθικλμνξο"
         u"πρςστυφχψωϊϋόύώ■"},
        {0x55, "Hebrew",
         u" !\"£$%&'()*+,-./0123456789:;<=>?"
         u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ←½→↑#"
         u"אבגדהוזחטיךכלםמן"
         u"נסעףפץצקרשת₪‖¾÷■"},
        {0x07, "Latin without a subset",
         u" !\"#¤%&'()*+,-./0123456789:;<=>?"
         u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
         u"`abcdefghijklmnopqrstuvwxyz{|}~■"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.expected.size(), 96u);
        Composed page;
        PageFunctions f;
        f.g0 = c.designation;
        page.SetX28(0, PageFunctionPacket(0, f));
        for (int row = 0; row < 3; ++row) {
            std::vector<std::uint8_t> codes;
            for (int i = 0; i < 32; ++i)
                codes.push_back(static_cast<std::uint8_t>(0x20 + 32 * row + i));
            page.SetRow(row + 1, RowCodes(codes));
        }
        page.Compose();
        for (int code = 0x20; code <= 0x7F; ++code) {
            const int i = code - 0x20;
            EXPECT_EQ(page.Char(1 + i / 32, i % 32), c.expected[static_cast<std::size_t>(i)])
                << std::hex << "code 0x" << code;
        }
    }
}

// The G2 sets, reached by the "character from the G2 set" triplet, and letters of the Cyrillic and
// Greek sets with a diacritical mark.
TEST(TtCharsets, G2CharactersAndMarksOfEachSet)
{
    struct Case {
        int designation;
        int mode;   // 0x0F a G2 character, 0x11-0x1F a G0 character with a mark
        std::uint8_t code;
        char16_t expected;
    } cases[] = {
        // Latin G2
        {0x00, 0x0F, 0x23, u'\u00A3'}, {0x00, 0x0F, 0x28, u'\u00A4'}, {0x00, 0x0F, 0x5C, u'\u215B'},
        {0x00, 0x0F, 0x60, u'\u2126'}, {0x00, 0x0F, 0x61, u'\u00C6'}, {0x00, 0x0F, 0x6A, u'\u0152'},
        {0x00, 0x0F, 0x70, u'\u0138'}, {0x00, 0x0F, 0x7B, u'\u00DF'}, {0x00, 0x0F, 0x7F, u'\u25A0'},
        // Cyrillic G2: the Latin letters that the Cyrillic G0 sets lack
        {0x20, 0x0F, 0x50, u'\u2014'}, {0x20, 0x0F, 0x56, u'\u20AC'}, {0x24, 0x0F, 0x59, u'\u0141'},
        {0x24, 0x0F, 0x5A, u'\u0142'}, {0x24, 0x0F, 0x5B, u'\u00DF'}, {0x25, 0x0F, 0x60, u'D'},
        {0x25, 0x0F, 0x64, u'I'}, {0x25, 0x0F, 0x6F, u'Z'}, {0x25, 0x0F, 0x70, u'd'}, {0x25, 0x0F, 0x7F, u'z'},
        // Greek G2: Latin letters in place of the symbols, and the capitals with tonos
        {0x37, 0x0F, 0x21, u'a'}, {0x37, 0x0F, 0x28, u':'}, {0x37, 0x0F, 0x34, u'x'}, {0x37, 0x0F, 0x50, u'?'},
        {0x37, 0x0F, 0x59, u'\u038A'}, {0x37, 0x0F, 0x5A, u'\u038E'}, {0x37, 0x0F, 0x5B, u'\u038F'},
        {0x37, 0x0F, 0x60, u'C'}, {0x37, 0x0F, 0x6E, u'\u0386'}, {0x37, 0x0F, 0x6F, u'\u0389'},
        {0x37, 0x0F, 0x7E, u'\u0388'}, {0x37, 0x0F, 0x7F, u'\u25A0'},
        // Marks: tonos and dialytika on Greek letters, breve and diaeresis on Cyrillic ones
        {0x37, 0x12, 'A', u'\u0386'}, {0x37, 0x12, 'o', u'\u03CC'}, {0x37, 0x12, 'z', u'\u0390'},
        {0x37, 0x18, 'I', u'\u03AA'}, {0x37, 0x18, 'u', u'\u03CB'},
        {0x24, 0x16, 'I', u'\u0419'}, {0x24, 0x16, 'i', u'\u0439'}, {0x24, 0x18, 'E', u'\u0401'},
        {0x24, 0x18, 'e', u'\u0451'}, {0x20, 0x12, 'G', u'\u0403'}, {0x20, 0x12, 'k', u'\u045C'},
        {0x25, 0x18, 'Y', u'\u0407'}, {0x25, 0x18, 'y', u'\u0457'},
        {0x24, 0x12, 'D', u'\u0414'},   // no precomposed form: the letter alone
        {0x37, 0x12, ' ', u'\u00B4'},   // a space gives the spacing mark
    };
    for (const Case& c : cases) {
        Composed page;
        PageFunctions f;
        f.g0 = c.designation;
        page.SetX28(0, PageFunctionPacket(0, f));
        page.SetRow(1, Row("."));
        page.SetX26(0, {T(41, 0x04, 0), T(5, c.mode, c.code)});
        page.Compose();
        EXPECT_EQ(page.Char(1, 5), c.expected)
            << std::hex << "designation 0x" << c.designation << " mode 0x" << c.mode << " code 0x" << int(c.code);
    }
}

TEST(TtCharsets, TheNationalOptionBitsChooseTheSubsetInTheRegion)
{
    Composed page(0x100, 4);   // national option 4 in region 2 (the default): French
    page.SetRow(1, Row("#@"));
    page.Compose(TtComposer::kLevel1);
    EXPECT_EQ(page.Char(1, 0), u'\u00E9');
    EXPECT_EQ(page.Char(1, 1), u'\u00E0');
}

TEST(TtCharsets, G2SetsComeWithTheirG0Set)
{
    ASSERT_NE(G2Table(TtG0Set::Latin), nullptr);
    EXPECT_EQ(G2Table(TtG0Set::Latin)[0x23 - 0x20], u'\u00A3');
    EXPECT_EQ(G2Table(TtG0Set::Hebrew), G2Table(TtG0Set::Latin));
    EXPECT_EQ(G2Table(TtG0Set::Cyrillic2), G2Table(TtG0Set::Cyrillic1));
    EXPECT_EQ(G2Table(TtG0Set::Cyrillic1)[0x60 - 0x20], u'D');
    EXPECT_NE(G2Table(TtG0Set::Greek), G2Table(TtG0Set::Latin));
    EXPECT_EQ(G2Table(TtG0Set::None), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Page and magazine functions

TEST(TtPageFunctions, SidePanelsNeedTheStatusBitBelowLevel35)
{
    struct Case {
        bool status;
        int level;
        int left, right;
    } cases[] = {
        {false, TtComposer::kLevel25, 0, 0},
        {true, TtComposer::kLevel25, 12, 4},
    };
    for (const Case& c : cases) {
        Composed page;
        PageFunctions f;
        f.left = f.right = true;
        f.status = c.status;
        f.columns = 12;
        page.SetX28(0, PageFunctionPacket(0, f));
        page.SetRow(1, Row("X"));
        page.Compose(c.level);
        EXPECT_EQ(page.out->leftPanelWidth, c.left);
        EXPECT_EQ(page.out->rightPanelWidth, c.right);
        EXPECT_EQ(page.out->mainColumn, c.left);
        EXPECT_EQ(page.out->rightPanelColumn, c.left + 40);
        EXPECT_EQ(page.Char(1, 0), u'X');
    }
}

TEST(TtPageFunctions, ColourMapsAndTheTransparentEntry)
{
    Composed page;
    PageFunctions f;
    f.colours[0] = 0x00F;   // red only
    f.colours[15] = 0x0F0;  // green only
    page.SetX28(0, PageFunctionPacket(0, f));
    PageFunctions low;
    low.colours[0] = 0xFFF;   // CLUT 1 entry 0 asked to be white
    low.colours[8] = 0xFFF;
    page.SetX28(4, PageFunctionPacket(4, low));
    page.Compose(TtComposer::kLevel35);
    EXPECT_EQ(page.composer.clut[16], 0xFFFF0000u);
    EXPECT_EQ(page.composer.clut[31], 0xFF00FF00u);
    EXPECT_EQ(page.composer.clut[0], 0xFFFFFFFFu);   // CLUT 0 entry 0 from X/28/4
    EXPECT_EQ(page.composer.clut[8], 0u);            // always transparent
}

// The DRCS colour maps of X/28/1 at level 3.5: 5-bit CLUT entries from the second triplet on;
// every entry with a bit in an uncorrectable triplet keeps its default, the others are taken.
TEST(TtPageFunctions, DrcsColourMapsKeepTheEntriesOfUncorrectableTriplets)
{
    BitPacker b;
    b.Skip(18);
    for (int i = 0; i < 40; ++i)
        b.Put(static_cast<std::uint32_t>(16 + i % 16), 5);
    Packet40 packet = b.Build(1);
    packet[1 + 3 * 1] ^= 0x0C;   // two bits of the second triplet: entries 0 to 3 (bits 18 to 37)
    Composed page;
    page.SetX28(1, packet);
    page.Compose(TtComposer::kLevel35);
    const TtComposer& c = page.composer;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.dclut4Global[i], c.clut[i]) << i;   // the defaults
    EXPECT_EQ(c.dclut4Normal[0], c.clut[20]);            // bits 38 to 42, in the third triplet
    EXPECT_EQ(c.dclut4Normal[3], c.clut[23]);
    EXPECT_EQ(c.dclut16Global[0], c.clut[24]);
    EXPECT_EQ(c.dclut16Normal[15], c.clut[23]);
}

TEST(TtPageFunctions, AnUncorrectablePagePacketGivesWayToTheMagazinePacket)
{
    Composed page;
    PageFunctions local;
    local.screen = 3;
    Packet40 x28 = PageFunctionPacket(0, local);
    x28[1] ^= 0x03;   // two errors in the first triplet
    page.SetX28(0, x28);
    PageFunctions magazine;
    magazine.screen = 5;
    magazine.row = 6;
    magazine.remap = 2;
    page.store.magazinePackets[0] = PageFunctionPacket(0, magazine);
    page.Compose();
    EXPECT_EQ(page.composer.screenColour, 5);
    EXPECT_EQ(page.composer.rowColour, 6);
    EXPECT_EQ(page.composer.colourRemap, 2);
    // Remap 2: foreground CLUT 0, background CLUT 2.
    EXPECT_EQ(Background(page.out->defaultAttr), 16u);
}

TEST(TtPageFunctions, CharacterSetDesignationsAreOnlyLoggedAtLevel15)
{
    Composed page;
    PageFunctions f;
    f.g0 = 0x40;
    page.SetX28(0, PageFunctionPacket(0, f));
    page.SetRow(1, Row("A"));
    page.Compose(TtComposer::kLevel15);
    EXPECT_EQ(page.Char(1, 0), u'A');
}

TEST(TtPageFunctions, FlofLinksAndTheLinkControlByte)
{
    Composed page(0x300);   // magazine 3
    Packet40 x27{};
    x27[0] = EncodeHamming84(0);
    auto link = [&](int i, int units, int tens, int subcode, int m) {
        std::uint8_t* b = x27.data() + 1 + 6 * i;
        b[0] = EncodeHamming84(static_cast<std::uint8_t>(units));
        b[1] = EncodeHamming84(static_cast<std::uint8_t>(tens));
        b[2] = EncodeHamming84(static_cast<std::uint8_t>(subcode & 0xF));
        b[3] = EncodeHamming84(static_cast<std::uint8_t>(((subcode >> 4) & 7) | ((m & 1) << 3)));
        b[4] = EncodeHamming84(static_cast<std::uint8_t>((subcode >> 8) & 0xF));
        b[5] = EncodeHamming84(static_cast<std::uint8_t>(((subcode >> 12) & 3) | (((m >> 1) & 3) << 2)));
    };
    for (int i = 0; i < 6; ++i)
        link(i, 0xF, 0xF, 0x3F7F, 0);
    link(0, 4, 2, 0x0001, 0);   // 324
    link(1, 0, 5, 0x3F7F, 7);   // magazine 3 ^ 7 = 4: 450
    x27[37] = EncodeHamming84(0x7);   // row 24 bit clear
    page.SetX27(0, x27);
    page.SetRow(24, Row("row 24"));
    page.Compose();
    EXPECT_EQ(page.composer.flofLinks[0].page, 0x324);
    EXPECT_EQ(page.composer.flofLinks[0].subcode, 1);
    EXPECT_EQ(page.composer.flofLinks[1].page, 0x450);
    EXPECT_EQ(page.composer.flofLinks[1].subcode, 0x3F7F);
    EXPECT_EQ(page.composer.linkControl, 7);
    EXPECT_FALSE(page.composer.row24Enabled);

    int bad = 0;
    while (DecodeHamming84(static_cast<std::uint8_t>(bad)) < 240)
        ++bad;
    x27[37] = static_cast<std::uint8_t>(bad);
    page.SetX27(0, x27);
    page.Compose();
    EXPECT_EQ(page.composer.linkControl, 255);
    EXPECT_TRUE(page.composer.row24Enabled);
}

// ---------------------------------------------------------------------------------------------
// The Magazine Organisation Table and objects from POP pages

namespace {

// A MOT of magazine 1 whose entry for page `number` names POP link 1, with POP link 1 pointing
// at page 1A0 and one default object.
void BuildMot(TtPage& mot, int number, std::uint32_t defaultObjectType, bool withLevel35 = false)
{
    mot.page = 0x1FE;
    const Packet40 header = Header({.page = 0xFE});
    std::memcpy(mot.rows[0], header.data(), 40);
    mot.rowMask = 1;
    // Page entries of 00-99 in rows 1 to 8.
    Packet40 rows[9];
    for (auto& r : rows)
        for (auto& b : r)
            b = EncodeHamming84(0);
    const int tens = number >> 4, units = number & 0xF;
    const int n = tens * 10 + units;
    rows[1 + n / 20][(n % 20) * 2] = EncodeHamming84(0x1);   // POP link 1
    rows[1 + n / 20][(n % 20) * 2 + 1] = EncodeHamming84(0x1);   // DRCS link 1
    for (int r = 1; r <= 8; ++r)
        Composed::SetRowOf(mot, r, rows[r]);
    // POP links in row 19: link 0 none, link 1 page 1A0 with highest subpage 0.
    Packet40 pops;
    for (auto& b : pops)
        b = EncodeHamming84(0xF);
    auto word = [&](std::uint8_t* at, int value) {
        for (int i = 0; i < 4; ++i)
            at[i] = EncodeHamming84(static_cast<std::uint8_t>((value >> (12 - 4 * i)) & 0xF));
    };
    std::uint8_t* link1 = pops.data() + 10;
    word(link1, 0x8000 | (0x1A0 << 4) | 0);
    link1[4] = EncodeHamming84(0);                                            // flags
    link1[5] = EncodeHamming84(static_cast<std::uint8_t>(defaultObjectType));  // object 1 type
    link1[6] = EncodeHamming84(0);                                            // row 1, group 0, lower half
    link1[7] = EncodeHamming84(0);                                            // subpage 0
    link1[8] = EncodeHamming84(0);
    link1[9] = EncodeHamming84(0);
    Composed::SetRowOf(mot, 19, pops);
    // DRCS links in row 21: link 1 page 1B0.
    Packet40 drcs;
    for (auto& b : drcs)
        b = EncodeHamming84(0xF);
    word(drcs.data() + 2 + 4, 0x8000 | (0x1B0 << 4));
    Composed::SetRowOf(mot, 21, drcs);
    if (withLevel35) {
        Composed::SetRowOf(mot, 22, pops);
        Composed::SetRowOf(mot, 24, drcs);
    }
}

// A POP page 1A0 whose pointer row 1 points the active object of group 0 at row 3, triplet 0.
void BuildPop(TtPage& pop, const std::vector<std::uint32_t>& object, int pointer = 0)
{
    pop.page = 0x1A0;
    const Packet40 header = Header({.page = 0xA0});
    std::memcpy(pop.rows[0], header.data(), 40);
    pop.rowMask = 1;
    // Triplet 1 of row 1 holds the pointers of group 0's active object (lower half).
    std::vector<std::uint32_t> pointers(13, 0x3FFFF);
    pointers[1] = static_cast<std::uint32_t>(pointer) | (0x1FFu << 9);
    pointers[2] = static_cast<std::uint32_t>(pointer) | (0x1FFu << 9);
    pointers[3] = static_cast<std::uint32_t>(pointer) | (0x1FFu << 9);
    Composed::SetRowOf(pop, 1, TripletPacket(1, pointers));
    Composed::SetRowOf(pop, 3, TripletPacket(0, object));
}

}  // namespace

TEST(TtObjects, ADefaultActiveObjectFromThePopPageIsDrawn)
{
    Composed page(0x123);
    TtPage mot, pop;
    BuildMot(mot, 0x23, 1);
    BuildPop(pop, {T(40, 0x15, 0), T(41, 0x04, 5), T(2, 0x01, 0x7F), T(63, 0x1F, 0)});
    page.store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
    page.store.pages[TtPage::MakeKey(0x1A0, 0)] = &pop;
    page.SetRow(1, Row("abc"));
    page.Compose();
    EXPECT_EQ(page.composer.pageLinks.pop.page, 0x1A0);
    EXPECT_EQ(page.composer.pageLinks.drcs.page, 0x1B0);
    EXPECT_EQ(page.Char(1, 2), 0x7F);
    EXPECT_EQ(page.Attr(1, 2) & kKindMask, kKindG1);
    EXPECT_EQ(page.Char(1, 1), u'b');
    EXPECT_TRUE(page.store.Logged(u"Invoking default pop object 1, active object:")) << std::string(page.store.log.begin(), page.store.log.end());
    EXPECT_EQ(page.composer.requestedPages.count(TtPage::MakeKey(0x1A0, 0)), 1u);
}

TEST(TtObjects, AnObjectOfTheWrongLevelIsRefused)
{
    Composed page(0x123);
    TtPage mot, pop;
    BuildMot(mot, 0x23, 1);
    // Address bit 3 (level 2.5) clear.
    BuildPop(pop, {T(48, 0x15, 0), T(41, 0x04, 5), T(2, 0x01, 0x7F)});
    page.store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
    page.store.pages[TtPage::MakeKey(0x1A0, 0)] = &pop;
    page.Compose();
    EXPECT_EQ(page.Char(1, 2), 0x20);
    EXPECT_TRUE(page.store.Logged(u" - Not a level 2.5 object, ignored"));
}

TEST(TtObjects, WithoutAMotEntryThereAreNoLinks)
{
    Composed page(0x124);
    TtPage mot, pop;
    BuildMot(mot, 0x23, 1);
    BuildPop(pop, {T(40, 0x15, 0), T(41, 0x04, 5), T(2, 0x01, 0x7F)});
    page.store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
    page.store.pages[TtPage::MakeKey(0x1A0, 0)] = &pop;
    page.Compose();
    EXPECT_FALSE(page.composer.pageLinks.pop.HasPage());
    EXPECT_FALSE(page.composer.pageLinks.drcs.HasPage());
    EXPECT_EQ(page.out->drcsPage, nullptr);
    EXPECT_EQ(page.Char(1, 2), 0x20);
}

TEST(TtObjects, Level35WithoutTheLevel35MotRowsFallsBackTo25)
{
    for (bool rows35 : {false, true}) {
        Composed page(0x123);
        TtPage mot;
        BuildMot(mot, 0x23, 0, rows35);
        page.store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
        page.Compose(TtComposer::kLevel35);
        EXPECT_EQ(page.composer.pageLinks.level35Enabled, rows35);
        EXPECT_EQ(page.composer.level, rows35 ? TtComposer::kLevel35 : TtComposer::kLevel25);
    }
}

// ---------------------------------------------------------------------------------------------
// The page's own X/26 data

TEST(TtEnhancements, ForegroundColourRunsToTheNextColourCode)
{
    Composed page;
    page.SetRow(1, RowCodes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0x03, 'k', 'l'}));
    page.SetX26(0, {T(41, 0x04, 0), T(5, 0x00, 1)});
    page.Compose();
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(Foreground(page.Attr(1, c)), c >= 5 && c <= 9 ? 1u : c > 9 ? 3u : 7u) << "column " << c;
}

TEST(TtEnhancements, CharactersOfTheSetsAndDiacritics)
{
    struct Case {
        std::uint32_t triplet;
        std::uint16_t code;
        std::uint32_t kind;
    } cases[] = {
        {T(0, 0x12, 'e'), u'\u00E9', 0},     // acute on e
        {T(0, 0x12, 'q'), u'q', 0},          // no precomposed form
        {T(0, 0x12, ' '), u'\u00B4', 0},     // alone: the spacing mark
        {T(0, 0x1F, 'c'), u'\u010D', 0},     // caron
        {T(0, 0x0F, 0x23), u'\u00A3', 0},    // G2
        {T(0, 0x10, 0x2A), u'@', 0},         // G0 at sign
        {T(0, 0x01, 0x35), 0x35, kKindG1},   // G1 mosaic
        {T(0, 0x0B, 0x4D), 0x4D, kKindG3},   // G3
        {T(0, 0x01, 0x10), 0x20, 0},         // G1 codes under 0x20 place nothing
    };
    for (const Case& c : cases) {
        Composed page;
        page.SetX26(0, {T(42, 0x04, 0), c.triplet});
        page.Compose();
        EXPECT_EQ(page.Char(2, 0), c.code) << std::hex << c.triplet;
        EXPECT_EQ(page.Attr(2, 0) & kKindMask, c.kind) << std::hex << c.triplet;
    }
}

TEST(TtEnhancements, AMissingX26PacketEndsTheData)
{
    Composed page;
    page.SetX26(0, {T(41, 0x04, 0), T(0, 0x10, 'A')});
    page.SetX26(2, {T(41, 0x04, 0), T(1, 0x10, 'B')});
    page.Compose();
    EXPECT_EQ(page.Char(1, 0), u'A');
    EXPECT_EQ(page.Char(1, 1), u' ');
    EXPECT_TRUE(page.store.Logged(u"Error: X26 row not received"));
}

TEST(TtEnhancements, AnUncorrectableTripletEndsTheData)
{
    Composed page;
    page.SetX26(0, {T(41, 0x04, 0), T(0, 0x10, 'A'), T(1, 0x10, 'B'), T(2, 0x10, 'C')});
    page.page.x26[0][1 + 3 * 2] ^= 0x06;   // two bit errors in the third triplet
    page.Compose();
    EXPECT_EQ(page.Char(1, 0), u'A');
    EXPECT_EQ(page.Char(1, 1), u' ');
    EXPECT_EQ(page.Char(1, 2), u' ');
    EXPECT_TRUE(page.store.Logged(u"Error: triplet has unrecoverable hamming error"));
}

TEST(TtEnhancements, AnOriginModifierActsOnTheNextTripletOnly)
{
    Composed page;
    page.SetX26(0, {T(40 + 2, 0x10, 3), T(41, 0x04, 1), T(4, 0x10, 'M'), T(41, 0x04, 1), T(0, 0x10, 'N')});
    page.Compose();
    EXPECT_EQ(page.Char(3, 4), u'M');   // row 1 + 2
    EXPECT_EQ(page.Char(1, 0), u'N');
}

TEST(TtEnhancements, AttributesAlongTheRow)
{
    Composed page;
    page.SetRow(5, RowCodes({'a', 'b', 0x1D, 'c', 'd', 0x1C, 'e'}));
    page.SetRow(6, RowCodes({'a', 'b', 'c', 0x08, 'd', 0x09, 'e'}));
    page.SetX26(0, {T(45, 0x04, 0), T(0, 0x03, 4),                      // background blue up to the new background
                    T(46, 0x04, 0), T(0, 0x07, (4 << 2) | 1),           // incremental flash
                    T(47, 0x04, 0), T(0, 0x0C, 0x10),                   // invert from column 0
                    T(48, 0x01, 3)});                                   // full row colour of row 8
    page.Compose();
    EXPECT_EQ(Background(page.Attr(5, 0)), 4u);
    EXPECT_EQ(Background(page.Attr(5, 1)), 4u);
    EXPECT_EQ(Background(page.Attr(5, 3)), 7u);   // new background from the level 1 row, untouched
    const std::uint32_t phases[] = {1, 2, 3, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ((page.Attr(6, c) >> 12) & 3, 1u) << c;
        EXPECT_EQ((page.Attr(6, c) >> 14) & 3, phases[c]) << c;
    }
    EXPECT_EQ((page.Attr(6, 4) >> 14) & 3, 0u);   // stopped after the flash code
    // Inverted: white on black became black on white.
    EXPECT_EQ(Foreground(page.Attr(7, 5)), 0u);
    EXPECT_EQ(Background(page.Attr(7, 5)), 7u);
    EXPECT_EQ(page.composer.rowColours[8], 3);
    EXPECT_EQ(Background(page.Attr(8, 20)), 3u);
}

// The display-attribute triplet's line names each attribute it sets; the sizes by their pair of
// bits. Logged at every level that interprets triplets.
TEST(TtEnhancements, DisplayAttributesAreNamedInTheLog)
{
    struct Case {
        std::uint32_t data;
        const char16_t* line;
    };
    const Case cases[] = {
        {0x00, u" col=0, Display Attributes 5,0 0x0 \n"},
        {0x01, u" col=0, Display Attributes 5,0 0x1  DoubleHeight\n"},
        {0x40, u" col=0, Display Attributes 5,0 0x40  DoubleWidth\n"},
        {0x41, u" col=0, Display Attributes 5,0 0x41  DoubleSize\n"},
        {0x02, u" col=0, Display Attributes 5,0 0x2  boxing/window\n"},
        {0x04, u" col=0, Display Attributes 5,0 0x4  conceal\n"},
        {0x10, u" col=0, Display Attributes 5,0 0x10  invertcolour\n"},
        {0x20, u" col=0, Display Attributes 5,0 0x20  seperated/underline\n"},
        {0x77, u" col=0, Display Attributes 5,0 0x77  DoubleSize boxing/window conceal invertcolour seperated/underline\n"},
    };
    for (const int level : {TtComposer::kLevel15, TtComposer::kLevel25}) {
        for (const Case& c : cases) {
            Composed page;
            page.SetX26(0, {T(45, 0x04, 0), T(0, 0x0C, static_cast<int>(c.data))});
            page.Compose(level);
            EXPECT_TRUE(page.store.Logged(c.line)) << c.data << ": " << std::string(page.store.log.begin(), page.store.log.end());
        }
    }
}

TEST(TtEnhancements, DrcsCharactersReferToTheirPatternPage)
{
    Composed page(0x123);
    TtPage mot, drcs;
    BuildMot(mot, 0x23, 0);
    drcs.page = 0x1B0;
    drcs.rowMask = 1;
    page.store.pages[TtPage::MakeKey(0x1FE, 0)] = &mot;
    page.store.pages[TtPage::MakeKey(0x1B0, 0)] = &drcs;
    page.SetX26(0, {T(41, 0x04, 0), T(3, 0x0D, 0x40 | 5), T(40, 0x04, 0), T(3, 0x0D, 0x40 | 6)});
    page.Compose();
    EXPECT_EQ(page.out->drcsPage, &drcs);
    EXPECT_EQ(page.Attr(1, 3) & kDrcs, kDrcs);
    EXPECT_EQ(page.Char(1, 3), 0x45);
    EXPECT_EQ(page.out->drcsSource[1][3], &drcs);
    // Row 24 takes DRCS characters only when row 24 is enabled (no X/27/0: not).
    EXPECT_EQ(page.Attr(24, 3) & kDrcs, 0u);
}

TEST(TtEnhancements, LocalObjectsAndTheirLimits)
{
    // An active object may call passive ones, but not another active one.
    {
        Composed page;
        page.SetX26(0, {T(42, 0x04, 0), T(40, 0x11, (1 << 4) | 2),   // active object X/26/1 triplet 2
                        T(63, 0x1F, 0)});
        page.SetX26(1, {kNoOp, kNoOp, T(40, 0x15, 0), T(41, 0x04, 1), T(1, 0x10, 'Z'),
                        T(40, 0x11, (1 << 4) | 2), T(40, 0x15, 0)});
        page.Compose();
        EXPECT_EQ(page.Char(3, 1), u'Z');   // origin row 2 plus 1, column 0 plus 1
        EXPECT_TRUE(page.store.Logged(u" - Error, object type called < current object type"));
    }
    // 130 passive invocations: the 128th and later are refused.
    {
        Composed page;
        for (int packet = 0; packet < 10; ++packet)
            page.SetX26(packet, std::vector<std::uint32_t>(13, T(41, 0x13, 2 << 4)));   // X/26/10 triplet 0
        page.SetX26(10, {T(40, 0x17, 0), T(63, 0x1F, 0)});
        page.Compose();
        EXPECT_EQ(page.out->passiveInvocations.size(), 127u);
        EXPECT_TRUE(page.store.Logged(u" - Error, too many objects on a page (127)"));
    }
}

// An adaptive object writes its attributes at once and carries the last ones along the row to
// the next cell it writes; a passive object's attributes reach only the characters it places.
TEST(TtEnhancements, AdaptiveAndPassiveObjectAttributes)
{
    Composed page;
    page.SetRow(2, RowCodes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    page.SetRow(3, RowCodes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    page.SetX26(0, {T(42, 0x04, 0), T(40, 0x12, 1 << 4),        // adaptive: X/26/1 triplet 0, at row 2
                    T(43, 0x04, 0), T(40, 0x13, (1 << 4) | 4),  // passive: X/26/1 triplet 4, at row 3
                    T(63, 0x1F, 0)});
    page.SetX26(1, {T(40, 0x16, 0), T(2, 0x00, 1), T(5, 0x10, 'Z'), T(40, 0x16, 0),
                    T(40, 0x17, 0), T(2, 0x00, 1), T(4, 0x10, 'Y'), T(40, 0x17, 0)});
    page.Compose();
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Foreground(page.Attr(2, c)), c >= 2 && c <= 5 ? 1u : 7u) << "adaptive, column " << c;
        EXPECT_EQ(Foreground(page.Attr(3, c)), c == 4 ? 1u : 7u) << "passive, column " << c;
    }
    EXPECT_EQ(page.Char(2, 5), u'Z');
    EXPECT_EQ(page.Char(2, 4), u'e');
    EXPECT_EQ(page.Char(3, 4), u'Y');
}

TEST(TtEnhancements, NothingAboveLevel1)
{
    Composed page;
    page.SetX26(0, {T(41, 0x04, 0), T(0, 0x10, 'A')});
    page.Compose(TtComposer::kLevel1);
    EXPECT_EQ(page.Char(1, 0), u' ');
    EXPECT_TRUE(page.store.log.empty());
}

// Random packets everywhere (rows, X/26 to X/28, the organisation table, object pages and
// magazine packets) never make the composition read or write outside its page.
TEST(TtEnhancements, RandomPagesComposeWithinBounds)
{
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    auto randomPage = [&](TtPage& p, std::uint16_t number) {
        p.page = number;
        for (auto& row : p.rows)
            for (auto& b : row)
                b = next();
        for (auto& row : p.x26)
            for (auto& b : row)
                b = next();
        for (auto& row : p.x27)
            for (auto& b : row)
                b = next();
        for (auto& row : p.x28)
            for (auto& b : row)
                b = next();
        p.rowMask = static_cast<std::uint32_t>(next()) << 24 | static_cast<std::uint32_t>(next()) << 16 |
                    static_cast<std::uint32_t>(next()) << 8 | next();
        p.x26Mask = static_cast<std::uint16_t>(next() << 8 | next());
        p.x27Mask = next();
        p.x28Mask = next();
        p.control = next();
    };
    for (int round = 0; round < 200; ++round) {
        Composed page(0x100);
        TtPage others[4];
        const std::uint16_t numbers[4] = {0x1FE, 0x1A0, 0x1B0, 0x1C0};
        for (int i = 0; i < 4; ++i) {
            randomPage(others[i], numbers[i]);
            for (int s = 0; s < 16; ++s)
                page.store.pages[TtPage::MakeKey(numbers[i], static_cast<std::uint8_t>(s))] = &others[i];
        }
        randomPage(page.page, 0x100);
        for (int code = 0; code < 5; ++code) {
            Packet40 p;
            for (auto& b : p)
                b = next();
            page.store.magazinePackets[code] = p;
        }
        for (int level : {TtComposer::kLevel15, TtComposer::kLevel25, TtComposer::kLevel35}) {
            page.composer.page = &page.page;
            page.composer.level = level;
            ASSERT_TRUE(page.composer.Compose(*page.out));
            EXPECT_LE(page.out->leftPanelWidth + page.out->rightPanelWidth, 16);
            EXPECT_LE(page.composer.openObjects, 0);
        }
    }
}

}  // namespace TtEnhancementTestLocal
