// An AC-4 stream in a transport stream made here (PAT, PMT with a private-data PES stream and the
// AC-4 descriptor, PES packets of frames made by the test frame writer): the document's PID tree,
// as `qv-tsdump --trees` prints it, shows the stream's presentations and substreams.

#include "Quillonview/esparsers/Ac4TestStreams.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"

#include "StreamAnalysis.h"
#include "TsBuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace Ac4StreamTreesTestLocal {

using namespace InfoTreeTest;

namespace {

// Builds the whole stream in memory: PAT and PMT sections first, then twelve AC-4 frames, each in
// a PES packet of its own. The three PIDs share one byte buffer, in the order in which the packets
// are appended.
Bytes Ac4TransportStream()
{
    constexpr std::uint16_t kPmtPid = 0x100;
    constexpr std::uint16_t kAudioPid = 0x101;
    // Program 1 maps to the PMT PID. The upper three bits of the first PID byte are reserved and
    // set, so 0x100 is written as 0xE1, 0x00.
    const Bytes pat = Section(0x00, 1, {0x00, 0x01, static_cast<std::uint8_t>(0xE0 | (kPmtPid >> 8)), kPmtPid & 0xFF});
    // PCR on the audio PID, no program descriptors; one private-data PES stream with the AC-4
    // descriptor (extension descriptor, tag extension 0x15, no configuration or TOC carried).
    const Bytes pmt = Section(0x02, 1,
                              {static_cast<std::uint8_t>(0xE0 | (kAudioPid >> 8)), kAudioPid & 0xFF, 0xF0, 0x00, 0x06,
                               static_cast<std::uint8_t>(0xE0 | (kAudioPid >> 8)), kAudioPid & 0xFF, 0xF0, 0x04, 0x7F,
                               0x02, 0x15, 0x00});
    Bytes ts;
    // Transport packets count continuity separately on each PID, so each PID has its own counter,
    // declared outside the loop to outlive one round.
    std::uint8_t patCc = 0;
    std::uint8_t pmtCc = 0;
    std::uint8_t audioCc = 0;
    for (int sequence = 1; sequence <= 12; ++sequence) {
        // The tables go out before frames 1, 5 and 9, so PAT and PMT precede the first audio
        // packet.
        if (sequence % 4 == 1) {
            // The leading zero is the pointer field: the section starts right after it. Without it
            // the table ID would be read as the pointer.
            Bytes psi = {0x00};
            psi.insert(psi.end(), pat.begin(), pat.end());
            Packetize(ts, 0, psi, patCc);
            psi = {0x00};
            psi.insert(psi.end(), pmt.begin(), pmt.end());
            Packetize(ts, kPmtPid, psi, pmtCc);
        }
        const Bytes frame = Ac4Test::SyncFrame(Ac4Test::RawFrame(Ac4Test::ImmersiveStream(sequence)), true);
        // PTS ticks run at 90 kHz, so 3600 ticks put the frames 40 ms apart; the first has PTS
        // 93600.
        const std::uint64_t pts = 90000 + static_cast<std::uint64_t>(sequence) * 3600;
        Bytes pes = {0x00, 0x00, 0x01, 0xBD};
        // The PES length counts what follows the length field: three bytes of flags and header
        // length, five of PTS, then the frame. It must fit in 16 bits, as the two casts below keep
        // no more.
        const std::size_t length = 3 + 5 + frame.size();
        pes.push_back(static_cast<std::uint8_t>(length >> 8));
        pes.push_back(static_cast<std::uint8_t>(length));
        // 0x80 announces a PTS without a DTS, and 0x05 is its size. The 33 bits are split 3, 15
        // and 15, with a marker bit after each group: 93600 becomes 21 00 05 DB 41.
        pes.insert(pes.end(), {0x84, 0x80, 0x05, static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                               static_cast<std::uint8_t>(pts >> 22), static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
                               static_cast<std::uint8_t>(pts >> 7), static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE))});
        pes.insert(pes.end(), frame.begin(), frame.end());
        Packetize(ts, kAudioPid, pes, audioCc);
    }
    return ts;
}

}  // namespace

TEST(Ac4StreamTrees, PidTreeShowsThePresentations)
{
    const Bytes ts = Ac4TransportStream();
    std::string text;
    // The databases are read inside the callback, while the analyser is at hand; only the text is
    // kept for the checks.
    Analyse(ts, [&](TsAnalyser& analyser) {
        text = DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables(),
                                 &BuiltInDecoder(), analyser.GetStandard());
    });
    // Each line is looked for anywhere in the dump, so neither its indentation nor its order is
    // checked here.
    for (const char* line : {"Number of presentations:  3", "Presentation 0:  5.1.2 Complete Main (en)",
                             "Presentation 1:  Stereo Complete Main (de)", "Presentation 2:  Object-Based Complete Main",
                             "Audio substream 0:  5.1.2 Complete Main (en) (Front and Surround)",
                             "Audio substream 5:  Object-Based Undefined", "Home Theatre:  Film standard",
                             "AC-4 sync word:  AC-4 Sync Word with CRC (0xAC41)"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // The dump tool prints the same trees.
    const std::filesystem::path tool = std::filesystem::path(QV_BINARY_DIR) / "tools" / "tsdump" / "qv-tsdump";
    // Without a built tool the test ends here, and the checks above are its whole result.
    if (!std::filesystem::exists(tool)) {
        return;
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "qv-ac4-trees-test.ts";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    const std::string command = tool.string() + " --trees " + file.string();
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[4096];
    // Reads until the tool closes its output, so that it can write everything before pclose waits
    // for it to end.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        printed.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove(file);
    EXPECT_NE(printed.find("Presentation 0:  5.1.2 Complete Main (en)"), std::string::npos) << printed;
}

}  // namespace Ac4StreamTreesTestLocal
