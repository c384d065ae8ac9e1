// The transform action: conversions between pixel formats against frames an independent encoder
// wrote (tests/fixtures/pixelconv, tools/pixelconvfixtures), chains over intermediate buffers,
// line ranges shared or copied by their alignment, scaling, ancillary copies and the extraction of
// HANC areas from whole blanking lines, and the failures.

#include <gtest/gtest.h>

#include "MxActionTestFrame.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"
#include "Zqapi/pixelconv/MxTransform.h"
#include "tests/FileBytes.h"

#include <fstream>
#include <iterator>
#include <string>

namespace MxTransformActionTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Zqapi::MxActionTest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kHd = 58;  // a 1080-line standard
// 96 pixels are sixteen v210 groups of six pixels and 16 bytes, so a fixture line is exactly 256
// bytes and needs no padding. That lets whole files be compared with tightly packed planes.
constexpr int kW = 96, kH = 16;

Bytes Fixture(const char* name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/pixelconv/" + name);
}

// A picture of the fixture geometry in a format, its planes filled from one block of back-to-back
// planes.
MxDataBufVideo* Picture(IMxFrame& frame, std::int32_t format, const Bytes& planes = {})
{
    // An empty block leaves the planes as NewVideo made them, which is how destinations are
    // created. A block that is given must cover each plane of the format, because the copy below
    // starts at a running offset into it.
    MxDataBufVideo* buf = NewVideo(frame, format, kW, kH);
    std::size_t at = 0;
    for (int i = 0; i < buf->m_Desc->m_NumPlanes && !planes.empty(); ++i) {
        // n is the line length without stride padding, matching the files. For 8-bit planar 4:2:2
        // the lines are 96, 48 and 48 bytes, so the planes start at 0, 1536 and 2304.
        const std::int64_t n = MxBufLayout::GetLineNumBytes(format, i, kW, 1);
        SetPlaneBytes(*buf, i, Bytes(planes.begin() + std::ptrdiff_t(at), planes.end()), n);
        at += std::size_t(n * kH);
    }
    return buf;
}

