// The HANC of one 1080p60 frame with 16 embedded channels (four groups, 800 samples each, 3,200
// audio packets): indexing its packets and de-embedding the four groups must take a small part of
// a frame period (16.7 ms) of one core; building it likewise. The same for the matrix parser and
// builder (within a tenth of the frame period), and the ADF searches of the matrix parser over
// VANC lines with few packets: the vector forms must beat the scalar one. The USB devices' word
// stream of that frame in frame mode 3 (its packets line by line and the 10-bit picture) must be
// parsed into a frame slot in well under a frame period too.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxAncBuilder.h"
#include "Zqapi/sdi/MxAncParser.h"
#include "Zqapi/sdi/MxFrameData.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannelUsb.h"

using namespace Zqapi;

namespace {

// The words that name the four groups. Fill() and the de-embedding loop both index this table by
// g, so each group is asked for under the word it was added with.
constexpr std::int32_t kGroupWords[4] = {0x2FF, 0x1FD, 0x1FB, 0x2F9};

// One built frame with what it was made from. The caches take a pointer to props, so the HancFrame
// has to outlive any cache created on it.
struct HancFrame {
    MxFramePropsSdi props{ZqVideoStandard{60, 0}};
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> pcm;
};

// A group's PCM is 800 samples of 16 bytes, or 12,800 bytes, with all four channels chosen by the
// mask 0xF. Group 2, for example, starts at byte 25,600, and pcm must hold all 51,200 bytes.
void Fill(IAncCache& cache, const std::vector<std::uint8_t>& pcm)
{
    for (int g = 0; g < 4; ++g)
        cache.AddAudio(kGroupWords[g], 0xF, pcm.data() + g * 800 * 16, 800, 2);
}

const HancFrame& Frame()
{
    // The static local is built on the first call and shared from then on, so its cost falls into
    // the set-up of whichever benchmark asks first and stays out of the timed loops.
    static const HancFrame frame = [] {
        HancFrame f;
        f.pcm.resize(4 * 800 * 16);
        // A repeatable pattern instead of silence: i = 1 gives 7919 >> 3 = 989, of which the low
        // byte, 221, is kept.
        for (std::size_t i = 0; i < f.pcm.size(); ++i)
            f.pcm[i] = std::uint8_t(i * 7919 >> 3);
        AncCachePcie cache(&f.props);
        // The frame is set before its audio is added, and the build comes last, as it takes the
        // audio from the cache.
        cache.SetFrame(0);
        Fill(cache, f.pcm);
        const auto builder = AncBuilder::Create(f.props, 2);
        builder->SetDataFormat(0x80);
        builder->Build(cache, false, 0, ZqVideoStandard{}, 0);
        const std::uint8_t* data = nullptr;
        std::int64_t size = 0;
        builder->GetBuffer(data, size, 1);
        // GetBuffer gives the size in bytes, hence the halving for 16-bit words. The data is
        // copied out because the builder goes away at the end of this lambda.
        f.words.resize(std::size_t(size / 2));
        std::memcpy(f.words.data(), data, std::size_t(size));
        return f;
    }();
    return frame;
}

void BM_HancParseAndDeembed16Channels1080p60(benchmark::State& state)
{
    const HancFrame& f = Frame();
    AncCachePcie cache(&f.props);
    const auto parser = AncParser::Create(f.props);
    std::vector<std::uint8_t> out(800 * 16);
    std::int64_t frame = 0;
    for (auto _ : state) {
        cache.SetFrame(frame++);
        parser->Parse(f.words.data(), std::int32_t(f.words.size()), 128, 2, cache.Toc(), 1, 0);
        for (int g = 0; g < 4; ++g) {
            // Both variables are set anew for each group, so every call starts with the full
            // buffer size and all four channels, whatever the call before may have left in them.
            // The buffer holds one group, and the next one overwrites it.
            std::int32_t bytes = std::int32_t(out.size()), mask = 0xF;
            cache.GetAudio(parser.get(), out.data(), bytes, 2, mask, kGroupWords[g]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Shows that the parse did find packets, so that a short time cannot come from an empty index.
    state.counters["packets"] = double(cache.Toc().NumRecords());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.words.size()) * 2);
}
BENCHMARK(BM_HancParseAndDeembed16Channels1080p60)->Unit(benchmark::kMicrosecond);

void BM_HancBuild16Channels1080p60(benchmark::State& state)
{
    const HancFrame& f = Frame();
    AncCachePcie cache(&f.props);
    const auto builder = AncBuilder::Create(f.props, 2);
    builder->SetDataFormat(0x80);
    std::int64_t frame = 0;
    for (auto _ : state) {
        cache.SetFrame(frame++);
        // Adding the audio is inside the loop, so the result covers filling the cache as well as
        // building the packets.
        Fill(cache, f.pcm);
        builder->Build(cache, false, 0, ZqVideoStandard{}, 0);
        benchmark::DoNotOptimize(builder->SymbolsWritten());
    }
}
BENCHMARK(BM_HancBuild16Channels1080p60)->Unit(benchmark::kMicrosecond);

// ---- Matrix parser and builder ----

struct MxHanc {
    // Declared ahead of frame, which keeps a pointer to it, so that it is destroyed after frame.
    // That pointer and the owned buf also mean that an MxHanc must stay where it was constructed
    // and not be copied.
    MxRowConfig row;
    MxFrameData frame;
    // Owned by this struct and given up through Release(), not delete. The destructor's body runs
    // before the members go, so buf is released while memory still exists.
    MxDataBufAnc* buf = new MxDataBufAnc();
    std::vector<std::uint8_t> memory;
    MxHanc()
    {
        row.m_AudioEnable = true;
        frame.m_RowConfig = &row;
        // The order matters: the video standard supplies the HANC properties, InitHanc uses them
        // to set the required size, and only then can the memory be sized and attached. After
        // that, memory must not be resized, since buf works on its storage.
        frame.m_VidStd.Init(ZqVideoStandard{60, 0}, -1);
        frame.AllocateAudio(1, 2048);
        buf->InitHanc(frame.m_VidStd.GetHancProps(MX_PXFMT_YUV422P2_16), 0);
        memory.resize(std::size_t(buf->m_RequiredSize));
        buf->AttachMemory(memory.data(), std::int64_t(memory.size()));
    }
    ~MxHanc() { buf->Release(); }
    void FillAudio()
    {
        MxAudioServiceInfo service;
        service.m_Enabled = true;
        for (std::int32_t ch = 0; ch < 16; ++ch) {
            ZqMxAudioChannel& c = frame.m_AudioChannels[std::size_t(ch)];
            // Each sample sits above eight zero bits. For i = 1 on channel 2 it is 7921 << 8, or
            // 0x1EF100. The largest value before the shift, 6,327,296, is below 2^24, so the shift
            // loses no bits.
            for (std::int32_t i = 0; i < 800; ++i)
                c.m_Buffer[i] = std::uint32_t(i * 7919 + ch) << 8;
            c.m_SampleCount = 800;
            c.m_Status.m_StatusBytes.fill(0);
            c.m_Status.m_StatusBytes[0] = 0x81;
            c.m_Status.m_Valid = true;
            service.m_Channels.push_back(ch);
        }
        // Replaces the list, so that repeated calls leave one service of 16 channels and do not
        // pile up more.
        frame.m_AudioServices.assign(1, service);
    }
};

void BM_MxHancBuildAndEmbed16Channels1080p60(benchmark::State& state)
{
    MxHanc h;
    const auto builder = MxAncBuilder::Create(h.frame.m_VidStd.m_FrameProps);
    MxAncBuildContext context;
    MxAncBuildContext::BindToFrame(context, h.frame, *h.buf);
    std::int64_t n = 0;
    for (auto _ : state) {
        // Writing the 12,800 samples is part of the timed work. The sequence number is set before
        // the context is bound to the frame again, and the build follows the binding.
        h.FillAudio();
        h.frame.m_SeqNum = n++;
        MxAncBuildContext::BindToFrame(context, h.frame, *h.buf);
        builder->Build(context);
        benchmark::DoNotOptimize(h.memory.data());
    }
}
BENCHMARK(BM_MxHancBuildAndEmbed16Channels1080p60)->Unit(benchmark::kMicrosecond);

void BM_MxHancParseAndDeembed16Channels1080p60(benchmark::State& state)
{
    MxHanc h;
    h.FillAudio();
    const auto builder = MxAncBuilder::Create(h.frame.m_VidStd.m_FrameProps);
    MxAncBuildContext build;
    MxAncBuildContext::BindToFrame(build, h.frame, *h.buf);
    // The buffer is built once here, and the loop parses those same packets again and again; the
    // building is not timed.
    builder->Build(build);
    const auto parser = MxAncParser::Create(h.frame.m_VidStd.m_FrameProps);
    MxAncParseContext context;
    for (auto _ : state) {
        h.frame.ResetForFrame();
        MxAncParseContext::BindToFrame(context, h.frame, *h.buf);
        parser->Parse(context);
        benchmark::DoNotOptimize(h.frame.m_AudioChannels[15].m_SampleCount);
    }
    // Channel 15 is the last of the 16, so a value of 800 here, the count FillAudio() put in,
    // shows that the audio came through to the final group.
    state.counters["samples"] = double(h.frame.m_AudioChannels[15].m_SampleCount);
}
BENCHMARK(BM_MxHancParseAndDeembed16Channels1080p60)->Unit(benchmark::kMicrosecond);

// VANC lines of 1920 fill words a stream, one packet on every fourth line.
void FindAdfOver(benchmark::State& state, MxFindAdfFn find)
{
    std::vector<std::uint16_t> words(std::size_t(1920) * 40, 0x040);
    for (std::size_t line = 0; line < 40; line += 4) {
        std::uint16_t* p = words.data() + line * 1920 + 600;
        p[0] = 0;
        p[1] = p[2] = 0x3FF;
        p[3] = 0x161;
        p[4] = 0x101;
        p[5] = 0x200;
        p[6] = 0x0CC;
    }
    std::int64_t found = 0;
    for (auto _ : state) {
        std::uint16_t* cursor = words.data();
        std::uint16_t* const end = words.data() + words.size();
        // Each pass finds the ten packets and then makes one last search that runs to the end
        // without a match. Stepping seven words, the length of these packets without data, keeps
        // the same packet from being found twice.
        while (find(&cursor, end)) {
            ++found;
            cursor += 7;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(words.size()) * 2);
}
void BM_MxFindAdfScalar(benchmark::State& state) { FindAdfOver(state, MxAncFindAdfScalar); }
void BM_MxFindAdfSse2(benchmark::State& state) { FindAdfOver(state, MxAncFindAdfSse2); }
void BM_MxFindAdfAvx2(benchmark::State& state)
{
    CpuFeatures features;
    // AVX2 instructions stop the process on a processor that lacks them, so the benchmark is
    // skipped there. SSE2 belongs to the x86-64 baseline and needs no test.
    if (!DetectCpuFeatures(features).m_HasAvx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    FindAdfOver(state, MxAncFindAdfAvx2);
}
BENCHMARK(BM_MxFindAdfScalar);
BENCHMARK(BM_MxFindAdfSse2);
BENCHMARK(BM_MxFindAdfAvx2);

}  // namespace

namespace {

// The frame above as a USB device streams it in frame mode 3: per line the packets of each stream
// back to back (interleaved C first, each run ending with 0x3FE), the line header, the VANC runs
// of blanking lines, the picture of picture lines as 10-bit symbols.
std::vector<std::uint32_t> UsbStream()
{
    const HancFrame& f = Frame();
    const MxFramePropsSdi& p = f.props;
    std::vector<std::uint32_t> out;
    std::uint64_t acc = 0;
    int bits = 0;
    // Packs 10-bit symbols from the low end of each 32-bit word. The fourth symbol brings bits to
    // 40: one word goes out with that symbol's low two bits on top, and eight bits stay for the
    // next. At most 41 bits are ever waiting, so a single test is enough.
    const auto sym = [&](std::uint32_t v) {
        acc |= std::uint64_t(v & 0x3FF) << bits;
        bits += 10;
        if (bits >= 32) {
            out.push_back(std::uint32_t(acc));
            acc >>= 32;
            bits -= 32;
        }
    };
    // Fills up a partly used word with zero bits, so that the next part starts on a 32-bit
    // boundary. If no bits are waiting, no word is added.
    const auto pad = [&] {
        if (bits > 0)
            out.push_back(std::uint32_t(acc));
        acc = 0;
        bits = 0;
    };
    const std::int32_t blank = p.GetNumHancSyms(true), eav = p.m_NumEavSyms, h = p.m_NumHancSyms;
    out.push_back(0xF0000000u);
    out.push_back(3u << 8);
    for (std::int32_t line = 1; line <= p.GetNumLines(); ++line) {
        // Lines count from 1 but the words from 0. blank is the distance between lines in the
        // built buffer, and eav skips the symbols ahead of the packets.
        const std::uint16_t* w = f.words.data() + std::size_t(line - 1) * blank + eav;
        std::vector<std::uint16_t> runs[2];
        for (int s = 0; s < 2; ++s) {
            for (std::int32_t i = 0; i + 7 <= h / 2;) {
                // The two streams alternate in the buffer: symbol 3 of stream 1, for example, is
                // w[7]. Each stream therefore has h / 2 symbols.
                const auto at = [&](std::int32_t k) { return w[2 * k + s]; };
                // The mask ignores the lowest two bits of the three start words. As packets follow
                // one another without gaps, the first position without a start ends the run.
                if ((at(i) & 0x3FC) != 0 || (at(i + 1) & 0x3FC) != 0x3FC || (at(i + 2) & 0x3FC) != 0x3FC)
                    break;
                // Word 5 holds the data count in its low eight bits; the other seven words are the
                // three start words, two identifiers, the count itself and the checksum. A count
                // of 24 gives 31 words.
                const std::int32_t n = (at(i + 5) & 0xFF) + 7;
                if (i + n > h / 2)
                    break;
                for (std::int32_t k = 0; k < n; ++k)
                    runs[s].push_back(at(i + k));
                i += n;
            }
            runs[s].push_back(0x3FE);
        }
        // Symbols alternate while both runs last, then the rest of the longer one follows alone:
        // runs of three and one give a0 b0 a1 a2.
        for (std::size_t j = 0; j < std::max(runs[0].size(), runs[1].size()); ++j) {
            if (j < runs[0].size())
                sym(runs[0][j]);
            if (j < runs[1].size())
                sym(runs[1][j]);
        }
        const bool video = p.IsVideoLine(line);
        sym(video ? 0u : 0x80u);
        pad();
        if (!video) {
            // Each of the two streams has an empty VANC run, just its end symbol, and such a line
            // carries no picture.
            sym(0x3FE);
            sym(0x3FE);
            pad();
            continue;
        }
        for (std::int32_t i = 0; i < p.m_NumVideoSyms; ++i)
            sym(std::uint32_t((i & 1) != 0 ? 0x040 + (line + i) % 876 : 0x200));
        pad();
    }
    out.push_back(0x000FFFFFu);
    return out;
}

void BM_UsbStreamMode3Parse1080p60(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the stream is then built only once.
    static const std::vector<std::uint32_t> stream = UsbStream();
    const HancFrame& f = Frame();
    HdChannelUsb channel(false, f.props);
    const std::uint32_t end = 0x000FFFFFu;
    // The word that ends a stream goes in first, so the first frame follows an end word just as
    // the later ones do.
    channel.FeedStream(reinterpret_cast<const std::uint8_t*>(&end), 4);
    std::int64_t frames = 0;
    for (auto _ : state) {
        const bool ok = channel.FeedStream(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                           std::int32_t(stream.size() * 4));
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("stream error");
        ++frames;
    }
    std::int64_t counted = 0;
    channel.GetCurFrame(counted);
    // Each stream fed must have completed exactly one frame, and the end word sent before the loop
    // must not count as one. Otherwise an error replaces the throughput.
    if (counted != frames)
        state.SkipWithError("frames not completed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size() * 4));
}
BENCHMARK(BM_UsbStreamMode3Parse1080p60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
