// Reading elements with very many attributes: one element of N attributes (N from 2,000 to
// 100,000), read by the SLT, S-TSID and USBD readers, the DASH reader and the generic element tree.
// The figure to watch is the time per attribute ("per_attribute"): it stays flat as N grows when
// each start tag is scanned once and every lookup reads the scanned list. Beside it, the counted
// work: start tags scanned per read ("scans") and names compared per attribute ("compared").

#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/atsc3/Slt.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/foundation/MarkupDocument.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// ` x0="0" x1="1" ...`: attributes no reader knows.
std::u16string Unknown(std::int64_t count)
{
    std::string text;
    for (std::int64_t i = 0; i < count; ++i)
        text += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return std::u16string(text.begin(), text.end());
}

std::u16string SltText(std::int64_t n)
{
    return u"<SLT bsid=\"1\"><Service" + Unknown(n) +
           u" serviceId=\"5\" majorChannelNo=\"5\" minorChannelNo=\"1\" serviceCategory=\"1\" shortServiceName=\"A\">"
           u"<BroadcastSvcSignaling slsProtocol=\"1\" slsDestinationIpAddress=\"239.255.1.1\""
           u" slsDestinationUdpPort=\"5000\"/></Service></SLT>";
}

std::u16string StsidText(std::int64_t n)
{
    return u"<S-TSID serviceId=\"5\"><RS dPort=\"5000\"><LS" + Unknown(n) +
           u" tsi=\"1\" bw=\"100\"><SrcFlow rt=\"true\"/></LS></RS></S-TSID>";
}

std::u16string UsbdText(std::int64_t n)
{
    return u"<bundleDescriptionROUTE><userServiceDescription" + Unknown(n) +
           u" serviceId=\"5\" fullMPDUri=\"m.mpd\"><name lang=\"en\">A</name></userServiceDescription>"
           u"</bundleDescriptionROUTE>";
}

std::u16string MpdText(std::int64_t n)
{
    return u"<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period><AdaptationSet><Representation" + Unknown(n) +
           u" id=\"v\" bandwidth=\"1\"/></AdaptationSet></Period></MPD>";
}

template <class Read>
void PerAttribute(benchmark::State& state, std::u16string (*make)(std::int64_t), Read read)
{
    const std::int64_t n = state.range(0);
    const std::u16string text = make(n);
    const MarkupAttributeWork before = ThisThreadMarkupAttributeWork();
    for (auto _ : state)
        read(text);
    const MarkupAttributeWork after = ThisThreadMarkupAttributeWork();
    state.counters["per_attribute"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The counted work, free of the machine's load: start tags scanned per read, and names
    // compared per attribute.
    const double reads = static_cast<double>(state.iterations());
    state.counters["scans"] = static_cast<double>(after.tagScans - before.tagScans) / reads;
    state.counters["compared"] = static_cast<double>(after.namesCompared - before.namesCompared) / reads / static_cast<double>(n);
}

void BM_Slt(benchmark::State& state)
{
    PerAttribute(state, SltText, [](const std::u16string& text) { benchmark::DoNotOptimize(Atsc3::ParseSlt(text)); });
}

void BM_SltTree(benchmark::State& state)
{
    PerAttribute(state, SltText, [](const std::u16string& text) {
        Xml::XmlObject tree;
        Atsc3::LoadSignalingXml(text, tree);
        benchmark::DoNotOptimize(tree);
    });
}

void BM_Stsid(benchmark::State& state)
{
    PerAttribute(state, StsidText, [](const std::u16string& text) { benchmark::DoNotOptimize(Atsc3::ParseStsid(text)); });
}

void BM_Usbd(benchmark::State& state)
{
    PerAttribute(state, UsbdText, [](const std::u16string& text) { benchmark::DoNotOptimize(Atsc3::ParseUsbd(text)); });
}

void BM_Mpd(benchmark::State& state)
{
    PerAttribute(state, MpdText, [](const std::u16string& text) {
        benchmark::DoNotOptimize(Ott::Dash::ParseMpdDocument(text));
    });
}

#define QV_ATTRIBUTE_RANGE ->Arg(2000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Slt) QV_ATTRIBUTE_RANGE;
BENCHMARK(BM_SltTree) QV_ATTRIBUTE_RANGE;
BENCHMARK(BM_Stsid) QV_ATTRIBUTE_RANGE;
BENCHMARK(BM_Usbd) QV_ATTRIBUTE_RANGE;
BENCHMARK(BM_Mpd) QV_ATTRIBUTE_RANGE;

}  // namespace

BENCHMARK_MAIN();
