// DAB through the software demodulator, fed with the shared ETI-NI recording: the ensemble it
// collects against what the DAB peer prints, the FIBs against the recording's FIC, the AAC-LC
// service's ADTS decoded against the peer's audio, and the DAB+ Reed-Solomon correction.

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/SoftDemodulation.h"
#include "platform/modkit/EtiFrameReader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

namespace DabDemodTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

const char* const kEti = "dab/t3_ensemble_mode1_3svc_250frames.eti";

ZqDemodPars DabPars()
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DAB);
    return p;
}

// A DAB+ sub-channel as stream type 4: bit rate, protection, EEP form, option A, start, AAC.
ZqStreamSelPars SubChannel(std::int64_t id, std::int32_t kbps, std::int32_t start, std::int32_t content = 1)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = 4;
    const std::int32_t v[6] = {kbps, 2, 1, 0, start, content};
    std::memcpy(s.m_Values, v, sizeof(v));
    return s;
}

struct Reception {
    Feeder feeder;
    Collector out;
    SoftDemodulation sd;
    explicit Reception(std::vector<std::uint8_t> eti)
        : feeder(std::move(eti)), sd(-1, &Feeder::Read, &feeder, &Collector::OnData, &out, nullptr, nullptr, nullptr,
                                     nullptr)
    {
    }
    bool Play()
    {
        feeder.armed = true;
        return WaitFor([&] { return sd.GetIqSampleCount() * 4 >= feeder.total; });
    }
};

std::string StripColours(const std::string& s)
{
    return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m|\x1b\\][^\x07]*\x07"), "");
}

// An AudioSpecificConfig from an ADTS header, with the 960-sample frames of DAB+.
std::vector<std::uint8_t> AscFromAdts(const std::uint8_t* h)
{
    const int objectType = (h[2] >> 6) + 1;
    const int sfi = (h[2] >> 2) & 0x0F;
    const int channels = ((h[2] & 1) << 2) | (h[3] >> 6);
    const std::uint16_t asc = static_cast<std::uint16_t>(objectType << 11 | sfi << 7 | channels << 3 | 1 << 2);
    return {static_cast<std::uint8_t>(asc >> 8), static_cast<std::uint8_t>(asc)};
}

