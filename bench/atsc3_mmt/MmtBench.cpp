// The MMT road on a generated capture held in memory: every datagram of an MMT service carrying a
// 1080p H.264 + AAC presentation (8 Mbit/s, six seconds, an MPU per second) goes through the
// analyzer core, the MMT service and stream analyzers, the MPU rebuild, the segment walk and
// extraction into samples (handed to a sink that drops them) and ES information. In the same run:
// the ffmpeg program copying the same MP4 files to null (a process per iteration, files in the page
// cache). Both count the bytes of the MP4 files.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/playback/MediaSink.h"
#include "tools/atsc3gen/builders/MmtService.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Presentation {
    fs::path dir;
    std::vector<std::string> files;
    std::vector<Atsc3Gen::GeneratedPacket> packets;
    std::size_t fileBytes = 0;
};

const Presentation& Made()
{
    static const Presentation made = [] {
        Presentation p;
        std::string pattern = (fs::temp_directory_path() / "qv-mmt-bench-XXXXXX").string();
        p.dir = mkdtemp(pattern.data());
        const std::string common = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
        const std::string video = (p.dir / "video.mp4").string(), audio = (p.dir / "audio.mp4").string();
        const std::string makeVideo =
            common + "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=6 -c:v libx264 -preset ultrafast -bf 2 "
                     "-g 25 -keyint_min 25 -sc_threshold 0 -b:v 8M -maxrate 8M -bufsize 4M -pix_fmt yuv420p "
                     "-movflags frag_keyframe+empty_moov+default_base_moof '" + video + "'";
        const std::string makeAudio =
            common + "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -ac 2 -c:a aac -b:a 128k "
                     "-movflags empty_moov+default_base_moof -frag_duration 1000000 '" + audio + "'";
        if (std::system(makeVideo.c_str()) != 0 || std::system(makeAudio.c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the presentation");
        p.files = {video, audio};
        for (const auto& f : p.files)
            p.fileBytes += fs::file_size(f);
        p.packets = Atsc3Gen::BuildMmtService(p.files, Atsc3Gen::MmtServiceOptions{});
        std::fprintf(stderr, "presentation: %zu bytes of MP4, %zu datagrams\n", p.fileBytes, p.packets.size());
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

void BM_MmtRoadToSamples(benchmark::State& state)
{
    const Presentation& p = Made();
    Atsc3::RegisterMmtAnalysis();
    std::size_t units = 0;
    for (auto _ : state) {
        Atsc3::Analyzer analyzer(nullptr);
        DroppingSink sink;
        bool attached = false;
        for (const auto& packet : p.packets) {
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
        units = sink.units;
        benchmark::DoNotOptimize(units);
    }
    if (units == 0)
        state.SkipWithError("no samples came out");
    state.counters["units"] = static_cast<double>(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.fileBytes));
}
BENCHMARK(BM_MmtRoadToSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyToNull(benchmark::State& state)
{
    const Presentation& p = Made();
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -i '" + p.files[0] + "' -i '" +
                                p.files[1] + "' -map 0 -map 1 -c copy -f null - 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.fileBytes));
}
// Wall time: the work is done in the child process.
BENCHMARK(BM_FfmpegCopyToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
