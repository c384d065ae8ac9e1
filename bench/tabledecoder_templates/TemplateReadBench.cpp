// Reading a large template document (the size of the largest built-in one, about 600 KB): the
// XML parse, the template reading with its body parsing and binding, and the deep copy every
// decoding component makes of a loaded set.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TemplateSet.h"

namespace {

using namespace TableDecoder;

const char* kDefaults = R"(<DefaultPresentation>
  <PrefixFmt color="#909292" fontattr="bold"/>
  <ValueFmt color="#0060A0" fontattr="bold" gen_icon="3"/>
  <StatFmt color="#0060A0"/>
  <LoopHeaderFmt color="#209030" fontattr="bold" gen_icon="36"/>
  <LoopEmptyFmt color="#D07000" fontattr="bold" gen_icon="31"/>
  <TableHeaderFmt color="#209030" fontattr="bold" gen_icon="22"/>
  <DescHeaderFmt color="#209030" fontattr="bold" gen_icon="32"/>
  <SvcNameFmt color="#209030" fontattr="bold"/>
  <TableTreeFmt color="#209030" fontattr="bold" gen_icon="22"/>
  <MultStringStructFmt color="#0060A0" fontattr="bold" gen_icon="35"/>
  <MultStringStructHdrFmt color="#209030" fontattr="bold" gen_icon="3"/>
  <MultStringStructEmptyFmt color="#D07000" fontattr="bold" gen_icon="31"/>
  <PrefixValSep str=":  "/>
</DefaultPresentation>
)";

// A document shaped like the DVB SI one: many value mappings, macros, tables and descriptors
// with nested loops, conditions, macros and presentations; grown until it reaches `targetBytes`.
std::string MakeDocument(std::size_t targetBytes)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mp2TableTemplate>\n";
    xml += kDefaults;
    for (int m = 0; m < 150; ++m) {
        const std::string name = "mapping_" + std::to_string(m);
        xml += "<ValueMapping name=\"" + name + "\" standard=\"dvb\">\n";
        for (int v = 0; v < 12; ++v) {
            xml += "  <Value value=\"" + std::to_string(v) + "\" str=\"value text " + std::to_string(v) + "\"/>\n";
        }
        xml += "  <ValueRange val_min=\"12\" val_max=\"255\"><ValString str=\"reserved\"/></ValueRange>\n";
        xml += "</ValueMapping>\n";
    }
    xml += R"(<SectionPidList standard="dvb"><SectionPid pid="0x10" comment="Carries NIT"/><SectionPid pid="0x11" comment="Carries SDT and BAT"/></SectionPidList>
<TableTree><NodeName str="DVB Tables"/>
)";
    for (int t = 0; t < 40; ++t) {
        xml += "  <TableTree table_id=\"" + std::to_string(64 + t) + "\" standard=\"dvb\"><NodeName str=\"table " +
               std::to_string(t) + "\"/></TableTree>\n";
    }
    xml += "</TableTree>\n";
    for (int m = 0; m < 14; ++m) {
        xml += "<MacroTempl name=\"macro_" + std::to_string(m) + R"(" standard="dvb"><MacroBody>
  <Field name="m_len" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Length"/></FieldPresentation></Field>
  <Field name="m_data" encoding="string" string_type="dvb_text" length_field="m_len"><FieldPresentation><Prefix str="Text"/></FieldPresentation></Field>
</MacroBody></MacroTempl>
)";
    }
    for (int t = 0; t < 25; ++t) {
        const std::string id = std::to_string(64 + t);
        xml += "<TableTempl name=\"table_" + id + "\" standard=\"dvb\" ref_name=\"T" + id + R"(">
 <TableId id=")" + id + R"(" has_sub_tables="true"><TableIdPresentation><ShortName str="T)" + id + R"("/><LongName str="Table )" + id + R"("/></TableIdPresentation></TableId>
 <TableBody>
  <Field name="table_id" encoding="uimsbf" length="8" semantics="table_id"><FieldPresentation><Prefix str="table_id"/><Format str="0x%02X"/></FieldPresentation></Field>
  <Field name="section_syntax_indicator" encoding="bslbf" length="1" semantics="section_syntax_indicator"/>
  <Field name="reserved" encoding="bslbf" length="3" semantics="reserved"/>
  <Field name="section_length" encoding="uimsbf" length="12" semantics="section_length"/>
  <Field name="ext" encoding="uimsbf" length="16" semantics="table_id_ext"><FieldPresentation><Prefix str="Extension"/><Format str="%d, 0x%04X"/></FieldPresentation></Field>
  <Field name="version_number" encoding="uimsbf" length="5" semantics="version_number"/>
  <Field name="current_next_indicator" encoding="bslbf" length="1" semantics="current_next_indicator"/>
  <Field name="section_number" encoding="uimsbf" length="8" semantics="section_number"/>
  <Field name="last_section_number" encoding="uimsbf" length="8" semantics="last_section_number"/>
  <EndOfHeader/>
  <Field name="loop_length" encoding="uimsbf" length="12"/>
  <Loop length_field="loop_length">
   <LoopPresentation><LoopHeader str="Entries"/><LoopEntry><EntryField entry_field="entry_id"><FieldPresentation><Prefix str="Entry"/><Format str="0x%04X"/></FieldPresentation></EntryField></LoopEntry></LoopPresentation>
   <Body>
    <Field name="entry_id" encoding="uimsbf" length="16"/>
    <Field name="entry_type" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Type"/><Mapping name="mapping_)" + std::to_string(t) + R"(" mode="val_mnem"/></FieldPresentation></Field>
    <Field name="desc_length" encoding="uimsbf" length="12"/>
    <Loop length_field="desc_length"><Body><Descriptor/></Body></Loop>
    <If><Condition><CompareWithConst field="entry_type" comp_op="equals" const="1"/></Condition>
     <Then><Macro name="macro_)" + std::to_string(t % 14) + R"("/></Then>
     <Else><Field name="other" encoding="uimsbf" length="8"/></Else>
    </If>
   </Body>
  </Loop>
  <Field name="CRC_32" encoding="rpchof" length="32" semantics="crc_32"><FieldPresentation><Prefix str="CRC_32"/><Format str="0x%08X"/></FieldPresentation></Field>
 </TableBody>
</TableTempl>
)";
    }
    for (int d = 0; xml.size() < targetBytes; ++d) {
        xml += "<DescriptorTempl name=\"descriptor_" + std::to_string(d) + "\" standard=\"dvb\" tag=\"" +
               std::to_string(d % 256) + "\" tag_ext=\"" + std::to_string(d / 256) + R"(">
 <MayOccurIn table="T64"/>
 <DescriptorPresentation><LongName str="descriptor )" + std::to_string(d) + R"("/></DescriptorPresentation>
 <DescriptorBody>
  <Field name="descriptor_tag" encoding="uimsbf" length="8" semantics="descriptor_tag"/>
  <Field name="descriptor_length" encoding="uimsbf" length="8" semantics="descriptor_length"/>
  <Field name="service_type" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Service type"/><Mapping name="mapping_)" + std::to_string(d % 150) + R"("/></FieldPresentation></Field>
  <Field name="name_length" encoding="uimsbf" length="8"/>
  <Field name="name" encoding="string" string_type="dvb_text" length_field="name_length"><FieldPresentation><Prefix str="Name"/></FieldPresentation></Field>
  <Loop length_field="implicit"><Body>
   <Field name="code" encoding="uimsbf" length="16"><FieldPresentation><Prefix str="Code"/><Format str="%d =%!d items"/></FieldPresentation></Field>
   <Field name="flag" encoding="bslbf" length="1"/>
   <Field name="reserved" encoding="bslbf" length="7"/>
  </Body></Loop>
 </DescriptorBody>
</DescriptorTempl>
)";
    }
    xml += "</Mp2TableTemplate>\n";
    return xml;
}

