// Start-up cost of the built-in template documents: inflating them from the program's resource
// table, reading every template with its body parsing and binding, finalizing, and the deep copy
// that each decoding component makes. Documents that are not in the resource table yet are left
// out; a missing first document is replaced by its default presentation alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/TemplateSet.h"

namespace {

using namespace TableDecoder;

struct BuiltIn {
    std::int32_t resource;
    const char16_t* name;
};

// The loader's order.
constexpr BuiltIn kBuiltIns[] = {
    {315, u"Mp2PsiTempl.xml"}, {314, u"DvbSiTempl.xml"},   {312, u"AtscPsipTempl.xml"},
    {331, u"IsdbAribTempl.xml"}, {317, u"MhasTempl.xml"},
};

// Stands in for the first document while it is not built in: only its default presentation.
const char* kDefaultsOnly = R"(<Mp2TableTemplate><DefaultPresentation>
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
</DefaultPresentation></Mp2TableTemplate>
)";

std::vector<TemplateDocument> LoadDocuments()
{
    std::vector<TemplateDocument> documents;
    for (const BuiltIn& builtIn : kBuiltIns) {
        try {
            documents.push_back(MarkupResource::LoadFromResource(builtIn.resource, builtIn.name));
        } catch (const std::u16string&) {
            if (documents.empty()) {
                auto data = std::make_shared<MarkupResource::Data>();
                data->name = builtIn.name;
                data->isBuiltIn = true;
                data->document.SetDocumentString(WideText::FromUtf8(kDefaultsOnly));
                documents.push_back(data);
            }
            // Any other document that is not built into this program yet is left out.
        }
    }
    return documents;
}

// Reads, computes the table_id_ext layouts and finalizes, as the loader does; false on an error.
bool ReadAll(TemplateSet& set, const std::vector<TemplateDocument>& documents)
{
    if (!set.ReadBuiltInTemplates(documents)) {
        return false;
    }
    try {
        for (const auto& table : set.m_tableTemplates) {
            TableIdExtLayout layout = set.GetTableIdExtLayout(*table);
            if (!layout.IsEmpty()) {
                set.m_tableIdExtLayouts.push_back(layout);
            }
        }
        set.Finalize(documents);
    } catch (const std::u16string&) {
        return false;
    }
    return true;
}

void BM_LoadBuiltInTemplates(benchmark::State& state)
{
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<TemplateDocument> documents = LoadDocuments();
        auto set = std::make_unique<TemplateSet>();
        if (documents.empty() || !ReadAll(*set, documents)) {
            state.SkipWithError("the built-in documents do not load");
            return;
        }
        count = documents.size();
        benchmark::DoNotOptimize(set->m_descriptors.size());
    }
    state.counters["documents"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadBuiltInTemplates)->Unit(benchmark::kMillisecond);

void BM_CopyLoadedSet(benchmark::State& state)
{
    const std::vector<TemplateDocument> documents = LoadDocuments();
    TemplateSet source;
    if (documents.empty() || !ReadAll(source, documents)) {
        state.SkipWithError("the built-in documents do not load");
        return;
    }
    for (auto _ : state) {
        TemplateSet copy;
        copy = source;
        benchmark::DoNotOptimize(copy.m_descriptors.size());
    }
}
BENCHMARK(BM_CopyLoadedSet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