// Decodes ADTS frames with FFmpeg's AAC decoder into interleaved float PCM, one vector per frame.
// ADTS cannot say that DAB+ frames hold 960 samples: the decoder is told so by the configuration.
std::vector<std::vector<float>> DecodeAdts(const std::vector<std::vector<std::uint8_t>>& frames, int* rate = nullptr)
{
    std::vector<std::vector<float>> pcm;
    if (frames.empty())
        return pcm;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const auto asc = AscFromAdts(frames[0].data());
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, asc.data(), asc.size());
    ctx->extradata_size = static_cast<int>(asc.size());
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return pcm;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    for (const auto& f : frames) {
        if (f.size() <= 7)
            continue;
        av_new_packet(pkt, static_cast<int>(f.size() - 7));
        std::memcpy(pkt->data, f.data() + 7, f.size() - 7);
        if (avcodec_send_packet(ctx, pkt) == 0) {
            while (avcodec_receive_frame(ctx, fr) == 0) {
                std::vector<float> v;
                const int ch = fr->ch_layout.nb_channels;
                for (int i = 0; i < fr->nb_samples; ++i)
                    for (int c = 0; c < ch; ++c)
                        v.push_back(reinterpret_cast<const float*>(fr->extended_data[c])[i]);
                pcm.push_back(std::move(v));
                if (rate)
                    *rate = fr->sample_rate;
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return pcm;
}

TEST(DabDemod, EnsembleFibsAndAudioAgreeWithTheRecordingAndThePeer)
{
    const std::string eti = Shared(kEti);
    const std::string fibsFile = Shared("dab/t3_ensemble_fic_fibs.bin");
    if (!Exists(eti) || !Exists(fibsFile))
        GTEST_SKIP() << "shared DAB data absent";
    const std::string dir = TempDir();
    // The peer plays in real time: it runs beside the demodulator.
    std::thread peerBeta([&] { Shell("dablin -f eti -s 0x4a02 -u " + eti + " > " + dir + "/beta.latm 2> " + dir + "/beta.txt"); });
    std::thread peerAlpha([&] { Shell("dablin -f eti -s 0x4a01 -u " + eti + " > " + dir + "/alpha.latm 2> /dev/null"); });

    Reception rx(ReadFile(eti));
    ASSERT_EQ(ZQAPI_OK, rx.sd.SetDemodControl(DabPars(), false, 0.0, 2048000.0));
    ZqStreamSelPars fibs;
    fibs.m_Id = 2;
    fibs.m_StreamType = 6;
    ASSERT_EQ(ZQAPI_OK, rx.sd.OpenStream(fibs));
    ASSERT_EQ(ZQAPI_OK, rx.sd.OpenStream(SubChannel(1, 96, 48)));
    ASSERT_EQ(ZQAPI_OK, rx.sd.OpenStream(SubChannel(3, 64, 0)));
    ASSERT_EQ(ZQAPI_OK, rx.sd.SetRxControl(1));
    ASSERT_TRUE(rx.Play());

    ZqStatistic ens(776);
    ASSERT_EQ(ZQAPI_OK, rx.sd.GetStatistics(1, &ens));
    ASSERT_EQ(ZQAPI_OK, ens.m_Result);
    const ZqDabEnsembleInfo* info = ens.Record<ZqDabEnsembleInfo>();
    ASSERT_NE(nullptr, info);

    // FIBs: the recording's, byte for byte (the 30 FIG bytes of each 32-byte FIB).
    {
        const auto ref = ReadFile(fibsFile);
        std::vector<std::uint8_t> want;
        for (std::size_t at = 0; at + 32 <= ref.size(); at += 32)
            want.insert(want.end(), ref.begin() + static_cast<long>(at), ref.begin() + static_cast<long>(at) + 30);
        std::lock_guard<std::mutex> g(rx.out.lock);
        EXPECT_EQ(want.size(), rx.out.bytes[2].size());
        EXPECT_TRUE(want == rx.out.bytes[2]);
    }

    peerBeta.join();
    peerAlpha.join();
    std::ifstream txt(dir + "/beta.txt");
    const std::string peer = StripColours(std::string((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>()));

    // The ensemble as the peer prints it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(peer, m, std::regex("EId 0x([0-9A-F]{4}): ensemble label '([^']*)'")));
    const int eid = std::stoi(m[1].str(), nullptr, 16);
    EXPECT_EQ((eid >> 12) & 0xF, info->m_CountryId);
    EXPECT_EQ(eid & 0xFFF, info->m_EnsembleRef);
    const std::string ensembleLabel = m[2].str();
    EXPECT_EQ(std::u16string(ensembleLabel.begin(), ensembleLabel.end()), info->m_Label);
    ASSERT_TRUE(std::regex_search(peer, m, std::regex("ECC: 0x([0-9A-F]{2})")));
    EXPECT_EQ(std::stoi(m[1].str(), nullptr, 16), info->m_Info1);

    std::map<int, std::string> labels;
    const std::regex labelRe("SId 0x([0-9A-F]{4}): programme service label '([^']*)'");
    for (std::sregex_iterator it(peer.begin(), peer.end(), labelRe), end;
         it != end; ++it)
        labels[std::stoi((*it)[1].str(), nullptr, 16)] = (*it)[2].str();
    ASSERT_EQ(3u, labels.size());
    ASSERT_EQ(labels.size(), info->m_Services.size());
    for (const ZqDabService& s : info->m_Services) {
        const int sid = s.m_CountryId << 12 | s.m_ServiceRef;
        ASSERT_TRUE(labels.count(sid)) << std::hex << sid;
        EXPECT_EQ(std::u16string(labels[sid].begin(), labels[sid].end()), s.m_Label);
        ASSERT_EQ(1u, s.m_Components.size());
    }

    int subChannels = 0;
    const std::regex subRe("SubChId +([0-9]+): start +([0-9]+) CUs, size +([0-9]+) CUs, PL [^=]*= +([0-9]+) kBit/s");
    for (std::sregex_iterator it(peer.begin(), peer.end(), subRe), end;
         it != end; ++it) {
        const int id = std::stoi((*it)[1].str());
        ASSERT_TRUE(info->m_SubChannels.count(id)) << id;
        const ZqDabSubChannel& sc = info->m_SubChannels.at(id);
        EXPECT_EQ(std::stoi((*it)[2].str()), sc.m_StartAddress);
        EXPECT_EQ(std::stoi((*it)[3].str()), sc.m_SizeCu);
        EXPECT_EQ(std::stoi((*it)[4].str()), sc.m_BitRate);
        ++subChannels;
    }
    EXPECT_EQ(3, subChannels);
    EXPECT_EQ(3u, info->m_SubChannels.size());

    // Audio: our ADTS frames decoded against the peer's stream decoded by FFmpeg.
    std::vector<std::vector<std::uint8_t>> beta;
    std::vector<std::vector<std::uint8_t>> alpha;
    {
        std::lock_guard<std::mutex> g(rx.out.lock);
        beta = rx.out.units[1];
        alpha = rx.out.units[3];
    }
    ASSERT_GT(beta.size(), 200u);
    for (const auto& f : beta) {
        ASSERT_GE(f.size(), 7u);
        ASSERT_EQ(0xFF, f[0]);
        ASSERT_EQ(static_cast<int>(f.size()), (f[3] & 3) << 11 | f[4] << 3 | f[5] >> 5) << "ADTS frame length";
    }
    ASSERT_EQ(0, Shell("ffmpeg -v error -y -i " + dir + "/beta.latm -f f32le -c:a pcm_f32le " + dir + "/beta.f32"));
    const auto raw = ReadFile(dir + "/beta.f32");
    std::vector<float> theirs(raw.size() / 4);
    std::memcpy(theirs.data(), raw.data(), theirs.size() * 4);
    int rate = 0;
    const auto ours = DecodeAdts(beta, &rate);
    ASSERT_GT(ours.size(), 200u);
    EXPECT_EQ(48000, rate);
    const std::size_t frame = ours[1].size();
    ASSERT_EQ(960u * 2, frame);
    const std::size_t theirFrames = theirs.size() / frame;
    // The peer starts playing once it knows the service, some superframes in: find our frame
    // equal to its second one (its first lacks the previous frame's overlap), then compare every
    // later frame.
    ASSERT_GT(theirFrames, 2u);
    std::size_t first = ours.size();
    for (std::size_t j = 0; j < ours.size() && first == ours.size(); ++j)
        if (std::memcmp(theirs.data() + frame, ours[j].data(), frame * 4) == 0)
            first = j;
    ASSERT_LT(first, ours.size()) << "the peer's audio is nowhere in ours";
    std::size_t compared = 0;
    for (std::size_t k = 1; k < theirFrames && first + k - 1 < ours.size(); ++k) {
        ASSERT_EQ(0, std::memcmp(theirs.data() + k * frame, ours[first + k - 1].data(), frame * 4)) << "frame " << k;
        ++compared;
    }
    EXPECT_GT(compared, 200u);

    // The HE-AAC service's header: core rate and channels as the peer's stream configuration says.
    ASSERT_FALSE(alpha.empty());
    FILE* probe = popen(("ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 " + dir + "/alpha.latm").c_str(), "r");
    ASSERT_NE(nullptr, probe);
    char buf[256];
    std::string probed;
    while (fgets(buf, sizeof(buf), probe))
        probed += buf;
    pclose(probe);
    static constexpr int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350, 0, 0, 0};
    const std::uint8_t* h = alpha[0].data();
    EXPECT_NE(std::string::npos, probed.find("sample_rate=" + std::to_string(kRates[(h[2] >> 2) & 0xF]))) << probed;
    EXPECT_NE(std::string::npos, probed.find("channels=" + std::to_string(((h[2] & 1) << 2) | (h[3] >> 6)))) << probed;
    Shell("rm -rf " + dir);
}

// Runs the recording (possibly damaged) and returns the ADTS frames of the 96 kbit/s service and
// its RS counters.
std::vector<std::vector<std::uint8_t>> BetaFrames(const std::vector<std::uint8_t>& eti, ZqRsStats* rs = nullptr)
{
    Reception rx(eti);
    EXPECT_EQ(ZQAPI_OK, rx.sd.SetDemodControl(DabPars(), false, 0.0, 2048000.0));
    EXPECT_EQ(ZQAPI_OK, rx.sd.OpenStream(SubChannel(1, 96, 48)));
    EXPECT_EQ(ZQAPI_OK, rx.sd.SetRxControl(1));
    EXPECT_TRUE(rx.Play());
    if (rs) {
        ZqStatistic st(778);
        st.m_XtraId[0] = 2;  // the sub-channel id
        rx.sd.GetStatistics(1, &st);
        EXPECT_EQ(ZQAPI_OK, st.m_Result);
        if (st.m_Result == ZQAPI_OK)
            *rs = *st.Record<ZqRsStats>();
    }
    std::lock_guard<std::mutex> g(rx.out.lock);
    return rx.out.units[1];
}

// Damages byte `row * s + codeword` of the sub-channel at start 48 in the given frames.
void Damage(std::vector<std::uint8_t>& eti, std::size_t firstFrame, std::size_t lastFrame, int row, int codeword)
{
    ModKit::EtiFrame parsed;
    for (std::size_t f = firstFrame; f <= lastFrame && (f + 1) * ModKit::kEtiFrameSize <= eti.size(); ++f) {
        std::uint8_t* frame = eti.data() + f * ModKit::kEtiFrameSize;
        ASSERT_EQ(ModKit::EtiFrameError::None, ModKit::ParseEtiFrame(frame, parsed));
        for (const auto& s : parsed.streams)
            if (s.startAddress == 48) {
                const std::size_t sBytes = s.length / 24;
                frame[s.offset + static_cast<std::size_t>(row) * sBytes + static_cast<std::size_t>(codeword)] ^= 0xA5;
            }
    }
}

TEST(DabDemod, SuperframesAreCorrectedUpToFiveBytesPerCodewordAndDroppedBeyond)
{
    const std::string eti = Shared(kEti);
    if (!Exists(eti))
        GTEST_SKIP() << "shared DAB data absent";
    const auto clean = ReadFile(eti);
    const std::size_t frames = clean.size() / ModKit::kEtiFrameSize;
    ZqRsStats rsClean;
    const auto reference = BetaFrames(clean, &rsClean);
    ASSERT_GT(reference.size(), 200u);
    EXPECT_EQ(0u, rsClean.m_Counters[1]);

    // One wrong byte per codeword in every logical frame: five per codeword and superframe.
    auto five = clean;
    for (int cw = 0; cw < 12; ++cw)
        Damage(five, 0, frames - 1, 7, cw);
    ZqRsStats rsFive;
    const auto corrected = BetaFrames(five, &rsFive);
    EXPECT_TRUE(reference == corrected) << "five errors per codeword are all corrected";
    EXPECT_EQ(0u, rsFive.m_Counters[1]);
    EXPECT_GE(rsFive.m_Counters[2], 5u * 12 * reference.size() / 6);

    // A sixth in the first codeword of one superframe: that superframe is dropped whole, though
    // its last codeword is fine.
    auto six = five;
    Damage(six, 100, 100, 9, 0);
    ZqRsStats rsSix;
    const auto dropped = BetaFrames(six, &rsSix);
    EXPECT_EQ(1u, rsSix.m_Counters[1]);
    ASSERT_EQ(reference.size() - 6, dropped.size()) << "six access units (48 kHz AAC-LC) fewer";
    std::size_t i = 0;
    while (i < dropped.size() && dropped[i] == reference[i])
        ++i;
    for (std::size_t k = i; k < dropped.size(); ++k)
        ASSERT_TRUE(dropped[k] == reference[k + 6]) << "the rest follows the gap";
}

}  // namespace DabDemodTest
