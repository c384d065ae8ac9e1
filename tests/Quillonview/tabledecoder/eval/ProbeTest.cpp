// Probes and the light decoder: table_id_ext values found from table layouts, skeleton bodies,
// the measuring walk over MPEG-H configuration payloads, the derivation of the light decoder and
// the start-up preparation that copying components wait for.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/SkeletonBody.h"
#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace ProbeTestLocal {

using namespace EvalTest;
using namespace TableDecoder;

namespace {

// ---- ProbeTableIdExt -------------------------------------------------------------------------------

// Table 80 (dvb) keeps a 16-bit table_id_ext at bit 64; table 81 (mpeg) a 40-bit one at bit 24.
const std::string kLayoutTables = R"(<TableTempl name="far" standard="dvb"><TableId id="80" has_sub_tables="true">
<TableIdPresentation><ShortName str="F"/></TableIdPresentation></TableId><TableBody>
<Field name="t" encoding="uimsbf" length="8"/><Field name="h" encoding="uimsbf" length="16"/>
<Field name="a" encoding="uimsbf" length="16"/><Field name="b" encoding="uimsbf" length="24"/>
<Field name="ext" encoding="uimsbf" length="16" semantics="table_id_ext"/>
</TableBody></TableTempl>
<TableTempl name="wide" standard="mpeg"><TableId id="81" has_sub_tables="true">
<TableIdPresentation><ShortName str="W"/></TableIdPresentation></TableId><TableBody>
<Field name="t" encoding="uimsbf" length="8"/><Field name="h" encoding="uimsbf" length="16"/>
<Field name="ext" encoding="uimsbf" length="40" semantics="table_id_ext"/>
</TableBody></TableTempl>
)";

struct ProbeCase {
    const char* name;
    Bytes section;
    std::int32_t analysisStandard;
    bool result;
    std::int32_t values[3];
};

class ProbeTableIdExt : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTableIdExt, FindsTheValuesWhereTheLayoutPutsThem)
{
    auto decoder = FixtureDecoder(kLayoutTables);
    ASSERT_EQ(decoder->Templates().m_tableIdExtLayouts.size(), 2u);
    const ProbeCase& c = GetParam();
    std::int32_t values[3] = {7, 7, 7};
    EXPECT_EQ(decoder->ProbeTableIdExt(c.section.data(), c.section.size(), c.analysisStandard, values), c.result);
    EXPECT_EQ(values[0], c.values[0]);
    EXPECT_EQ(values[1], c.values[1]);
    EXPECT_EQ(values[2], c.values[2]);
}

