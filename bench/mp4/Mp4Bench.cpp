// Walk plus extraction of a 1080p H.264 DASH segment held in memory (init segment joined with a
// two-second media segment, as the downloader hands it over), in bytes per second of the joined
// buffer, and in the same run libavformat's mov demuxer reading every packet of the same bytes
// from memory. The segment is made once at start with this machine's ffmpeg (libx264, 8 Mbit/s).

#include "Quillonview/mp4/EsExtractor.h"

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

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// init.m4s followed by the first media segment.
const Bytes& Segment()
{
    // Built on the first call and shared by both benchmarks, so neither pays for ffmpeg inside its
    // timed loop. If the lambda throws, the static stays unset and the next call tries again.
    static const Bytes bytes = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-mp4-bench-XXXXXX").string();
        const std::filesystem::path dir = mkdtemp(pattern.data());
        // At 25 frames per second a keyframe every 50 frames falls on the 2-second segment
        // boundary, so the first of the two segments holds 50 frames. The single quotes keep the
        // shell from expanding $Number$, which the muxer fills in itself.
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 "
            "-c:v libx264 -preset ultrafast -bf 2 -g 50 -keyint_min 50 -sc_threshold 0 -b:v 8M -maxrate 8M -bufsize 4M "
            "-pix_fmt yuv420p -f dash -seg_duration 2 -use_template 1 -use_timeline 0 -init_seg_name init.m4s "
            "-media_seg_name 'seg-$Number$.m4s' '" + (dir / "stream.mpd").string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("ffmpeg could not make the 1080p segment");
        }
        Bytes joined = ReadFile(dir / "init.m4s");
        const Bytes media = ReadFile(dir / "seg-1.m4s");
        // The init segment must come first: its moov box describes the track that the fragments
        // refer to.
        joined.insert(joined.end(), media.begin(), media.end());
        std::filesystem::remove_all(dir);
        std::fprintf(stderr, "1080p segment: %zu bytes\n", joined.size());
        return joined;
    }();
    return bytes;
}

void BM_Mp4WalkAndExtractAvc(benchmark::State& state)
{
    const Bytes& bytes = Segment();
    const AvcEsExtractor extractor;
    std::size_t units = 0;
    for (auto _ : state) {
        const auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        const std::vector<MediaSample> samples = extractor.Extract(segment);
        units = samples.size();
        benchmark::DoNotOptimize(samples.data());
        // A pass that parses nothing ends the run with an error instead of reporting a meaningless
        // speed.
        if (!ok || units == 0) {
            state.SkipWithError("the segment gave no units");
            break;
        }
    }
    state.counters["units"] = static_cast<double>(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Mp4WalkAndExtractAvc)->Unit(benchmark::kMicrosecond);

// What the two callbacks share through the opaque pointer: borrowed bytes and a read position that
// stays between 0 and their size.
struct MemoryInput {
    const Bytes* bytes = nullptr;
    std::size_t position = 0;
};

// Copies at most size bytes and advances. With 100000 bytes and requests of 65536, the calls
// return 65536, then 34464, then AVERROR_EOF, which is how libavformat learns of the end.
int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const std::size_t left = input->bytes->size() - input->position;
    if (left == 0) {
        return AVERROR_EOF;
    }
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, input->bytes->data() + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(input->bytes->size());
    // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off first. AVSEEK_SIZE
    // only asks for the length and leaves the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += static_cast<std::int64_t>(input->position); break;
    case SEEK_END: offset += size; break;
    default: return -1;
    }
    // An offset equal to the size is accepted; the next read then reports the end.
    if (offset < 0 || offset > size) {
        return -1;
    }
    input->position = static_cast<std::size_t>(offset);
    return offset;
}

// Opens the bytes with the mov demuxer and reads every packet, as a player's demuxer would.
std::size_t DemuxAll(const Bytes& bytes)
{
    MemoryInput input{&bytes, 0};
    const int bufferSize = 1 << 16;
    // libavformat may replace this buffer, so it must come from av_malloc and is later freed
    // through io->buffer, not through this pointer.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &input, ReadPacket, nullptr, Seek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    std::size_t packets = 0;
    // On failure this call frees the context and nulls the pointer, so the else branch passes
    // null, which avformat_free_context accepts.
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
    // A caller-supplied pb is not closed with the format, so the buffer and then the I/O context
    // are released here, once the format is gone.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

void BM_LibavformatMovDemux(benchmark::State& state)
{
    const Bytes& bytes = Segment();
    av_log_set_level(AV_LOG_ERROR);
    std::size_t packets = 0;
    for (auto _ : state) {
        packets = DemuxAll(bytes);
        if (packets == 0) {
            state.SkipWithError("libavformat read no packet");
            break;
        }
    }
    state.counters["units"] = static_cast<double>(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LibavformatMovDemux)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