// Joins the planes in order, asking for the unpadded line length, so the result can be compared
// byte for byte with a fixture file whatever stride the buffer has.
Bytes AllPlanes(const MxDataBufVideo& buf)
{
    Bytes out;
    for (int i = 0; i < buf.m_Desc->m_NumPlanes; ++i) {
        const Bytes p = PlaneBytes(buf, i, MxBufLayout::GetLineNumBytes(buf.m_Desc->m_PxFmt, i, buf.m_Desc->m_Width, 1));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Plans a transform from src into dst with memory of its own and runs it once.
ZQAPI_RESULT Transform(IMxFrame& frame, MxDataBuf* src, MxDataBuf* dst, std::size_t* steps = nullptr)
{
    // CheckBuffers has to come first, since it builds the steps that Execute runs. If it fails,
    // its result is returned and the caller's step count stays as it was. Nothing here shares
    // memory, so dst needs its own.
    Ref<MxActionTf> tf(new MxActionTf());
    tf->SetSrcBuf(src);
    tf->SetBuf(dst);
    ZQAPI_RESULT r = tf->CheckBuffers(frame);
    if (ZqFailed(r))
        return r;
    if (steps != nullptr)
        *steps = tf->m_Steps.size();
    // The second argument says whether the prerequisites succeeded; with false the action only
    // reports a failure, as the last test shows.
    return tf->Execute(frame, true);
}

// Format numbers next to the files holding the same picture in those formats, so each row gives
// both the input and the exact output expected.
struct FixturePair {
    std::int32_t from;
    const char* fromFile;
    std::int32_t to;
    const char* toFile;
};

TEST(MxTransformAction, ConversionsEqualTheEncoderFrames)
{
    const Bytes v210 = Fixture("testsrc2_96x16.v210");
    // 256 bytes times 16 lines is 4096. Stopping here gives one clear message instead of a
    // mismatch for every pair.
    ASSERT_EQ(v210.size(), std::size_t(256 * kH)) << "fixtures missing";
    Collection c;
    Frame frame(c, kHd);
    // Each through the engine's working format (10-bit packed) where no direct pair exists.
    const FixturePair cases[] = {
        {10, "testsrc2_96x16.yuv422p10le", 16, "testsrc2_96x16.v210"},
        {16, "testsrc2_96x16.v210", 10, "testsrc2_96x16.yuv422p10le"},
        {9, "testsrc2_96x16.yuv422p", 0, "testsrc2_96x16.uyvy422"},
        {0, "testsrc2_96x16.uyvy422", 4, "testsrc2_96x16.yuyv422"},
        {4, "testsrc2_96x16.yuyv422", 0, "testsrc2_96x16.uyvy422"},
        {0, "testsrc2_96x16.uyvy422", 9, "testsrc2_96x16.yuv422p"},
    };
    for (const FixturePair& k : cases) {
        Ref<MxDataBufVideo> src(Picture(frame, k.from, Fixture(k.fromFile)));
        Ref<MxDataBufVideo> dst(Picture(frame, k.to));
        ZQAPI_RESULT r = Transform(frame, src.get(), dst.get());
        // A pair without an operation is planned successfully and only refused when executed, so
        // the fallback looks at the result of the whole call. The retry runs two separate
        // transforms with format 1 between them, and dst is then filled by the second.
        if (r == ZQAPI_E_NOT_SUPPORTED) {
            Ref<MxDataBufVideo> working(Picture(frame, 1));
            ASSERT_EQ(Transform(frame, src.get(), working.get()), ZQAPI_OK) << k.from;
            r = Transform(frame, working.get(), dst.get());
        }
        ASSERT_EQ(r, ZQAPI_OK) << k.from << " to " << k.to;
        EXPECT_EQ(AllPlanes(*dst.get()), Fixture(k.toFile)) << k.from << " to " << k.to;
    }
    // Luma alone from the 8-bit interleaved frame is the planar frame's luma plane.
    const Bytes planar = Fixture("testsrc2_96x16.yuv422p");
    Ref<MxDataBufVideo> uyvy(Picture(frame, 0, Fixture("testsrc2_96x16.uyvy422")));
    Ref<MxDataBufVideo> luma(Picture(frame, 7));
    ASSERT_EQ(Transform(frame, uyvy.get(), luma.get()), ZQAPI_OK);
    // Format 7 has one byte per pixel, so its whole content is the first 96 x 16 = 1536 bytes of
    // the planar file.
    EXPECT_EQ(AllPlanes(*luma.get()), Bytes(planar.begin(), planar.begin() + kW * kH));
}

TEST(MxTransformAction, ChainsGoThroughTheIntermediateFormats)
{
    Collection c;
    Frame frame(c, kHd);
    Ref<MxDataBufVideo> p10(Picture(frame, 10, Fixture("testsrc2_96x16.yuv422p10le")));
    Ref<MxDataBufVideo> working(Picture(frame, 1));
    ASSERT_EQ(Transform(frame, p10.get(), working.get()), ZQAPI_OK);

    // 10-bit working format to 8-bit luma: to 8-bit interleaved first, then the luma.
    Ref<MxDataBufVideo> y8(Picture(frame, 7));
    Ref<MxActionTf> tf(new MxActionTf());
    tf->SetSrcBuf(working.get());
    tf->SetBuf(y8.get());
    ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
    ASSERT_EQ(tf->m_Steps.size(), 2u);
    EXPECT_EQ(static_cast<MxDataBufVideo*>(tf->m_Steps[0]->m_Buf)->m_Desc->m_PxFmt, 0);
    // The last step writes straight into the caller's buffer; only the step before it needs an
    // intermediate one.
    EXPECT_EQ(tf->m_Steps[1]->m_Buf, y8.get());
    // A conversion produces new bytes, so the destination cannot simply point at the source's
    // lines.
    EXPECT_FALSE(tf->CanShare());
    ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
    // The luma of the 10-bit frame without its two low bits.
    const Bytes p10Bytes = Fixture("testsrc2_96x16.yuv422p10le");
    // Samples are little-endian 16-bit words. Bytes 0xAF 0x02 give 0x2AF = 687, and shifting right
    // by two gives 171. The bits are cut off: rounding would give 172 and fail the comparison.
    Bytes want(kW * kH);
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = std::uint8_t((p10Bytes[2 * i] | p10Bytes[2 * i + 1] << 8) >> 2);
    EXPECT_EQ(AllPlanes(*y8.get()), want);

    // Working format to planar 16-bit: through 16-bit interleaved, back to the encoder's frame.
    Ref<MxDataBufVideo> back(Picture(frame, 10));
    std::size_t steps = 0;
    ASSERT_EQ(Transform(frame, working.get(), back.get(), &steps), ZQAPI_OK);
    EXPECT_EQ(steps, 2u);
    // Equality with the original file shows that the way into the working format and back loses
    // none of the ten bits.
    EXPECT_EQ(AllPlanes(*back.get()), p10Bytes);
}

TEST(MxTransformAction, ScalingComesFirstThenTheFormat)
{
    Collection c;
    Frame frame(c, kHd);
    Ref<MxDataBufVideo> p10(Picture(frame, 10, Fixture("testsrc2_96x16.yuv422p10le")));
    Ref<MxDataBufVideo> full(Picture(frame, 1));
    ASSERT_EQ(Transform(frame, p10.get(), full.get()), ZQAPI_OK);

    // Half size in the same format: the transform object's halving of the whole plane.
    Ref<MxDataBufVideo> half(NewVideo(frame, 1, kW / 2, kH / 2, 1, 2));
    // The last two arguments of NewVideo above are the first frame line, 1, and the scaling, 2.
    // Size and scaling must agree: 48 x 8 is half of 96 x 16 both ways.
    ASSERT_EQ(Transform(frame, full.get(), half.get()), ZQAPI_OK);
    Bytes want(std::size_t(half->m_Desc->m_Planes[0].m_Stride) * (kH / 2));
    MxPlaneDesc a, b;
    // The plane widths count samples, not pixels. Interleaved 4:2:2 has two per pixel, so the
    // 96-pixel source is 192 wide and the 48-pixel result is 96, which is kW again.
    a.Data = full->m_Desc->m_Planes[0].m_Data, a.Width = 2 * kW, a.Height = kH, a.Stride = full->m_Desc->m_Planes[0].m_Stride;
    b.Data = want.data(), b.Width = kW, b.Height = kH / 2, b.Stride = half->m_Desc->m_Planes[0].m_Stride;
    MxTransform().HalveUyvy10(&a, &b);
    const std::int64_t lineBytes = MxBufLayout::GetLineNumBytes(1, 0, kW / 2, 1);
    Bytes wantLines;
    // Takes only the picture bytes of each line, because the padding up to the stride is not part
    // of the result and may differ between the two buffers.
    for (int y = 0; y < kH / 2; ++y)
        wantLines.insert(wantLines.end(), want.begin() + y * b.Stride, want.begin() + y * b.Stride + lineBytes);
    EXPECT_EQ(PlaneBytes(*half.get(), 0, lineBytes), wantLines);

    // Half size in 8 bits: a scaling step into the source's format, then the format step.
    Ref<MxDataBufVideo> half8(NewVideo(frame, 0, kW / 2, kH / 2, 1, 2));
    Ref<MxActionTf> tf(new MxActionTf());
    tf->SetSrcBuf(full.get());
    tf->SetBuf(half8.get());
    ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
    ASSERT_EQ(tf->m_Steps.size(), 2u);
    // The intermediate buffer already has the small size but still the source's format, so the
    // format step handles 48 x 8 pixels instead of 96 x 16.
    const MxVideoBufDesc& between = *static_cast<MxDataBufVideo*>(tf->m_Steps[0]->m_Buf)->m_Desc;
    EXPECT_EQ(between.m_PxFmt, 1);
    EXPECT_EQ(between.m_Scaling, 2);
    EXPECT_EQ(between.m_Width, kW / 2);
    ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
    // Does the same two operations by hand, starting from the halved picture checked above. Equal
    // bytes show that the chain adds nothing of its own. A line is 48 pixels of two bytes, hence
    // kW.
    Ref<MxDataBufVideo> direct(NewVideo(frame, 0, kW / 2, kH / 2, 1, 2));
    ASSERT_EQ(Transform(frame, half.get(), direct.get()), ZQAPI_OK);
    EXPECT_EQ(PlaneBytes(*half8.get(), 0, kW), PlaneBytes(*direct.get(), 0, kW));
}

TEST(MxTransformAction, LineRangesAreSharedWhereAlignedAndCopiedElsewhere)
{
    Collection c;
    Frame frame(c, kHd);
    // 100 pixels of 8-bit interleaved video: 208-byte lines, every other line on 32 bytes.
    constexpr int w = 100, lines = 12;
    Ref<MxDataBufVideo> src(NewVideo(frame, 0, w, lines, 1));
    const std::int32_t stride = src->m_Desc->m_Planes[0].m_Stride;
    // 200 bytes of pixels are padded to 208. Two lines make 416 = 13 x 32, but one line is 16
    // bytes off a 32-byte boundary, and the cases below depend on that.
    ASSERT_EQ(stride, 208);
    // Each line is filled with its own value, 9 plus its frame line number, so a single byte tells
    // which source line arrived.
    for (int y = 0; y < lines; ++y)
        std::memset(src->m_Desc->m_Planes[0].m_Data + y * stride, 10 + y, std::size_t(stride));

    struct Case {
        std::int32_t first, lines;
        std::uint32_t flags;
    };
    for (const Case& k : {Case{1, lines, 0u}, Case{3, 6, MxActionTf::kRegion},
                          Case{2, 6, MxActionTf::kRegion | MxActionTf::kCopy}}) {
        Ref<MxDataBufVideo> dst(NewVideo(frame, 0, w, k.lines, k.first, 1, -1, false));
        Ref<MxActionTf> tf(new MxActionTf());
        tf->SetSrcBuf(src.get());
        tf->SetBuf(dst.get());
        ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
        EXPECT_EQ(tf->m_Flags, k.flags) << k.first;
        // The use is registered only when sharing is possible, and the memory is shared only if
        // registering succeeds. Otherwise the destination, created without memory, has to be
        // allocated before Execute.
        if (tf->CanShare() && tf->RegisterUse(1)) {
            tf->m_Shared = true;
            tf->ShareSrcMemory();
            EXPECT_EQ(dst->m_Desc->m_Planes[0].m_Data, src->m_Desc->m_Planes[0].m_Data + (k.first - 1) * stride);
            EXPECT_EQ(dst->m_BufState, 2);
            MxLineSegments line;
            ASSERT_EQ(dst->GetLineSegments(1, line), ZQAPI_OK);
            EXPECT_EQ(line[0].m_Data[0], 10 + k.first);  // frame line first + 1
        } else {
            ASSERT_EQ(tf->AllocateBuf(frame), ZQAPI_OK);
        }
        ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
        for (int y = 0; y < k.lines; ++y)
            EXPECT_EQ(dst->m_Desc->m_Planes[0].m_Data[y * stride + 7], 10 + k.first - 1 + y) << k.first << " " << y;
        // One source serves all the cases, so uses recorded on it are dropped before the next case
        // registers its own.
        src->m_Uses.clear();
    }

    // A shareable destination that got memory of its own still receives the lines.
    Ref<MxDataBufVideo> own(NewVideo(frame, 0, w, lines, 1));
    Ref<MxActionTf> tf(new MxActionTf());
    tf->SetSrcBuf(src.get());
    tf->SetBuf(own.get());
    ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
    EXPECT_EQ(tf->m_Flags, 0u);
    // CanShare is only a permission. Nobody registers a use or shares the memory here, so Execute
    // has to copy the lines.
    EXPECT_TRUE(tf->CanShare());
    ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
    EXPECT_EQ(PlaneBytes(*own.get(), 0), PlaneBytes(*src.get(), 0));
}

// An ancillary buffer of 16-bit words over the caller's memory.
MxDataBufAnc* Anc(std::vector<std::uint16_t>& words, std::int32_t format, std::int32_t compact, std::int32_t valid,
                  std::int32_t first, std::int32_t lines)
{
    // The buffer points into the vector, which must outlive it and must not be resized meanwhile.
    // Sizes differ in unit: m_Size is in bytes, m_ValidWords in 16-bit words, so 64 words are 128
    // bytes. The caller takes the returned object into a Ref.
    auto* buf = new MxDataBufAnc();
    buf->m_PxFmt = format;
    buf->m_NumPlanes = 1;
    buf->m_Compact = compact;
    buf->m_StartLine = first;
    buf->m_NumLines = lines;
    // The lower bound of 1 avoids a division by zero when no lines are given.
    buf->m_SymsPerLine = std::int32_t(words.size()) / std::max(lines, 1);
    buf->m_Planes[0].m_Data = reinterpret_cast<std::uint8_t*>(words.data());
    buf->m_Planes[0].m_Size = std::int32_t(2 * words.size());
    buf->m_Planes[0].m_ValidWords = valid;
    buf->m_BufState = 2;
    return buf;
}

TEST(MxTransformAction, AncillaryCopiesAndExtractsHancAreas)
{
    Collection c;
    Frame frame(c, kHd);
    // Equal buffers still copy, valid words and all.
    std::vector<std::uint16_t> a(64), b(64, 0xEEEE);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = std::uint16_t(i * 7);
    Ref<MxDataBufAnc> from(Anc(a, 2, 0, 40, 1, 1));
    Ref<MxDataBufAnc> to(Anc(b, 2, 0, 0, 1, 1));
    Ref<MxActionTf> tf(new MxActionTf());
    tf->SetSrcBuf(from.get());
    tf->SetBuf(to.get());
    ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
    EXPECT_EQ(tf->m_Flags, MxActionTf::kCopy);
    ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
    EXPECT_EQ(to->m_Planes[0].m_ValidWords, 40);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 40, b.begin()));
    // Only the 40 valid words are copied, not the full 64: the first word after them keeps its
    // fill value, where the source has 280.
    EXPECT_EQ(b[40], 0xEEEE);

    // Whole blanking lines with timing references to per-line HANC areas; line 3 is missing.
    const MxFramePropsSdi& t = frame.m_VidStd.m_FrameProps;
    const std::int32_t eav = t.m_NumEavSyms, sav = t.m_NumSavSyms, hanc = t.GetNumHancSyms(false);
    const std::int32_t perLine = eav + hanc + sav, lines = t.GetNumLines();
    ASSERT_EQ(eav, 16);
    std::vector<std::uint16_t> whole;
    // Appends a timing reference with every word doubled for the two interleaved channels. That is
    // 8 words, or 16 when a line number and two more fixed pairs follow; the latter must equal the
    // EAV length asserted above.
    auto trs = [&](std::uint16_t xyz, int line) {
        const std::uint16_t base[4] = {0x3FF, 0, 0, xyz};
        for (int k = 0; k < 4; ++k)
            whole.insert(whole.end(), {base[k], base[k]});
        if (line > 0) {
            const std::uint16_t ln0 = std::uint16_t((line & 0x7F) << 2), ln1 = std::uint16_t(((line >> 7) & 0xF) << 2);
            whole.insert(whole.end(), {ln0, ln0, ln1, ln1, 0x111, 0x111, 0x222, 0x222});
        }
    };
    // Each line carries just ten HANC words, with values that depend on the line number, and the
    // lines follow each other without gaps.
    for (int line : {1, 2, 4}) {
        trs(0x274, line);
        for (int k = 0; k < 10; ++k)
            whole.push_back(std::uint16_t(0x100 * line + k));
        trs(0x200, 0);
    }
    // The fill value differs from zero, so the checks below can tell areas the action cleared from
    // areas it never touched.
    std::vector<std::uint16_t> out(std::size_t(perLine) * lines, 0xEEEE);
    Ref<MxDataBufAnc> blank(Anc(whole, 2, 1, std::int32_t(whole.size()), 1, lines));
    Ref<MxDataBufAnc> areas(Anc(out, 2, 0, 0, 1, lines));
    areas->m_SymsPerLine = perLine;
    Ref<MxActionTf> ex(new MxActionTf());
    ex->SetSrcBuf(blank.get());
    ex->SetBuf(areas.get());
    ASSERT_EQ(ex->CheckBuffers(frame), ZQAPI_OK);
    EXPECT_EQ(ex->m_Flags, MxActionTf::kAncLines);
    ASSERT_EQ(ex->Execute(frame, true), ZQAPI_OK);
    const std::size_t lineWords = std::size_t(eav + 10 + sav);
    // Source lines are packed lineWords apart, output lines perLine apart. The EAV and the ten
    // words stay at the front, the rest of the HANC area is zeroed, and the SAV moves to its fixed
    // place at eav + hanc.
    for (int n = 0; n < 2; ++n) {
        const std::uint16_t* got = out.data() + std::size_t(perLine) * std::size_t(n);
        const std::uint16_t* src = whole.data() + lineWords * std::size_t(n);
        EXPECT_TRUE(std::equal(src, src + eav + 10, got)) << n;
        EXPECT_TRUE(std::all_of(got + eav + 10, got + eav + hanc, [](std::uint16_t v) { return v == 0; })) << n;
        EXPECT_TRUE(std::equal(src + eav + 10, src + lineWords, got + eav + hanc)) << n;
    }
    EXPECT_TRUE(std::all_of(out.begin() + 2 * perLine, out.end(), [](std::uint16_t v) { return v == 0; }));
    // The valid size covers all lines, including the cleared ones.
    EXPECT_EQ(areas->GetValidSize(), perLine * lines);
}

