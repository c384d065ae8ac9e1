// Frame synchronisation and decoding against frames the generator encodes from the standard.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/demod/CidFrameDecoder.h"

namespace CidFrameDecoderTest {

using namespace Zqapi;

std::string JsonField(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\": \"");
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size() + 5;
    return json.substr(start, json.find('"', start) - start);
}

TEST(CidFrameDecoder, DecodesAGeneratedFrame)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string json = CidTestSupport::RunGenerator(python, "dump 0123456789ABCDEF 3 ABCDEF 7 123456");
    const std::string frame = JsonField(json, "frame0");
    ASSERT_EQ(frame.size(), 244u);
    ZqCidEventQueue queue;
    CidFrameDecoder decoder(1, &queue);
    int state = CidFrameDecoder::kSearchingSync;
    // Two frames in a row, and the 21 bits the sync window holds back.
    const std::string bits = frame + frame + std::string(21, '0');
    for (char c : bits)
        state = decoder.PushBit(c - '0', state);
    ASSERT_FALSE(queue.IsEmpty());
    auto e = std::static_pointer_cast<ZqCidDemodNewFrame>(queue.Front());
    EXPECT_EQ(e->m_Fields.Identifier(), 0x0123456789ABCDEFull);
    EXPECT_EQ(e->m_Frame.m_Valid, 1);
    EXPECT_EQ(state, CidFrameDecoder::kDecoded);
}

}  // namespace CidFrameDecoderTest
