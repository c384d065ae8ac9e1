// Cost per byte of the demultiplexer filter's input road: a buffer through the input pin's
// receive, the TS library, PES assembly, timing and routing to two mapped output pins. The pins'
// delivery threads do not run, so the PES are timed and routed but not delivered: what is measured
// is the streaming thread's share, the part that must keep up with the input.
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t>& Stream()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqdsdemux/cbr4m_h264_mp2.ts", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void MapPin(ZqDsDemux* demux, const char16_t* name, const GUID& major, ULONG pid)
{
    const CMediaType type(major, GUID_NULL);
    ComPtr<IPin> pin;
    if (demux->CreateOutputPin(&type, name, pin.ReleaseAndGetAddressOf()) != S_OK)
        return;
    static_cast<EsPin*>(pin.Get())->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM);
}

void BM_DemuxFilterReceive(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = Stream();
    if (bytes.empty()) {
        state.SkipWithError("cbr4m_h264_mp2.ts not found");
        return;
    }
    HRESULT hr = S_OK;
    auto* demux = new ZqDsDemux(nullptr, &hr);
    ComPtr<IBaseFilter> holder(demux);
    if (FAILED(hr) || FAILED(demux->Init())) {
        state.SkipWithError("the filter cannot be created");
        return;
    }
    MapPin(demux, u"Video", MEDIATYPE_Video, 256);
    MapPin(demux, u"Audio", MEDIATYPE_Audio, 257);
    constexpr std::size_t kChunk = 50 * 188;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, bytes.size() - at);
            CAutoLock lock(demux->ReceiveLock());
            demux->ReceiveBuffer(bytes.data() + at, static_cast<std::int32_t>(n));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DemuxFilterReceive)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