TEST(MxTransformAction, Failures)
{
    Collection c;
    Frame frame(c, kHd);
    Ref<MxActionTf> empty(new MxActionTf());
    // With neither source nor destination set, planning itself fails.
    EXPECT_EQ(empty->CheckBuffers(frame), ZQAPI_E_INVALID_BUF);

    Ref<MxDataBufRawSdi> raw(new MxDataBufRawSdi(nullptr, -1));
    Ref<MxDataBufVideo> video(Picture(frame, 1));
    Ref<MxActionTf> mixed(new MxActionTf());
    mixed->SetSrcBuf(raw.get());
    mixed->SetBuf(video.get());
    // Raw SDI and video buffers are different kinds, which planning already rejects, unlike an
    // unsupported pair of pixel formats.
    EXPECT_EQ(mixed->CheckBuffers(frame), ZQAPI_E_INVALID_TYPE);

    // A pair without an operation fails per frame; a failed prerequisite is reported and signalled.
    Ref<MxDataBufVideo> v210(Picture(frame, 16));
    Ref<MxDataBufVideo> rgb(Picture(frame, 14));
    Ref<MxActionTf> none(new MxActionTf());
    none->SetSrcBuf(v210.get());
    none->SetBuf(rgb.get());
    ASSERT_EQ(none->CheckBuffers(frame), ZQAPI_OK);
    EXPECT_EQ(none->Execute(frame, true), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(none->Execute(frame, false), ZQAPI_E_INTERNAL);
    EXPECT_EQ(none->m_Result, ZQAPI_E_INTERNAL);
    // A zero wait succeeds although the action failed: it reports that the action is done, not
    // that it worked. The outcome has to be read from m_Result.
    EXPECT_EQ(none->WaitDone(0), ZQAPI_OK);
}

}  // namespace MxTransformActionTestLocal
