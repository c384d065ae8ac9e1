// The ROUTE road on a generated capture held in memory: every datagram of an ATSC 3.0 service
// carouselling a 1080p H.264 + AAC DASH presentation (8 Mbit/s, three two-second segments) goes
// through the analyzer core, the ROUTE service and stream analyzers, object assembly, the segment
// walk and extraction into samples (handed to a sink that drops them) and ES information. In the
// same run: libavformat's mov demuxer reading every packet of the same segments from memory, and
// the ffmpeg program copying the same segments to null (a process per iteration, files in the page
// cache), both per byte of the media segments.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/route/RouteAnalysis.h"
#include "Quillonview/playback/MediaSink.h"
#include "tools/atsc3gen/builders/Route.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// Removes the presentation's folder when the program ends.
struct FolderRemover {
    fs::path dir;
    ~FolderRemover()
    {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
};

struct Presentation {
    fs::path dir;
    Atsc3Gen::RouteCarousel carousel;
    std::vector<Bytes> joined;         // per Representation: init and media segments
    std::vector<fs::path> joinedFiles;
    std::size_t mediaBytes = 0;        // of the media segments, as carried
    std::size_t datagramBytes = 0;
};

const Presentation& Made()
{
    static const Presentation made = [] {
        Presentation p;
        std::string pattern = (fs::temp_directory_path() / "qv-route-bench-XXXXXX").string();
        p.dir = mkdtemp(pattern.data());
        static FolderRemover remover;
        remover.dir = p.dir;
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=6 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -map 0:v -map 1:a "
            "-c:v libx264 -preset ultrafast -bf 2 -g 50 -keyint_min 50 -sc_threshold 0 -b:v 8M -maxrate 8M -bufsize 4M "
            "-pix_fmt yuv420p -c:a aac -b:a 128k -f dash -seg_duration 2 -use_template 1 -use_timeline 0 "
            "-streaming 0 '" + (p.dir / "manifest.mpd").string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the presentation");
        p.carousel = Atsc3Gen::BuildRouteCarousel(p.dir.string(), Atsc3Gen::RouteCarouselOptions{});
        for (const auto& packet : p.carousel.packets)
            p.datagramBytes += packet.ip.size();
        for (int id = 0; id < 2; ++id) {
            Bytes joined = ReadBytes(p.dir / ("init-stream" + std::to_string(id) + ".m4s"));
            for (int n = 1;; ++n) {
                const fs::path segment = p.dir / ("chunk-stream" + std::to_string(id) + "-0000" + std::to_string(n) + ".m4s");
                if (!fs::exists(segment))
                    break;
                const Bytes bytes = ReadBytes(segment);
                p.mediaBytes += bytes.size();
                joined.insert(joined.end(), bytes.begin(), bytes.end());
            }
            const fs::path file = p.dir / ("joined-" + std::to_string(id) + ".mp4");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(joined.data()),
                                                        static_cast<std::streamsize>(joined.size()));
            p.joinedFiles.push_back(file);
            p.joined.push_back(std::move(joined));
        }
        std::fprintf(stderr, "presentation: %zu media bytes, %zu datagrams of %zu bytes\n", p.mediaBytes,
                     p.carousel.packets.size(), p.datagramBytes);
        return p;
    }();
    return made;
}

class DroppingSink : public DecoderGraph::IMediaSink {
public:
    void Deliver(std::vector<MediaSample> samples, DecoderGraph::MediaStreamDescription) override
    {
        units += samples.size();
    }
    std::size_t units = 0;
};

// One analysis runs through the capture again and again, as a long-running input sees the
// carousel: after the first pass its buffers are warm, as they are on air.
void BM_RouteRoadToSamples(benchmark::State& state)
{
    const Presentation& p = Made();
    Atsc3::RegisterRouteAnalysis();
    Atsc3::Analyzer analyzer(nullptr);
    DroppingSink sink;
    bool attached = false;
    const auto pass = [&] {
        for (const auto& packet : p.carousel.packets) {
            analyzer.HandleDatagram(packet.ip.data(), packet.ip.size(), static_cast<std::int64_t>(packet.timeNs));
            if (attached)
                continue;
            for (const auto& [id, service] : analyzer.GetServices()) {
                Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id);
                if (serviceAnalyzer == nullptr || service.streams.size() < 2)
                    continue;
                for (const auto& [key, stream] : service.streams)
                    serviceAnalyzer->SetSampleSink(key, &sink);
                attached = true;
            }
        }
    };
    pass();
    std::size_t units = 0;
    for (auto _ : state) {
        const std::size_t before = sink.units;
        pass();
        units = sink.units - before;
        if (units == 0) {
            state.SkipWithError("the capture gave no samples");
            break;
        }
    }
    state.counters["units"] = static_cast<double>(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.mediaBytes));
}
BENCHMARK(BM_RouteRoadToSamples)->Unit(benchmark::kMillisecond);

struct MemoryInput {
    const Bytes* bytes = nullptr;
    std::size_t position = 0;
};

int ReadMemory(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const std::size_t left = input->bytes->size() - input->position;
    if (left == 0)
        return AVERROR_EOF;
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, input->bytes->data() + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(input->bytes->size());
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += static_cast<std::int64_t>(input->position); break;
    case SEEK_END: offset += size; break;
    default: return -1;
    }
    if (offset < 0 || offset > size)
        return -1;
    input->position = static_cast<std::size_t>(offset);
    return offset;
}

std::size_t DemuxAll(const Bytes& bytes)
{
    MemoryInput input{&bytes, 0};
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &input, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    std::size_t packets = 0;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mp4"), nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            ++packets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    } else {
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

void BM_LibavformatDemuxSameSegments(benchmark::State& state)
{
    const Presentation& p = Made();
    std::size_t packets = 0;
    for (auto _ : state) {
        packets = 0;
        for (const Bytes& joined : p.joined)
            packets += DemuxAll(joined);
    }
    state.counters["units"] = static_cast<double>(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.mediaBytes));
}
BENCHMARK(BM_LibavformatDemuxSameSegments)->Unit(benchmark::kMillisecond);

// The ffmpeg program as a user runs it: a process per iteration copying both joined streams.
void BM_FfmpegCopySameSegmentsToNull(benchmark::State& state)
{
    const Presentation& p = Made();
    std::string command = "ffmpeg -hide_banner -nostdin -loglevel error";
    for (const fs::path& file : p.joinedFiles)
        command += " -i '" + file.string() + "'";
    command += " -map 0 -map 1 -c copy -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.mediaBytes));
}
BENCHMARK(BM_FfmpegCopySameSegmentsToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