const std::u16string& Document()
{
    static const std::u16string text = WideText::FromUtf8(MakeDocument(600 * 1024));
    return text;
}

std::shared_ptr<MarkupResource::Data> Parse()
{
    auto data = std::make_shared<MarkupResource::Data>();
    data->name = u"DvbSiTempl.xml";
    data->isBuiltIn = true;
    data->document.SetDocumentString(Document());
    return data;
}

void BM_ParseAndReadTemplates(benchmark::State& state)
{
    const std::u16string& text = Document();
    for (auto _ : state) {
        auto data = Parse();
        TemplateSet set;
        if (!set.ReadBuiltInTemplates({data})) {
            state.SkipWithError("template reading failed");
            break;
        }
        set.Finalize({data});
        benchmark::DoNotOptimize(set.m_descriptors.size());
    }
    // The parse reads every UTF-16 unit of the document: two bytes each.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_ParseAndReadTemplates)->Unit(benchmark::kMillisecond);

// Templates read per second from a document parsed beforehand: the reader follows the element
// index, it does not go through the document's bytes.
void BM_ReadTemplatesOnly(benchmark::State& state)
{
    std::int64_t templates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto data = Parse();
        state.ResumeTiming();
        TemplateSet set;
        set.ReadBuiltInTemplates({data});
        templates = static_cast<std::int64_t>(set.m_descriptors.size() + set.m_tableTemplates.size());
        benchmark::DoNotOptimize(set.m_descriptors.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * templates);
}
BENCHMARK(BM_ReadTemplatesOnly)->Unit(benchmark::kMillisecond);

void BM_DeepCopy(benchmark::State& state)
{
    auto data = Parse();
    TemplateSet source;
    if (!source.ReadBuiltInTemplates({data})) {
        state.SkipWithError("template reading failed");
        return;
    }
    source.Finalize({data});
    for (auto _ : state) {
        TemplateSet copy;
        copy = source;
        benchmark::DoNotOptimize(copy.m_descriptors.size());
    }
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);

// The program's built-in documents as the analysis dump loads them: all of them (a dump that
// decodes tables or trees), and only what keys the tables (the dump otherwise). Documents loaded
// per second.
void LoadProgramDocuments(benchmark::State& state, bool keysOnly)
{
    const TemplateSources sources = TemplateSources::ProgramPresent();
    if (sources.builtIn.empty()) {
        state.SkipWithError("no built-in template document in this build");
        return;
    }
    for (auto _ : state) {
        Mp2TableDecoder decoder;
        if (keysOnly)
            decoder.LoadTableKeys(sources);
        else
            decoder.LoadTemplates(sources);
        benchmark::DoNotOptimize(decoder.Templates().m_tableIdExtLayouts.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sources.builtIn.size()));
}

void BM_LoadProgramTemplates(benchmark::State& state)
{
    LoadProgramDocuments(state, false);
}
BENCHMARK(BM_LoadProgramTemplates)->Unit(benchmark::kMillisecond);

void BM_LoadProgramTableKeys(benchmark::State& state)
{
    LoadProgramDocuments(state, true);
}
BENCHMARK(BM_LoadProgramTableKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
