/*
 * Plays an ETI recording through the FIC analyzer and prints what was learned from it. RunDabDump
 * reads frame after frame, moves a simulated clock, lets old FIGs expire and hands the FIG areas
 * of each parsed frame to the analyzer; only after the last frame does it take one snapshot and
 * build the ensemble from it. The mode then picks trees, stored FIG records or JSON.
 * WriteEnsembleJson leaves its object open, so the JSON path must add its counters and the closing
 * brace.
 */
#include "tools/dabdump/DabDump.h"

#include "Quillonview/dab/Analyzer.h"
#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/FigDecoder.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "platform/modkit/EtiFrameReader.h"
#include "platform/os/Utf8.h"

#include <fmt/format.h>

#include <array>

namespace DabDump {

namespace {

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20)
            out += fmt::format("\\u{:04x}", c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// Walks depth first with two spaces per level. The node passed in is not printed itself, only what
// hangs below it, and a child's columns are joined with nothing between them.
void PrintTree(const GenTreeNode* node, int depth, std::ostream& out)
{
    for (const GenTreeNode* child : node->Children()) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        for (const GenTreeColumn& column : child->Item().m_column)
            line += Platform::Utf16ToUtf8(column.m_text);
        out << line << "\n";
        PrintTree(child, depth + 1, out);
    }
}

// Form 1 with level 3 and option 0 gives "EEP 3-A"; any other option gives B, and any other form
// is written as UEP with the level alone.
std::string Protection(const Dab::SubChannel& sub)
{
    if (sub.form == 1)
        return fmt::format("EEP {}-{}", sub.protectionLevel, sub.option == 0 ? 'A' : 'B');
    return fmt::format("UEP {}", sub.protectionLevel);
}

}  // namespace

void WriteEnsembleJson(const Dab::Ensemble& ensemble, std::ostream& out)
{
    out << "{\n";
    out << "  \"eid\": " << (ensemble.eid ? std::to_string(*ensemble.eid) : "null") << ",\n";
    out << "  \"label\": " << (ensemble.label.IsAvailable() ? Json(ensemble.label.text) : "null") << ",\n";
    out << "  \"country\": " << (ensemble.country.IsAvailable() ? Json(ensemble.country.text) : "null") << ",\n";
    out << "  \"date_time\": " << (ensemble.dateTime.IsAvailable() ? Json(ensemble.dateTime.text) : "null") << ",\n";
    out << "  \"services\": [";
    bool firstService = true;
    for (const Dab::Service& service : ensemble.services) {
        // The comma goes before an element, not after it, which keeps the last one free of the
        // trailing comma that JSON forbids.
        out << (firstService ? "\n" : ",\n");
        firstService = false;
        out << "    {\"sid\": " << service.sid << ", \"kind\": " << service.kind << ", \"label\": " << Json(service.label.text)
            << ", \"name\": " << Json(service.DisplayName()) << ", \"components\": [";
        bool firstComponent = true;
        for (const Dab::Component* c : service.components) {
            out << (firstComponent ? "" : ", ");
            firstComponent = false;
            const auto* audio = std::get_if<Dab::AudioTransport>(&c->transport);
            out << "{\"tmid\": " << (c->tmId ? std::to_string(*c->tmId) : "null")
                << ", \"subchid\": " << (c->subChId ? std::to_string(*c->subChId) : "null")
                << ", \"ascty\": " << (audio && c->tmId && *c->tmId == 0 ? std::to_string(audio->ascTy) : "null")
                << ", \"primary\": " << (c->primary ? "true" : "false") << "}";
        }
        out << "]}";
    }
    out << "\n  ],\n  \"subchannels\": [";
    bool firstSub = true;
    for (const Dab::SubChannel& sub : ensemble.subChannels) {
        // Skipped before the separator is written, so an undefined entry leaves no stray comma.
        if (!sub.IsDefined())
            continue;
        out << (firstSub ? "\n" : ",\n");
        firstSub = false;
        out << "    {\"subchid\": " << sub.subChId << ", \"start\": " << sub.startAddress << ", \"size\": " << sub.size
            << ", \"protection\": " << Json(Protection(sub)) << ", \"bitrate\": " << sub.bitRate << "}";
    }
    out << "\n  ],\n";
}

bool RunDabDump(const std::string& path, DumpMode mode, std::ostream& out, Counts* countsOut)
{
    Dab::FicDefinition& definition = Dab::FicDefinition::Instance();
    definition.Load();
    ModKit::EtiFileReader reader;
    if (!reader.Open(path))
        return false;
    std::int64_t now = 0;
    // The analyzer reads now through this reference, so changing the variable moves its clock. The
    // variable is declared first and so outlives the analyzer.
    Dab::Analyzer analyzer(definition, [&now] { return now; });
    ModKit::EtiFicSplitter splitter;
    Counts counts;
    std::array<std::uint8_t, ModKit::kEtiFrameSize> frame{};
    ModKit::EtiFrame parsed;
    while (reader.ReadFrame(frame)) {
        ++counts.frames;
        // Frame 250 stands at 60,000,000 ticks, which is 6 seconds. The clock and the purge come
        // before the parse check, so time also passes for a bad frame and old FIGs can expire
        // during a damaged stretch.
        now = static_cast<std::int64_t>(counts.frames) * 240'000;  // 24 ms in 100-ns ticks
        analyzer.PurgeFigDatabase();
        if (ModKit::ParseEtiFrame(frame.data(), parsed) != ModKit::EtiFrameError::None) {
            ++counts.badFrames;
            continue;
        }
        splitter.Split(frame.data(), parsed, [&](const std::uint8_t* area, std::size_t length) {
            analyzer.ProcessFicBlock(area, length);
        });
    }
    counts.goodFibs = splitter.goodFibs;
    counts.badFibs = splitter.badFibs;
    if (countsOut)
        *countsOut = counts;

    Dab::FicSnapshot snapshot = analyzer.Snapshot();
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);

    if (mode == DumpMode::Trees) {
        out << Dab::TreeText(Dab::BuildEnsembleTree(ensemble));
        out << Dab::TreeText(Dab::BuildFicTree(snapshot, ensemble));
        return true;
    }
    if (mode == DumpMode::Fic) {
        Dab::FigDatabase& db = snapshot.database;
        for (auto& [fig, records] : db.Records()) {
            out << fmt::format("FIG {}/{} {}\n", fig.first, fig.second, definition.GetFigTitle(fig.first, fig.second));
            for (auto& [key, record] : records) {
                GenTree tree;
                GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{ValueCell::Normal(fmt::format("Key {}", key)), {}, {}, 6, 0, true});
                Dab::PresentFig(db, record, root, &ensemble);
                PrintTree(root, 1, out);
            }
        }
        out << fmt::format("Invalid FIGs: {}\n", snapshot.invalidCount);
        return true;
    }

    WriteEnsembleJson(ensemble, out);
    out << "  \"frames\": " << counts.frames << ",\n";
    out << "  \"bad_frames\": " << counts.badFrames << ",\n";
    out << "  \"bad_fibs\": " << counts.badFibs << ",\n";
    out << "  \"invalid_figs\": " << snapshot.invalidCount << "\n";
    out << "}\n";
    return true;
}

}  // namespace DabDump
