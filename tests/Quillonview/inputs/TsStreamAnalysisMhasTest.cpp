/*
 * Plays one transport stream fixture through the TS engine twice, with and without the light
 * templates, and compares the label and type pairs filed for PID 0x100 with a text listing. Each
 * pass builds its own engine, ring and window, so nothing filed in the first can show up in the
 * second. The engine is called directly and the processing thread is not started.
 */
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace TsStreamAnalysisMhasTestLocal {

namespace {

using namespace InputsTest;

// The processing thread's TS engine, given the light templates, files the MHAS packets of an
// MPEG-H PID by label and type as the stream's generator listed them; without them it files none.
TEST(TsStreamAnalysis, MpegHPidsGetTheirRawMhasPacketsWhenGivenTheTemplates)
{
    const std::vector<uint8_t> bytes = ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/scene.ts");
    ASSERT_FALSE(bytes.empty());
    std::ifstream listing(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/scene.packets.txt");
    std::set<std::pair<std::uint64_t, std::uint64_t>> generated;
    for (std::uint64_t label = 0, type = 0, size = 0; listing >> label >> type >> size;)
        generated.insert({label, type});
    // A listing that cannot be opened ends the loop at once and leaves the set empty.
    ASSERT_FALSE(generated.empty());

    TableDecoder::Mp2TableDecoder full;
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
    full.LoadTemplates(sources);
    TableDecoder::DeriveLightDecoder(full, light);

    for (const bool withTemplates : {true, false}) {
        SCOPED_TRACE(withTemplates ? "with the templates" : "without them");
        FakeWindow window;
        RawByteBuffer ring(1 << 20);
        auto owned = std::make_unique<TsStreamAnalysis>();
        // Moving the pointer into proc leaves the object where it is, so this reference stays good
        // as long as proc lives.
        TsStreamAnalysis& analysis = *owned;
        if (withTemplates)
            analysis.UseMhasTemplates(light);
        ProcThread proc(&window, ring, std::move(owned));
        analysis.OnStart(proc);
        for (size_t at = 0; at < bytes.size();) {
            // 3000 bytes, fully consumed, would go in as 1316, 1316 and 368.
            const size_t step = std::min<size_t>(7 * 188, bytes.size() - at);
            const uint32_t consumed = analysis.ProcessBuffer(bytes.data() + at, static_cast<uint32_t>(step));
            analysis.GetAnalyser().UpdatePids();
            if (consumed == 0)
                break;
            at += consumed;
        }
        // Null both for a PID without detail and for detail of another type.
        const auto* raw = dynamic_cast<const RawMhasEsInfo*>(analysis.GetAnalyser().GetPidDatabase()[0x100].esDetail.get());
        if (!withTemplates) {
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        ASSERT_NE(raw, nullptr);
        std::set<std::pair<std::uint64_t, std::uint64_t>> filed;
        // Repeated pairs collapse in the set, so order, sizes and repeat counts are not compared.
        for (const auto& [key, entry] : raw->packets)
            filed.insert({entry.label, entry.type});
        EXPECT_EQ(filed, generated);
    }
}

}  // namespace

}  // namespace TsStreamAnalysisMhasTestLocal
