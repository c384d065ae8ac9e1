// Parsing speed of the XML document: a 1 MB document shaped like the program's templates and
// settings (nested elements with attributes, text, comments), parsed from memory and loaded from
// a file with its encoding conversion. Bytes are those of the UTF-8 document.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/NarrowMarkup.h"

#include "platform/os/Utf8.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The size is a lower bound: it is tested only before a table is begun, so the text runs past it
// by up to one table plus the closing tag.
std::string MakeDocument(std::size_t size)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Mp2TableTemplate version=\"3\">\r\n";
    int table = 0;
    while (text.size() < size) {
        text += "  <!-- table " + std::to_string(table) + " -->\r\n";
        // The digits after 0x are decimal and wrap at 100, so table 117 gets "0x17"; ids repeat
        // while names stay unique.
        text += "  <Table name=\"T" + std::to_string(table) + "\" table_id=\"0x" + std::to_string(table % 100) +
                "\" standard=\"dvb\">\r\n";
        for (int field = 0; field < 8; ++field) {
            // The two escaped bytes are one accented letter in UTF-8 and a single unit in UTF-16;
            // the space after them also ends the hex escape. The entities give the parser
            // references to decode.
            text += "    <Field name=\"field_" + std::to_string(field) + "\" bits=\"" + std::to_string(field + 1) +
                    "\" format=\"%d\">Caf\xC3\xA9 &amp; value &lt;" + std::to_string(field) + "&gt;</Field>\r\n";
        }
        text += "    <Loop count=\"N\"><Descriptor tag=\"0x48\"/><Descriptor tag=\"0x4D\"/></Loop>\r\n";
        text += "  </Table>\r\n";
        ++table;
    }
    text += "</Mp2TableTemplate>\r\n";
    return text;
}

// Built on the first call and then shared, so the benchmarks here all measure the same text.
const std::string& Document()
{
    static const std::string text = MakeDocument(1 << 20);
    return text;
}

void BM_MarkupParse(benchmark::State& state)
{
    // Converted once ahead of the loop, so the timing covers the parse and not the change of
    // encoding.
    const std::u16string wide = Platform::Utf8ToUtf16(Document());
    Markup doc;
    for (auto _ : state) {
        const bool ok = doc.SetDocumentString(wide);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Document().size()));
    state.counters["elements"] = doc.m_nodeCount - 1;
}
BENCHMARK(BM_MarkupParse)->Unit(benchmark::kMillisecond);

// Takes the UTF-8 text as it is, without the UTF-16 copy that BM_MarkupParse needs.
void BM_NarrowMarkupParse(benchmark::State& state)
{
    NarrowMarkup doc;
    for (auto _ : state) {
        const bool ok = doc.SetDocumentString(Document());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Document().size()));
}
BENCHMARK(BM_NarrowMarkupParse)->Unit(benchmark::kMillisecond);

void BM_MarkupLoadFile(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "qv_bench_markup.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it. Binary mode keeps the CR LF pairs as they are.
    std::ofstream(path, std::ios::binary) << Document();
    const std::u16string widePath = Platform::Utf8ToUtf16(path.string());
    Markup doc;
    for (auto _ : state) {
        const bool ok = doc.Load(widePath);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Document().size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_MarkupLoadFile)->Unit(benchmark::kMillisecond);

// Walking every element and reading its attributes, as the template loader does: elements per
// second (the walk follows the index, it does not read the document's bytes).
void BM_MarkupWalkElements(benchmark::State& state)
{
    Markup doc;
    doc.SetDocumentString(Platform::Utf8ToUtf16(Document()));
    std::int64_t elements = 0;
    for (auto _ : state) {
        std::size_t total = 0;
        // Starts again in each pass, so after the loop it holds the count of one pass; each table
        // adds 9, itself and its 8 fields.
        elements = 0;
        // The search position stays in the document between passes. Without this reset the second
        // pass would begin behind the last table and find nothing.
        doc.SetPosition(0, 0, 0);
        doc.FindElement();
        // The first FindElement stops at the root; going into it makes the tables the level that
        // the next search walks.
        doc.IntoElement();
        while (doc.FindElement(u"Table")) {
            total += doc.GetAttributeAt(doc.m_element, u"name").size();
            ++elements;
            // Steps through the fields of the current table and ends when none is left; the Loop
            // child has another name and is not counted.
            while (doc.FindChildElement(u"Field")) {
                total += doc.GetAttributeAt(doc.m_child, u"bits").size() + doc.GetNodeData(doc.m_child).size();
                ++elements;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * elements);
}
BENCHMARK(BM_MarkupWalkElements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
