// SDI audio metadata: ST 2020 packets of RDD 6 frames written in Python from the published
// segment tables (rdd6_writer.py: every segment kind, a wrong checksum, a length byte of 0, a frame
// accepted unparsed, frames without their end or without the closing 0x0A 0x0A, packets cut short
// or without user data) give exactly the writer's records; the bit reader's edges.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Zqapi/os/AudioMetadata.h"
#include "tests/FileBytes.h"

namespace AudioMetadataTestLocal {

using namespace Zqapi;

namespace {

template <class T>
void Append(std::ostringstream& o, const T& v)
{
    o << ' ' << int(v);
}

std::string Describe(const ZqAudioMetadata& m)
{
    std::ostringstream o;
    o << "fc=" << m.m_FirstChannel;
    if (m.m_DeProgram.m_Present) {
        const auto& d = m.m_DeProgram;
        o << " | de1";
        for (int v : {d.m_ProgramConfig, d.m_Code4, d.m_Value12})
            Append(o, v);
        for (std::uint8_t b : d.m_Bytes)
            Append(o, b);
        o << " pv";
        for (std::uint8_t b : d.m_ProgramValues)
            Append(o, b);
    }
    if (m.m_DeShort.m_Present) {
        o << " | de2";
        for (int v : {m.m_DeShort.m_ProgramConfig, m.m_DeShort.m_Code4, m.m_DeShort.m_Value12})
            Append(o, v);
    }
    if (m.m_Dd.m_Present) {
        const auto& d = m.m_Dd;
        o << " | dd";
        for (int v : {d.m_Value5a, d.m_Value5b, d.m_Bsmod, d.m_Acmod, d.m_Cmixlev, d.m_Surmixlev, d.m_Dsurmod,
                      int(d.m_Lfeon), d.m_Dialnorm, int(d.m_Langcode), d.m_Langcod, int(d.m_Audprodie), d.m_Mixlevel,
                      d.m_Roomtyp, int(d.m_CopyBit), int(d.m_Origbs), int(d.m_Xbsi1e), d.m_Dmixmod, d.m_Ltrtcmixlev,
                      d.m_Ltrtsurmixlev, d.m_Lorocmixlev, d.m_Lorosurmixlev, int(d.m_Xbsi2e), d.m_Dsurexmod,
                      d.m_Dheadphonmod, int(d.m_Adconvtyp)})
            Append(o, v);
        for (bool f : d.m_Flags)
            Append(o, f);
        for (int v : {int(d.m_Compre), d.m_Compr, int(d.m_Dynrnge)})
            Append(o, v);
        for (int v : d.m_Dynrng)
            Append(o, v);
    }
    if (m.m_DdShort.m_Present) {
        const auto& d = m.m_DdShort;
        o << " | dds";
        for (int v : {d.m_Value5a, d.m_Value5b, d.m_Bsmod, d.m_Acmod, int(d.m_Lfeon), d.m_Dialnorm, int(d.m_Compre),
                      d.m_Compr, int(d.m_Dynrnge)})
            Append(o, v);
        for (int v : d.m_Dynrng)
            Append(o, v);
    }
    return o.str();
}

TEST(AudioMetadata, RecordsOfAnIndependentWriter)
{
    const std::filesystem::path file =
        std::filesystem::path(QV_BINARY_DIR) / ("rdd6-" + std::to_string(getpid()) + ".bin");
    const std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/os/rdd6_writer.py' '" +
                                file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::vector<std::string> expected;
    std::istringstream lines(out);
    std::int32_t used = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("bytes ", 0) == 0)
            used = std::stoi(line.substr(6));
        else
            expected.push_back(line);
    }
    ASSERT_EQ(expected.size(), 4u);
    const std::vector<std::uint8_t> words = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(file);
    std::filesystem::remove(file);
    ASSERT_EQ(words.size(), 4096u);

    // The driver's count, and one beyond its buffer: bounded by the buffer.
    for (const std::int32_t count : {used, 4096, 1 << 20}) {
        std::array<std::vector<std::uint8_t>, 9> lists;
        CollectAudioMetadataPackets(words.data(), count, 4096, lists);
        EXPECT_TRUE(lists[3].empty());  // SDID 4: a packet without user data
        EXPECT_TRUE(lists[1].empty());  // SDID 2: cut short by the next packet's flag
        std::vector<ZqAudioMetadata> records;
        ASSERT_EQ(ParseAudioMetadata(lists, records), ZQAPI_OK);
        std::vector<std::string> got;
        for (const ZqAudioMetadata& m : records)
            got.push_back(Describe(m));
        EXPECT_EQ(got, expected) << count;
    }
    // A count that stops inside the data keeps only what came before.
    std::array<std::vector<std::uint8_t>, 9> lists;
    CollectAudioMetadataPackets(words.data(), 8, 4096, lists);
    for (const auto& list : lists)
        EXPECT_TRUE(list.empty());
}

TEST(AudioMetadata, BitReaderAndFrameEdges)
{
    const std::uint8_t bytes[] = {0xA5, 0x3C};
    MetadataBitReader r(bytes, bytes + 2);
    EXPECT_EQ(r.Read(3), 0x5);
    EXPECT_EQ(r.Read(9), 0x53);
    EXPECT_TRUE(r.Flag());
    EXPECT_EQ(r.Read(3), 0x4);
    EXPECT_EQ(r.Read(1), -1);
    MetadataBitReader past(bytes, bytes + 2);
    EXPECT_EQ(past.Read(12), 0xA53);
    EXPECT_EQ(past.Read(5), -1);  // four bits left: the field and the ones after it are past the end
    EXPECT_FALSE(past.Flag());

    ZqAudioMetadata m;
    // Too short, a wrong sync pair, and a frame whose segment runs past the end.
    const std::uint8_t shortFrame[] = {0xCF, 0xFC, 0, 0, 0, 0, 0, 0};
    const std::uint8_t* p = shortFrame;
    EXPECT_EQ(ParseMetadataFrame(p, shortFrame + sizeof shortFrame, m), ZQAPI_E_OUT_OF_SYNC);
    const std::uint8_t wrongSync[] = {0xCF, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0};
    p = wrongSync;
    EXPECT_EQ(ParseMetadataFrame(p, wrongSync + sizeof wrongSync, m), ZQAPI_E_OUT_OF_SYNC);
    const std::uint8_t pastEnd[] = {0x3F, 0xF3, 0, 0, 0, 0, 0, 0, 0, 2, 5, 1, 2};
    p = pastEnd;
    EXPECT_EQ(ParseMetadataFrame(p, pastEnd + sizeof pastEnd, m), ZQAPI_E_OUT_OF_SYNC);
    // A segment 2 of three bytes: configuration 6 bits, code 4, value 12 (with 2 bits short:
    // the value reads as -1); the frame ends with ID 0 and the position moves past it.
    const std::uint8_t seg2[] = {0x3F, 0xF3, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0xFF, 0xFF, 0x00, 0, 0x77};
    p = seg2;
    ASSERT_EQ(ParseMetadataFrame(p, seg2 + sizeof seg2, m), ZQAPI_OK);
    EXPECT_EQ(p, seg2 + 15);
    EXPECT_TRUE(m.m_DeShort.m_Present);
    EXPECT_EQ(m.m_DeShort.m_ProgramConfig, 63);
    EXPECT_EQ(m.m_DeShort.m_Code4, 15);
    EXPECT_EQ(m.m_DeShort.m_Value12, -1);
}

}  // namespace

}  // namespace AudioMetadataTestLocal
