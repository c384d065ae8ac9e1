// The plain and reference kernels against lines a Python model of the layouts computed
// (tools/pixelconvfixtures/reference.py).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PxCnvTestUtil.h"

namespace PxCnvPythonReferenceTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

std::map<std::string, Bytes> ReadReference()
{
    std::map<std::string, Bytes> rows;
    std::ifstream f(std::string(QV_SOURCE_DIR) + "/tests/fixtures/pixelconv/reference.txt");
    std::string name, hex;
    while (f >> name >> hex) {
        Bytes b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            b.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        rows[name] = b;
    }
    return rows;
}

constexpr int kN = 100;

TEST(PxCnvPythonReference, DepthChanges420AndV210)
{
    auto ref = ReadReference();
    ASSERT_EQ(ref.size(), 12u);
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference}) {
        auto k = [&](PxCnvId id) { return FindKernel(PxCnvGetConverter(id), level); };
        Bytes b8(kN), w16(2 * kN), p10(ref["uyvy10_a"].size(), 0), v(ref["v210_a"].size(), 0);
        Call(k(PxCnvId::Cnv10_8), {{ref["uyvy10_a"].data(), kN}}, {{b8.data(), kN}});
        EXPECT_EQ(b8, ref["cnv10_8_a"]);
        Call(k(PxCnvId::Cnv10_16), {{ref["uyvy10_a"].data(), kN}}, {{w16.data(), kN}});
        EXPECT_EQ(w16, ref["cnv10_16_a"]);
        Call(k(PxCnvId::Cnv8_10), {{ref["bytes8"].data(), kN}}, {{p10.data(), kN}});
        EXPECT_EQ(p10, ref["cnv8_10"]);
        Call(k(PxCnvId::Uyvy10_V210), {{ref["uyvy10_a"].data(), kN}}, {{v.data(), kN}});
        EXPECT_EQ(v, ref["v210_a"]);

        const std::size_t half = ref["yuv420_luma_a"].size();
        Bytes ya(half, 0), yb(half, 0), c(half, 0);
        PxCnvKernelArgs a;
        a.numInputs = 1;
        a.inputs[0] = {2, {ref["uyvy10_a"].data(), ref["uyvy10_b"].data()}, kN};
        a.numOutputs = 2;
        a.outputs[0] = {2, {ya.data(), yb.data()}, kN / 2};
        a.outputs[1] = {1, {c.data()}, kN / 2};
        k(PxCnvId::Uyvy10_Yuv420P2_10)(&a);
        EXPECT_EQ(ya, ref["yuv420_luma_a"]);
        EXPECT_EQ(yb, ref["yuv420_luma_b"]);
        EXPECT_EQ(c, ref["yuv420_chroma"]);

        Bytes oa(ref["yuv420_back_a"].size(), 0), ob(ref["yuv420_back_b"].size(), 0);
        PxCnvKernelArgs back;
        back.numInputs = 2;
        back.inputs[0] = {2, {ya.data(), yb.data()}, kN / 2};
        back.inputs[1] = {1, {c.data()}, kN / 2};
        back.numOutputs = 1;
        back.outputs[0] = {2, {oa.data(), ob.data()}, kN};
        k(PxCnvId::Yuv420P2_10_Uyvy10)(&back);
        EXPECT_EQ(oa, ref["yuv420_back_a"]);
        EXPECT_EQ(ob, ref["yuv420_back_b"]);
    }
}

}  // namespace

}  // namespace PxCnvPythonReferenceTestLocal
