// Decoding every table of a real capture into information trees with the built-in templates:
// the sections are collected once (outside the timing), then each pass decodes all of them the
// way the table view does when the user opens every table. Reported as section bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

namespace {

using Section = std::vector<std::uint8_t>;

// Every distinct complete section of the PSI/SI PIDs (0 to 0x1F and the PMT PIDs of the PAT).
std::vector<Section> CollectSections(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The PIDs to collect. The lambda below adds PMT PIDs as it meets them in a PAT, so PMT
    // packets that come earlier are passed over.
    std::set<int> pids;
    for (int pid = 0; pid < 0x20; ++pid) {
        pids.insert(pid);
    }
    std::map<int, Section> pending;
    std::set<Section> distinct;
    // Cuts complete sections off the front of the buffer. An unfinished one stays there for the
    // next packet of its PID.
    auto take = [&](int pid, Section& buffer) {
        while (buffer.size() >= 3 && buffer[0] != 0xFF) {
            // The 12-bit section_length counts the bytes after itself, hence the 3 added: 00 B0 0D
            // gives 3 + 13 = 16 bytes.
            const std::size_t length = 3 + (((buffer[1] & 0x0F) << 8) | buffer[2]);
            if (buffer.size() < length) {
                return;
            }
            Section section(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            if (pid == 0 && section[0] == 0 && section.size() >= 12) {
                // PAT entries are 4 bytes each, from byte 8 up to the 4-byte CRC; a 16-byte
                // section has one, at byte 8. Program number 0 names the network PID, not a PMT,
                // and is skipped.
                for (std::size_t i = 8; i + 4 <= section.size() - 4; i += 4) {
                    if (((section[i] << 8) | section[i + 1]) != 0) {
                        pids.insert(((section[i + 2] & 0x1F) << 8) | section[i + 3]);
                    }
                }
            }
            distinct.insert(std::move(section));
        }
        buffer.clear();
    };
    for (std::size_t offset = 0; offset + 188 <= data.size(); offset += 188) {
        const std::uint8_t* p = &data[offset];
        if (p[0] != 0x47) {
            continue;
        }
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pids.count(pid) == 0 || (p[3] & 0x10) == 0) {
            continue;
        }
        std::size_t start = 4;
        // The adaptation field's length byte does not count itself: p[4] = 7 puts the payload at 4
        // + 1 + 7 = 12.
        if ((p[3] & 0x20) != 0) {
            start += 1 + p[4];
        }
        if (start >= 188) {
            continue;
        }
        Section& buffer = pending[pid];
        if ((p[1] & 0x40) != 0) {
            const std::size_t pointer = p[start];
            if (start + 1 + pointer > 188) {
                buffer.clear();
                continue;
            }
            // With start 4 and pointer 20, bytes 5 to 24 complete the previous section and a new
            // one begins at 25. The old section must be taken before assign overwrites the buffer.
            buffer.insert(buffer.end(), p + start + 1, p + start + 1 + pointer);
            take(pid, buffer);
            buffer.assign(p + start + 1 + pointer, p + 188);
        } else if (!buffer.empty()) {
            // Without a start flag the payload can only continue a section already begun, since
            // nothing in it tells where a new one starts.
            buffer.insert(buffer.end(), p + start, p + 188);
        }
        take(pid, buffer);
    }
    // The set yields the sections in byte order, so they come out grouped by table_id, not in
    // capture order.
    return {distinct.begin(), distinct.end()};
}

void BM_DecodeEveryTable(benchmark::State& state, const char* file)
{
    const std::string path = std::string(QV_SHARED_TESTDATA) + "/peer/input/" + file;
    const std::vector<Section> sections = CollectSections(path);
    if (sections.empty()) {
        state.SkipWithError("the capture is not available");
        return;
    }
    TableDecoder::Mp2TableDecoder decoder;
    decoder.m_standard = 1;  // DVB: the DVB templates when their document is built in, else MPEG-2 PSI
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {314, u"DvbSiTempl.xml"}};
    try {
        decoder.LoadTemplates(sources);
    } catch (const std::u16string&) {
        // Drops whatever the failed attempt loaded, then retries with the first document alone; an
        // error in this second load is not caught here.
        decoder.ClearTemplates();
        sources.builtIn.resize(1);
        decoder.LoadTemplates(sources);
    }
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    for (const Section& section : sections) {
        bytes += static_cast<std::int64_t>(section.size());
    }
    for (auto _ : state) {
        for (const Section& section : sections) {
            TableDecoder::RawTableInput table;
            table.pid = 0;
            table.tableId = section[0];
            // Each section is decoded as a table of its own, even when it is one of several. Byte
            // 6 is section_number in the long header form; sections too short to have it get 0.
            table.sections.push_back({section.size() > 6 ? section[6] : 0, section});
            GenTree tree;
            decoder.DecodeTable(table, decoder.FindTableTemplate(table.tableId, false), tree);
            // Grows over all passes, so its counter is averaged over the iterations; bytes holds a
            // single pass and is multiplied by them instead.
            lines += static_cast<std::int64_t>(tree.GetRoot()->ChildCount());
            benchmark::DoNotOptimize(tree.GetRoot());
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["table_templates"] = static_cast<double>(decoder.Templates().m_tableTemplates.size());
    state.counters["sections"] = static_cast<double>(sections.size());
    state.counters["section_bytes"] = static_cast<double>(bytes);
    state.counters["top_lines_per_pass"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
// The capture the task names, another live capture, and one made of sections of many tables.
BENCHMARK_CAPTURE(BM_DecodeEveryTable, test_072, "test-072.ts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEveryTable, test_012, "test-012.ts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEveryTable, test_030, "test-030.ts")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