const Bytes kFarSection = {80, 0xB0, 0x10, 0x12, 0x34, 0, 0, 0, 0xAB, 0xCD, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTableIdExt,
    testing::Values(
        ProbeCase{"four_bytes_are_not_probed", {0x42, 0xB0, 0x01, 0x12}, 0, false, {-1, -1, -1}},
        ProbeCase{"standard_position_without_layout", {0x42, 0xB0, 0x10, 0x12, 0x34, 0xC1}, 0, true, {0x1234, -1, -1}},
        ProbeCase{"short_syntax_without_layout", {0x70, 0x70, 0x05, 0x12, 0x34}, 0, false, {-1, -1, -1}},
        ProbeCase{"layout_of_the_analysis_standard", kFarSection, 0, true, {0xABCD, -1, -1}},
        ProbeCase{"isdb_considers_dvb_layouts", kFarSection, 3, true, {0xABCD, -1, -1}},
        ProbeCase{"atsc_does_not_consider_dvb_layouts", kFarSection, 1, true, {0x1234, -1, -1}},
        ProbeCase{"layout_only_for_long_sections", {80, 0x30, 0x10, 0x12, 0x34, 0, 0, 0, 0xAB, 0xCD}, 0, false, {-1, -1, -1}},
        ProbeCase{"layout_past_the_end", {80, 0xB0, 0x10, 0x12, 0x34, 0, 0, 0, 0xAB}, 0, false, {-1, -1, -1}},
        ProbeCase{"a_forty_bit_value_in_two_pieces", {81, 0xB0, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05}, 1, true,
                  {0x01020304, 0x05, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTableIdExtLayouts, AreComputedAtLoading)
{
    auto decoder = FixtureDecoder(kLayoutTables);
    const auto& layouts = decoder->Templates().m_tableIdExtLayouts;
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].pieceCount, 1);
    EXPECT_EQ(layouts[0].pieces[0].offset, 64);
    EXPECT_EQ(layouts[0].pieces[0].length, 16);
    EXPECT_EQ(layouts[1].pieceCount, 2);
    EXPECT_EQ(layouts[1].pieces[0].offset, 24);
    EXPECT_EQ(layouts[1].pieces[0].length, 32);
    EXPECT_EQ(layouts[1].pieces[1].offset, 56);
    EXPECT_EQ(layouts[1].pieces[1].length, 8);
}

// ---- MPEG-H fixture: the real MHAS document is not in the tree yet ----------------------------------

const std::string kMhasFixture = R"(<ValueMapping name="MHASPacketType" standard="mpegh"><Value value="1" str="PACTYP_MPEGH3DACFG"/></ValueMapping>
<MacroTempl name="MhasHeader" standard="mpegh"><MacroBody>
<Field name="MHASPacketType" encoding="escapedValue" length="3,8,8"><FieldPresentation><Prefix str="Packet type"/></FieldPresentation></Field>
<Field name="MHASPacketLabel" encoding="escapedValue" length="2,8,32"/>
<Field name="MHASPacketLength" encoding="escapedValue" length="11,24,24" semantics="descriptor_length"/>
</MacroBody></MacroTempl>
<DescriptorTempl name="PACTYP_MPEGH3DACFG" standard="mpegh" tag="1">
<DescriptorPresentation><LongName str="Configuration"/></DescriptorPresentation>
<Variable name="bits"/>
<DescriptorBody>
<Macro name="MhasHeader"/>
<Field name="a" encoding="uimsbf" length="4"/><Field name="b" encoding="uimsbf" length="4"/><Field name="c" encoding="uimsbf" length="8"/>
<Field name="n" encoding="uimsbf" length="8"/>
<Field name="s" encoding="string" string_type="hex" length="8" length_field="n"/>
<Field name="k" encoding="uimsbf" length="8"/>
<VariableAssignment name="bits"><Operand1><Field name="k"/></Operand1><Operator operator="log2"/><Operand2><Constant value="2"/></Operand2></VariableAssignment>
<Field name="w" encoding="uimsbf" length="1" length_field="bits"/>
<Field name="cnt" encoding="uimsbf" length="8"/>
<Loop length_field="cnt" length_type="count"><Body><Field name="e" encoding="uimsbf" length="8"/></Body></Loop>
<Field name="tail" encoding="uimsbf" length="8"/>
<Loop length_field="tail"><Body><Field name="t" encoding="uimsbf" length="8"/></Body></Loop>
</DescriptorBody></DescriptorTempl>
<DescriptorTempl name="PACTYP_MPEGH3DAFRAME" standard="mpegh" tag="2">
<DescriptorPresentation><LongName str="Frame"/></DescriptorPresentation>
<DescriptorBody><Macro name="MhasHeader"/></DescriptorBody></DescriptorTempl>
<TableTempl name="layout" standard="mpeg"><TableId id="82" has_sub_tables="true">
<TableIdPresentation><ShortName str="L"/></TableIdPresentation></TableId><TableBody>
<Field name="t" encoding="uimsbf" length="64"/><Field name="ext" encoding="uimsbf" length="8" semantics="table_id_ext"/>
</TableBody></TableTempl>
)" + DescriptorXml(5, "mpeg_descriptor", "");

