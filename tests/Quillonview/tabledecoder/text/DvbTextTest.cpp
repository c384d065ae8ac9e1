#include "Quillonview/tabledecoder/DvbText.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/text/TextTestUtil.h"

using namespace TableDecoder;
using namespace TextTest;

TEST(DvbTextSmoke, Ascii) {
    const Bytes b = Ascii("Hello");
    EXPECT_EQ(DecodeDvbText(b.data(), static_cast<std::int32_t>(b.size()), kCharTableAutoDetect), u"Hello");
}