TEST(SkeletonBody, DropsTheHeaderMergesUnreferencedFieldsAndKeepsWhatIsReferred)
{
    auto full = FixtureDecoder(kMhasFixture);
    DescriptorTemplate* config = full->FindDescriptorVariant(1, -1, 0, 6);
    ASSERT_NE(config, nullptr);
    SyntaxList skeleton;
    VariableMap variables = config->m_variables;
    BuildSkeletonBody(config->m_body, skeleton, variables, kSemanticsDescriptorLength);

    std::vector<std::string> shape;
    for (const auto& element : skeleton) {
        if (element->m_kind == kElementField) {
            const auto& field = static_cast<const FieldEl&>(*element);
            shape.push_back(field.m_name.empty() ? "skip" + std::to_string(field.m_length)
                                                 : TemplateTest::N(field.m_name));
        } else {
            shape.push_back("kind" + std::to_string(element->m_kind));
        }
    }
    // a, b and c (4 + 4 + 8 bits, referred to by nothing) become one skip; n stays because the
    // string's length comes from it; k stays for the assignment that sizes w.
    EXPECT_EQ(shape, (std::vector<std::string>{"skip16", "n", "s", "k", "kind7", "w", "cnt", "kind3", "tail", "kind3"}));
    const auto& s = static_cast<const FieldEl&>(*skeleton[2]);
    EXPECT_EQ(s.m_lengthField, skeleton[1].get()) << "references point into the skeleton";
    EXPECT_EQ(s.m_presentation.kind, kPresentationNone);
    const auto& w = static_cast<const FieldEl&>(*skeleton[5]);
    EXPECT_EQ(w.m_lengthMode, kLengthVariable);
}

TEST(SkeletonBody, WithoutStripCodeKeepsTheHeaderFields)
{
    auto full = FixtureDecoder(kMhasFixture);
    DescriptorTemplate* frame = full->FindDescriptorVariant(2, -1, 0, 6);
    ASSERT_NE(frame, nullptr);
    SyntaxList skeleton;
    VariableMap variables;
    BuildSkeletonBody(frame->m_body, skeleton, variables, kSemanticsNone);
    ASSERT_EQ(skeleton.size(), 3u);  // the escaped values have no fixed size and stay fields
    EXPECT_EQ(static_cast<const FieldEl&>(*skeleton[2]).m_encoding, kEncodingEscapedValue);
}

class LightDecoder : public testing::Test {
protected:
    void SetUp() override
    {
        m_full = FixtureDecoder(kMhasFixture);
        DeriveLightDecoder(*m_full, m_light);
    }
    std::unique_ptr<Mp2TableDecoder> m_full;
    Mp2TableDecoder m_light;
};

TEST_F(LightDecoder, HoldsOnlyTheConfigurationSkeletonAndTheCommonParts)
{
    const TemplateSet& light = m_light.Templates();
    ASSERT_EQ(light.m_descriptors.size(), 1u);
    const auto& [key, entry] = *light.m_descriptors.begin();
    EXPECT_EQ(key.m_standard, 6);
    EXPECT_EQ(entry->tag, 1);
    EXPECT_EQ(entry->tagExt, -1);
    ASSERT_EQ(entry->variants.size(), 1u);
    // The body begins after the MHAS packet length field.
    const auto& first = *entry->variants[0]->m_body.front();
    ASSERT_EQ(first.m_kind, kElementField);
    EXPECT_TRUE(static_cast<const FieldEl&>(first).m_name.empty());

    EXPECT_TRUE(light.m_tableTemplates.empty());
    EXPECT_TRUE(light.m_macros.empty());
    EXPECT_FALSE(light.m_tableTreeRoot);
    const TemplateSet& full = m_full->Templates();
    ASSERT_EQ(light.m_valueMappings.size(), full.m_valueMappings.size());
    EXPECT_TRUE(std::equal(light.m_valueMappings.begin(), light.m_valueMappings.end(), full.m_valueMappings.begin(),
                           [](const auto& x, const auto& y) { return x.first == y.first; }));
    ASSERT_EQ(light.m_tableIdExtLayouts.size(), 1u);
    EXPECT_EQ(light.m_tableIdExtLayouts[0].pieces[0], full.m_tableIdExtLayouts[0].pieces[0]);
}

struct PacketCase {
    const char* name;
    Bytes payload;
    bool consistent;
};

class CheckMpegHPacket : public LightDecoder, public testing::WithParamInterface<PacketCase> {};

TEST_P(CheckMpegHPacket, MeasuresThePayloadAgainstTheSkeleton)
{
    const Bytes& payload = GetParam().payload;
    EXPECT_EQ(m_light.CheckMpegHPacket(1, BitCursor(payload.data(), payload.size())), GetParam().consistent);
}

// a b c | n=2 | s s | k=128 (w is 8 bits wide) | w | cnt | entries | tail | tail bytes
INSTANTIATE_TEST_SUITE_P(
    Payloads, CheckMpegHPacket,
    testing::Values(
        PacketCase{"exact", {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x02, 0x01, 0x02, 0x01, 0x09}, true},
        PacketCase{"count_loop_of_no_entries", {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x00, 0x00}, true},
        // k = 16 makes w 5 bits wide: 10101 | cnt 00000001 | e 11111111 | tail 00000000 | 3 bits left.
        PacketCase{"width_from_the_variable", {0x12, 0x34, 0x00, 0x10, 0xA8, 0x0F, 0xF8, 0x00}, true},
        PacketCase{"a_byte_too_many", {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x00, 0x00, 0xFF}, false},
        PacketCase{"cut_short", {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x02, 0x01}, false},
        PacketCase{"by_length_loop_longer_than_the_data", {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x00, 0x05, 0x01},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightDecoder, AnUnknownPacketTypeIsNotConsistent)
{
    const Bytes payload = {0x00};
    EXPECT_FALSE(m_light.CheckMpegHPacket(2, BitCursor(payload.data(), payload.size())));
}

TEST_F(LightDecoder, CopiesOfTheLightDecoderCheckAlike)
{
    Mp2TableDecoder copy;
    try {
        copy.CopyFrom(m_light);
    } catch (const std::u16string& error) {
        FAIL() << TemplateTest::N(error);
    }
    const Bytes payload = {0x12, 0x34, 0x02, 0xAA, 0xBB, 0x80, 0x55, 0x02, 0x01, 0x02, 0x01, 0x09};
    EXPECT_TRUE(copy.CheckMpegHPacket(1, BitCursor(payload.data(), payload.size())));
    const Bytes shorter(payload.begin(), payload.end() - 1);
    EXPECT_FALSE(copy.CheckMpegHPacket(1, BitCursor(shorter.data(), shorter.size())));
}

// ---- MPEG-H lines in the full decoder --------------------------------------------------------------

TEST(RestyleMpegH, MpegHPrefixesLoseTheSeparatorAndOthersKeepIt)
{
    auto full = FixtureDecoder(kMhasFixture + DescriptorXml(6, "other", ShownField(R"(name="x" encoding="uimsbf" length="8")", "Label")));
    RestyleMpegH(full->Templates());
    const DescriptorTemplate* config = full->FindDescriptorVariant(1, -1, 0, 6);
    const auto& type = static_cast<const FieldEl&>(*config->m_body.front());
    EXPECT_EQ(TemplateTest::N(type.m_presentation.prefixText), "Packet type  ");
    EXPECT_EQ(type.m_presentation.valueColour, 0xA06000u);
    EXPECT_EQ(DecodeDescriptors(*full, {6, 1, 7}), "other\n  Label:  7\n");
}

TEST(DecodeMpegHPacket, ShowsThePacketByItsTemplateOrAsMismatched)
{
    auto full = FixtureDecoder(kMhasFixture);
    // type 2 (escaped 3 bits: 010), label 0 (2 bits), length 0 (11 bits), 0 padding bits: 2 bytes.
    const Bytes frame = {0x40, 0x00};
    GenTreeNode root;
    full->DecodeMpegHPacket(root, BitCursor(frame.data(), frame.size()));
    ASSERT_EQ(root.ChildCount(), 1u);
    EXPECT_EQ(root.FirstChild()->Item().m_column[0].m_text, u"Frame");
    EXPECT_EQ(root.FirstChild()->Item().m_userValue, 2);
    EXPECT_EQ(root.FirstChild()->Item().m_keyMask, GenTreeItem::KeyUserValue);
    EXPECT_EQ(root.FirstChild()->Item().m_column[2].m_text, u"  ");

    const Bytes longer = {0x40, 0x00, 0xFF};
    GenTreeNode second;
    full->DecodeMpegHPacket(second, BitCursor(longer.data(), longer.size()));
    ASSERT_EQ(second.ChildCount(), 1u);
    EXPECT_EQ(second.FirstChild()->Item().m_column[2].m_text, u"  Size mismatch");

    // A packet type without a template: named by the packet-type mapping or by its number, in
    // bold blue, icon 31, keyed by that name.
    const struct {
        Bytes packet;
        std::u16string text;
    } untemplated[] = {
        {{0x60, 0x00}, u"MHAS packet 3"},  // type 3: 011
    };
    for (const auto& c : untemplated) {
        GenTreeNode node;
        full->DecodeMpegHPacket(node, BitCursor(c.packet.data(), c.packet.size()));
        ASSERT_EQ(node.ChildCount(), 1u);
        const GenTreeItem& item = node.FirstChild()->Item();
        EXPECT_EQ(item.m_column[0].m_text, c.text);
        EXPECT_TRUE(item.m_column[0].m_bold);
        EXPECT_EQ(item.m_column[0].m_colour, 0xA06000u);
        EXPECT_EQ(item.m_image, 31);
        EXPECT_EQ(item.m_keyMask, GenTreeItem::KeyLabel);
        EXPECT_EQ(item.m_flags, 0x08000000u);
        EXPECT_EQ(item.m_userValue, 0);
    }
}

// ---- start-up preparation ---------------------------------------------------------------------------

TEST(ApplicationDecoders, CopyingComponentsWaitForThePreparation)
{
    ApplicationDecoders decoders;
    std::atomic<bool> copied{false};
    Mp2TableDecoder document;
    std::thread component([&] {
        decoders.CopyFullInto(document);
        copied = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(copied.load()) << "the copy must wait for the preparation";
    TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}};
    decoders.Prepare(sources);
    component.join();
    EXPECT_TRUE(copied.load());
    EXPECT_NE(document.FindTableTemplate(2, false), nullptr);
    EXPECT_NE(document.FindTableTemplate(2, false), decoders.Full().FindTableTemplate(2, false))
        << "a copy shares no template with the application's decoder";
    EXPECT_EQ(decoders.CopySectionPidLists().at(0).pids.size(), 2u);
}

TEST(ApplicationDecoders, AFailedPreparationReleasesTheWaitersWithEmptySets)
{
    ApplicationDecoders decoders;
    Mp2TableDecoder analyser;
    std::thread component([&] { decoders.CopyLightInto(analyser); });
    TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {399, u"Missing.xml"}};
    EXPECT_THROW(decoders.Prepare(sources), std::u16string);
    component.join();
    EXPECT_FALSE(decoders.WaitUntilPrepared());
    EXPECT_TRUE(decoders.Full().Templates().m_tableTemplates.empty());
    EXPECT_TRUE(analyser.Templates().m_descriptors.empty());
}

}  // namespace

}  // namespace ProbeTestLocal
