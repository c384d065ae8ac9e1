// The 4K actions on a 3840 x 2160 picture: square division equal to the encoder's crop of each
// quadrant, two-sample interleave equal to the reference of tools/pixelconvfixtures, the combine
// the exact inverse of the split, the windows that start lower or on an even line, the direct and
// converted pairs; the raw split against the raw link multiplex; and, counted by a global operator
// new, no allocation from one frame to the next once an action is planned.

#include <gtest/gtest.h>

#include "tests/CountingAllocator.h"

#include "MxActionTestFrame.h"
#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxRaw4kSplit.h"
#include "Zqapi/pixelconv/MxTransform.h"
#include "tests/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace Mx4kActionsTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Zqapi::MxActionTest;
using Bytes = std::vector<std::uint8_t>;

// The video standard of each 2160-line Frame in these tests. The Frame's third argument picks how
// the picture is shared among its links: 1 is square division, 0 is two-sample interleave.
constexpr std::int32_t k2160p25 = 64;
// A link is half the picture in both directions, so four links hold exactly one picture: 4 * 1920
// * 1080 = 3840 * 2160. This holds for quadrants and for interleaved samples alike.
constexpr int kW = 3840, kH = 2160, kLW = 1920, kLH = 1080;

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

// A scratch directory that lives as long as the test body. When it cannot be made, path stays
// empty and the destructor has nothing to remove.
struct TempDir {
    TempDir()
    {
        // mkdtemp writes the generated name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/qv4kXXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~TempDir()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// True only for exit status 0. A program that is not installed therefore reads as false, which is
// how the tests decide to skip. The command's output is discarded, so a failure shows only through
// the result.
bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The trailing space lets callers append arguments directly. -y matters because a second Encode in
// the same directory writes over the files of the first.
const char* kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// The encoder's test picture in a layout, and its four quadrants (square division order).
struct Encoded {
    // The quadrants run top left, top right, bottom left, bottom right, the order in which the
    // links are added to the actions. Both members are empty if any step of the encoding failed,
    // so callers check sizes before comparing.
    Bytes picture;
    std::vector<Bytes> quadrants;
};

// Writes one source frame to a file first and makes the picture and all four crops from that file,
// so they share the same samples. The files stay in the directory afterwards: the interleave test
// hands the one named pic to its reference script.
Encoded Encode(const TempDir& dir, const std::string& pixFmt, const std::string& codec)
{
    Encoded e;
    const std::string src = dir.path + "/src.yuv";
    // Despite its name this can be a packed format: uyvy422 is kept as it is, and any other
    // request gets 10-bit planar 4:2:2 as the source.
    const std::string planar = pixFmt == "uyvy422" ? "uyvy422" : "yuv422p10le";
    if (!Shell(std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v 1 -pix_fmt " + planar +
             " -f rawvideo '" + src + "'"))
        return e;
    auto encode = [&](const std::string& filter, const std::string& out) {
        // An empty codec leaves the output raw in the source's own pixel format; otherwise the
        // codec arguments take the place of the output's -pix_fmt.
        return Shell(std::string(kFfmpeg) + "-f rawvideo -pix_fmt " + planar + " -s 3840x2160 -i '" + src + "' " + filter +
                   " " + (codec.empty() ? "-pix_fmt " + planar : codec) + " -f rawvideo '" + out + "'");
    };
    if (!encode("", dir.path + "/pic"))
        return e;
    e.picture = ReadFile(dir.path + "/pic");
    // Crop origins by quadrant: q = 1 starts at 1920:0, q = 2 at 0:1080 and q = 3 at 1920:1080.
    const int xs[4] = {0, kLW, 0, kLW}, ys[4] = {0, 0, kLH, kLH};
    for (int q = 0; q < 4; ++q) {
        const std::string out = dir.path + "/q" + std::to_string(q);
        if (!encode("-vf crop=1920:1080:" + std::to_string(xs[q]) + ":" + std::to_string(ys[q]), out))
            return Encoded{};
        e.quadrants.push_back(ReadFile(out));
    }
    return e;
}

// Covers plane 0 only, which is enough for single-plane formats. The test that also runs other
// formats goes through the planes one by one with PlaneBytes instead.
Bytes LinesOf(const MxDataBufVideo& buf)
{
    const std::int64_t n = MxBufLayout::GetLineNumBytes(buf.m_Desc->m_PxFmt, 0, buf.m_Desc->m_Width, 1);
    return PlaneBytes(buf, 0, n);
}

// The inverse of LinesOf: takes the lines of plane 0 packed one after another, as the encoder
// writes them, and places them in the buffer.
void SetLines(MxDataBufVideo& buf, const Bytes& b)
{
    SetPlaneBytes(buf, 0, b, MxBufLayout::GetLineNumBytes(buf.m_Desc->m_PxFmt, 0, buf.m_Desc->m_Width, 1));
}

// Four quarter-size video buffers, numbered by link. The vector holds one reference to each and
// the destructor gives it back, so an action that uses them must not run after this object is
// gone.
struct Links {
    Links(IMxFrame& frame, std::int32_t format, std::int32_t first = 1)
    {
        for (int k = 0; k < 4; ++k)
            bufs.push_back(NewVideo(frame, format, kLW, kLH, first, 1, k));
    }
    ~Links()
    {
        for (MxDataBufVideo* b : bufs)
            b->Release();
    }
    std::vector<MxDataBufVideo*> bufs;
};

// Plans and runs a split once. Links are added in index order, because their position decides
// which part of the picture each one receives. A failed Prepare is returned as it is, and Execute
// is then not called.
ZQAPI_RESULT Split(IMxFrame& frame, MxDataBufVideo* picture, Links& links, std::int32_t first = 1, std::int32_t lines = kH)
{
    Ref<MxActionSplit4k> split(new MxActionSplit4k(picture, first, lines));
    for (MxDataBufVideo* b : links.bufs)
        split->AddLink(b);
    const ZQAPI_RESULT r = split->Prepare(frame);
    return ZqFailed(r) ? r : split->Execute(frame, true);
}

// The reverse of Split, with the same order of calls. When asked, it also reports whether the plan
// writes straight into the target, with no intermediate picture and no conversion after the
// combine.
ZQAPI_RESULT Combine(IMxFrame& frame, const std::vector<MxDataBufVideo*>& links, MxDataBufVideo* target,
                     bool* direct = nullptr)
{
    Ref<MxActionCombine4k> combine(new MxActionCombine4k(target));
    for (MxDataBufVideo* b : links)
        combine->AddLink(b);
    const ZQAPI_RESULT r = combine->Prepare(frame);
    // The plan exists only once Prepare has run, so this is read after it.
    if (direct != nullptr)
        *direct = combine->m_PostTf == nullptr && combine->m_Combined == target;
    return ZqFailed(r) ? r : combine->Execute(frame, true);
}

TEST(Mx4kActions, SquareDivisionEqualsTheEncodersQuadrants)
{
    if (!Shell("ffmpeg -version"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    Collection c;
    Frame frame(c, k2160p25, 1);
    ASSERT_TRUE(frame.m_VidStd.Is4kLinkStd1());

    // 8-bit interleaved: split, each link the crop; combined back, the picture.
    const Encoded uyvy = Encode(dir, "uyvy422", "");
    ASSERT_EQ(uyvy.quadrants.size(), 4u);
    // Two bytes a pixel in 8-bit 4:2:2: 3840 * 2 * 2160 = 16588800 bytes.
    ASSERT_EQ(uyvy.picture.size(), std::size_t(kW * 2 * kH));
    Ref<MxDataBufVideo> picture(NewVideo(frame, 0, kW, kH));
    SetLines(*picture.get(), uyvy.picture);
    Links links(frame, 0);
    ASSERT_EQ(Split(frame, picture.get(), links), ZQAPI_OK);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(LinesOf(*links.bufs[std::size_t(q)]), uyvy.quadrants[std::size_t(q)]) << q;
    bool direct = false;
    Ref<MxDataBufVideo> back(NewVideo(frame, 0, kW, kH));
    ASSERT_EQ(Combine(frame, links.bufs, back.get(), &direct), ZQAPI_OK);
    EXPECT_TRUE(direct);
    EXPECT_EQ(LinesOf(*back.get()), uyvy.picture);

    // V210 to the 10-bit working format of the links: each link, in V210, the encoder's crop.
    const Encoded v210 = Encode(dir, "yuv422p10le", "-c:v v210");
    ASSERT_EQ(v210.quadrants.size(), 4u);
    Ref<MxDataBufVideo> pic10(NewVideo(frame, 16, kW, kH));
    // V210 puts 6 pixels into 16 bytes, so a line takes 3840 / 6 * 16 = 10240 bytes. That is a
    // multiple of 128, so the encoder's lines carry no padding and can be copied in unchanged.
    ASSERT_EQ(pic10->m_Desc->m_Planes[0].m_Stride, 10240);
    SetLines(*pic10.get(), v210.picture);
    Links links10(frame, 1);
    ASSERT_EQ(Split(frame, pic10.get(), links10), ZQAPI_OK);
    // The links hold the working format and the encoder's crops are V210, so each link is
    // converted before the bytes can be compared. A 1920-pixel line is 5120 bytes, again without
    // padding.
    for (int q = 0; q < 4; ++q) {
        Ref<MxDataBufVideo> quadrant(NewVideo(frame, 16, kLW, kLH));
        Ref<MxActionTf> tf(new MxActionTf());
        tf->SetSrcBuf(links10.bufs[std::size_t(q)]);
        tf->SetBuf(quadrant.get());
        ASSERT_EQ(tf->CheckBuffers(frame), ZQAPI_OK);
        ASSERT_EQ(tf->Execute(frame, true), ZQAPI_OK);
        EXPECT_EQ(LinesOf(*quadrant.get()), v210.quadrants[std::size_t(q)]) << q;
    }
    Ref<MxDataBufVideo> back10(NewVideo(frame, 16, kW, kH));
    ASSERT_EQ(Combine(frame, links10.bufs, back10.get(), &direct), ZQAPI_OK);
    EXPECT_TRUE(direct);  // links in the working format combine straight into V210
    EXPECT_EQ(LinesOf(*back10.get()), v210.picture);
}

TEST(Mx4kActions, TwoSampleInterleaveEqualsTheReference)
{
    if (!Shell("ffmpeg -version") || !Shell("python3 -c ''"))
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    TempDir dir;
    Collection c;
    Frame frame(c, k2160p25, 0);
    ASSERT_TRUE(frame.m_VidStd.IsMultiLink4k());
    const Encoded uyvy = Encode(dir, "uyvy422", "");
    ASSERT_FALSE(uyvy.picture.empty());
    // The script reads the picture that Encode left behind and writes the four links into one
    // file, link after link. That is why the reference is as large as the picture and why the loop
    // below joins the links in index order.
    ASSERT_TRUE(Shell("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' split 8 3840 2160 '" +
                    dir.path + "/pic' '" + dir.path + "/links'"));
    const Bytes reference = ReadFile(dir.path + "/links");
    ASSERT_EQ(reference.size(), uyvy.picture.size());

    Ref<MxDataBufVideo> picture(NewVideo(frame, 0, kW, kH));
    SetLines(*picture.get(), uyvy.picture);
    Links links(frame, 0);
    ASSERT_EQ(Split(frame, picture.get(), links), ZQAPI_OK);
    Bytes got;
    for (MxDataBufVideo* b : links.bufs) {
        const Bytes l = LinesOf(*b);
        got.insert(got.end(), l.begin(), l.end());
    }
    EXPECT_TRUE(got == reference);

    // Combined back: the picture, in 8 bits and through the working format into 16-bit words.
    Ref<MxDataBufVideo> back(NewVideo(frame, 0, kW, kH));
    ASSERT_EQ(Combine(frame, links.bufs, back.get()), ZQAPI_OK);
    EXPECT_TRUE(LinesOf(*back.get()) == uyvy.picture);

    // A window starting on picture line 2: its first line comes from links 2 and 3.
    Ref<MxDataBufVideo> lower(NewVideo(frame, 0, kW, kH - 1, 2));
    ASSERT_EQ(Combine(frame, links.bufs, lower.get()), ZQAPI_OK);
    // The window leaves out one line, 3840 * 2 = 7680 bytes. The combine has to choose links by
    // the line's number in the picture; counting from the top of the window would take the first
    // line from links 0 and 1.
    EXPECT_TRUE(LinesOf(*lower.get()) == Bytes(uyvy.picture.begin() + kW * 2, uyvy.picture.end()));
}

// A 10-bit picture of random samples in the working format.
MxDataBufVideo* RandomPicture(IMxFrame& frame, unsigned seed)
{
    // The caller takes over the reference. The generator's sequence is fixed by the C++ standard,
    // so a seed gives the same picture on every platform.
    MxDataBufVideo* p = NewVideo(frame, 1, kW, kH);
    std::mt19937 rng(seed);
    Bytes b(std::size_t(MxBufLayout::GetLineNumBytes(1, 0, kW, 1)) * kH);
    // Four bytes of each 32-bit draw: a quarter of the generator's calls, slow in the unoptimised build.
    for (std::size_t i = 0; i < b.size(); i += 4) {
        const std::uint32_t r = std::uint32_t(rng());
        // The min keeps the last copy inside the buffer should the size not be a multiple of four.
        std::memcpy(b.data() + i, &r, std::min<std::size_t>(4, b.size() - i));
    }
    SetLines(*p, b);
    return p;
}

TEST(Mx4kActions, CombineInvertsTheSplitForEveryLinkStandardAndPair)
{
    struct Case {
        // The link standard, then the pixel format numbers of the picture and of the links.
        std::int32_t linkStd, picture, links;
    };
    // Direct 10-bit pairs, the 16-bit interleaved pairs and a picture the split converts first.
    for (const Case& k : {Case{1, 1, 1}, Case{0, 1, 1}, Case{2, 2, 2}, Case{3, 16, 1}, Case{1, 10, 2}, Case{0, 6, 2}}) {
        Collection c;
        Frame frame(c, k2160p25, k.linkStd);
        Ref<MxDataBufVideo> working(RandomPicture(frame, unsigned(10 + k.linkStd)));
        // The random samples are first converted into the case's picture format, and that result
        // is what the round trip is compared with. A conversion that drops bits therefore happens
        // before the comparison's starting point and cannot fail the test.
        Ref<MxDataBufVideo> picture(NewVideo(frame, k.picture, kW, kH));
        Ref<MxActionTf> to(new MxActionTf());
        to->SetSrcBuf(working.get());
        to->SetBuf(picture.get());
        ASSERT_EQ(to->CheckBuffers(frame), ZQAPI_OK);
        ASSERT_EQ(to->Execute(frame, true), ZQAPI_OK) << k.picture;
        Links links(frame, k.links);
        ASSERT_EQ(Split(frame, picture.get(), links), ZQAPI_OK) << k.linkStd << " " << k.picture;
        Ref<MxDataBufVideo> back(NewVideo(frame, k.picture, kW, kH));
        ASSERT_EQ(Combine(frame, links.bufs, back.get()), ZQAPI_OK) << k.linkStd << " " << k.picture;
        // All planes are compared, each with its own line length, since a picture format may keep
        // its components in separate planes.
        for (int i = 0; i < picture->m_Desc->m_NumPlanes; ++i) {
            const std::int64_t n = MxBufLayout::GetLineNumBytes(k.picture, i, kW, 1);
            EXPECT_TRUE(PlaneBytes(*back.get(), i, n) == PlaneBytes(*picture.get(), i, n)) << k.linkStd << " " << k.picture;
        }
    }
}

TEST(Mx4kActions, WindowsAndPlanning)
{
    Collection c;
    Frame frame(c, k2160p25, 1);
    Ref<MxDataBufVideo> picture(RandomPicture(frame, 3));
    Links links(frame, 1);
    ASSERT_EQ(Split(frame, picture.get(), links), ZQAPI_OK);

    // Only links 2 and 3 in the window, combined into 8 bits: an intermediate 1080 lines lower.
    Ref<MxDataBufVideo> bottom(NewVideo(frame, 0, kW, kLH, kLH + 1, 1, -1, false));
    Ref<MxActionCombine4k> combine(new MxActionCombine4k(bottom.get()));
    combine->AddLink(links.bufs[2]);
    combine->AddLink(links.bufs[3]);
    ASSERT_EQ(combine->Prepare(frame), ZQAPI_OK);
    // The links are 10-bit and the target is 8-bit, so the plan combines into a buffer in the
    // links' format and converts afterwards.
    ASSERT_NE(combine->m_PostTf, nullptr);
    const MxVideoBufDesc& between = *static_cast<MxDataBufVideo*>(combine->m_Combined)->m_Desc;
    // The intermediate carries the window's own start line. Starting at 1 instead, it would stand
    // for the upper half of the picture.
    EXPECT_EQ(between.m_Planes[0].m_StartLine, kLH + 1);
    EXPECT_EQ(between.m_PxFmt, 1);
    ASSERT_EQ(combine->Execute(frame, true), ZQAPI_OK);
    // The expected lines are made without any link: the whole picture is converted to 8 bits and
    // its first 1080 lines, 3840 * 2 * 1080 = 8294400 bytes, are cut off.
    Ref<MxDataBufVideo> all8(NewVideo(frame, 0, kW, kH));
    Ref<MxActionTf> to8(new MxActionTf());
    to8->SetSrcBuf(picture.get());
    to8->SetBuf(all8.get());
    ASSERT_EQ(to8->CheckBuffers(frame), ZQAPI_OK);
    ASSERT_EQ(to8->Execute(frame, true), ZQAPI_OK);
    const Bytes whole = LinesOf(*all8.get());
    EXPECT_TRUE(LinesOf(*bottom.get()) == Bytes(whole.begin() + kW * 2 * kLH, whole.end()));

    // A working-format picture split into working-format links reads the picture in place.
    Ref<MxActionSplit4k> split(new MxActionSplit4k(picture.get(), 1, kH));
    for (MxDataBufVideo* b : links.bufs)
        split->AddLink(b);
    ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
    EXPECT_TRUE(split->m_PreTf->m_Shared);
    // Equal data pointers prove that nothing was copied, so the split works on whatever the
    // picture holds when Execute runs.
    EXPECT_EQ(split->m_Intermediate->m_Desc->m_Planes[0].m_Data, picture->m_Desc->m_Planes[0].m_Data);

    // Failures are the action's result and signalled.
    Frame hd(c, 58);
    // A video split with no links already fails in Prepare, unlike the raw split, where the
    // refusal is checked on Execute.
    Ref<MxActionSplit4k> noLinks(new MxActionSplit4k(picture.get(), 1, kH));
    EXPECT_EQ(noLinks->Prepare(frame), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(split->Execute(hd, true), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(split->Execute(frame, false), ZQAPI_E_INTERNAL);
    // A timeout of zero does not wait, so success means that the action was already signalled,
    // although both runs above failed. A waiter would otherwise hang on a failed action.
    EXPECT_EQ(split->WaitDone(0), ZQAPI_OK);
}

// ---- Raw lines ----

struct RawLinks {
    // Init with a last argument of 1 sizes a buffer for one link; the sources in the tests below
    // pass 4. Checks here are EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    RawLinks(IMxFrame& frame, std::int32_t format, std::int32_t lines)
    {
        MxRawSdiSettings s;
        s.m_Format = format;
        s.m_NumLines = lines;
        for (int k = 0; k < 4; ++k) {
            auto* b = new MxDataBufRawSdi(nullptr, k);
            EXPECT_EQ(b->Init(s, frame.m_VidStd.m_FrameProps, 1), ZQAPI_OK);
            EXPECT_EQ(b->Allocate(frame), ZQAPI_OK);
            bufs.push_back(b);
        }
    }
    ~RawLinks()
    {
        for (MxDataBufRawSdi* b : bufs)
            b->Release();
    }
    // The planes follow the link order, which the multiplex depends on.
    MxPlaneList List() const
    {
        MxPlaneList l;
        for (MxDataBufRawSdi* b : bufs)
            l.push_back(MxRawPlane(*b->m_Desc));
        return l;
    }
    std::vector<MxDataBufRawSdi*> bufs;
};

// The bytes of a raw buffer's lines (without the padding after them).
Bytes RawBytes(const MxRawSdiBufDesc& d)
{
    // Measures all lines as a single run of m_SamplesPerLine * m_NumLines samples, so it suits
    // buffers whose lines follow each other without gaps. It is used on link buffers only, not on
    // the source with aligned lines. The cast makes the product 64-bit.
    const std::int64_t n = MxBufLayout::GetLineNumBytes(d.m_Format, 0, std::int64_t(d.m_SamplesPerLine) * d.m_NumLines, 1);
    return Bytes(d.m_Data, d.m_Data + n);
}

TEST(Mx4kActions, RawSplitUndoesTheLinkMultiplex)
{
    constexpr std::int32_t lines = 6;
    for (std::int32_t format : {1, 2}) {
        for (std::int32_t alignment : {-1, 64}) {
            Collection c;
            Frame frame(c, k2160p25, 0);
            RawLinks links(frame, format, lines);
            // Each combination gets its own seed: 6, 71, 13 and 78.
            std::mt19937 rng(unsigned(format * 7 + alignment));
            std::vector<Bytes> original;
            for (MxDataBufRawSdi* b : links.bufs) {
                // In format 2 a symbol is a 16-bit little-endian word, and its odd byte is the
                // high one. Masking that byte with 3 keeps the word within 10 bits, at most 0x3FF.
                // Format 1 is packed, so all its bits are free.
                for (std::int32_t i = 0; i < b->m_Desc->m_Size; ++i)
                    b->m_Desc->m_Data[i] = std::uint8_t(format == 2 && i % 2 == 1 ? rng() & 3 : rng());
                original.push_back(RawBytes(*b->m_Desc));
            }
            // The frame's raw lines: the four links multiplexed by the transform object's base.
            MxRawSdiSettings s;
            s.m_Format = format;
            s.m_NumLines = lines;
            s.m_LineAlignment = alignment;
            Ref<MxDataBufRawSdi> source(new MxDataBufRawSdi(nullptr, -1));
            ASSERT_EQ(source->Init(s, frame.m_VidStd.m_FrameProps, 4), ZQAPI_OK);
            ASSERT_EQ(source->Allocate(frame), ZQAPI_OK);
            MxPlaneList list = links.List();
            MxPlaneDesc raw = MxRawPlane(*source->m_Desc);
            ASSERT_EQ(raw.Width, 4 * list[0].Width);  // four links' symbols a line
            // The multiplex must match the symbol format of the buffers, as the action's own split
            // has to.
            if (format == 1)
                MxTransform().CombineRawPacked10(&list, &raw);
            else
                MxTransform().CombineRaw16(&list, &raw);
            // With the links cleared, the bytes compared at the end can only have come from the
            // split.
            for (MxDataBufRawSdi* b : links.bufs)
                std::memset(b->m_Desc->m_Data, 0, std::size_t(b->m_Desc->m_Size));

            Ref<MxActionSplit4kRaw> split(new MxActionSplit4kRaw(source.get()));
            for (MxDataBufRawSdi* b : links.bufs)
                split->AddLinkBuffer(b);
            ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
            // The multiplex layout is the frame's own: its memory is read in place.
            EXPECT_TRUE(split->m_Tf->m_Shared) << format << " " << alignment;
            EXPECT_EQ(split->m_Multiplex->m_Desc->m_Data, source->m_Desc->m_Data);
            ASSERT_EQ(split->Execute(frame, true), ZQAPI_OK) << format << " " << alignment;
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_TRUE(RawBytes(*links.bufs[k]->m_Desc) == original[k]) << format << " " << alignment << " " << k;
        }
    }
}

TEST(Mx4kActions, RawActionsRefuseSquareDivisionAndMixedSymbols)
{
    Collection c;
    Frame square(c, k2160p25, 1);
    Frame interleave(c, k2160p25, 0);
    RawLinks links(interleave, 1, 2);
    RawLinks wide(interleave, 2, 2);
    MxRawSdiSettings s;
    s.m_Format = 1;
    s.m_NumLines = 2;
    Ref<MxDataBufRawSdi> source(new MxDataBufRawSdi(nullptr, -1));
    ASSERT_EQ(source->Init(s, interleave.m_VidStd.m_FrameProps, 4), ZQAPI_OK);
    ASSERT_EQ(source->Allocate(interleave), ZQAPI_OK);

    // This split is planned once, refused twice and then run successfully at the end of the test,
    // which shows that a refused Execute leaves the plan usable.
    Ref<MxActionSplit4kRaw> split(new MxActionSplit4kRaw(source.get()));
    for (MxDataBufRawSdi* b : links.bufs)
        split->AddLinkBuffer(b);
    ASSERT_EQ(split->Prepare(interleave), ZQAPI_OK);
    EXPECT_EQ(split->Execute(square, true), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(split->WaitDone(0), ZQAPI_OK);
    EXPECT_EQ(split->Execute(interleave, false), ZQAPI_E_INTERNAL);

    Ref<MxActionSplit4kRaw> mixed(new MxActionSplit4kRaw(source.get()));
    for (MxDataBufRawSdi* b : wide.bufs)
        mixed->AddLinkBuffer(b);
    // Prepare accepts 16-bit links for a packed 10-bit source; the mismatch is refused on Execute.
    ASSERT_EQ(mixed->Prepare(interleave), ZQAPI_OK);
    EXPECT_EQ(mixed->Execute(interleave, true), ZQAPI_E_NOT_SUPPORTED);

    // The raw combine: square division refused, interleave the inverse of the split.
    Ref<MxActionCombine4kRaw> combine(new MxActionCombine4kRaw(source.get()));
    for (MxDataBufRawSdi* b : links.bufs)
        combine->AddLink(b);
    ASSERT_EQ(combine->Prepare(interleave), ZQAPI_OK);
    EXPECT_EQ(combine->Execute(square, true), ZQAPI_E_NOT_SUPPORTED);
    for (MxDataBufRawSdi* b : links.bufs)
        for (std::int32_t i = 0; i < b->m_Desc->m_Size; ++i)
            b->m_Desc->m_Data[i] = std::uint8_t(i * 13 + b->m_Reserved);
    // The order matters: keep link 3, combine the links into the source, clear the links, then
    // split the source again. Without the clearing, a split that did nothing would pass.
    const Bytes before = RawBytes(*links.bufs[3]->m_Desc);
    ASSERT_EQ(combine->Execute(interleave, true), ZQAPI_OK);
    for (MxDataBufRawSdi* b : links.bufs)
        std::memset(b->m_Desc->m_Data, 0, std::size_t(b->m_Desc->m_Size));
    ASSERT_EQ(split->Execute(interleave, true), ZQAPI_OK);
    EXPECT_TRUE(RawBytes(*links.bufs[3]->m_Desc) == before);
}

// A raw split without links or with fewer than four: refused without touching a link, and the
// action's waiters are released.
TEST(Mx4kActions, RawSplitRefusesMissingLinks)
{
    Collection c;
    Frame frame(c, k2160p25, 0);
    RawLinks links(frame, 1, 2);
    MxRawSdiSettings s;
    s.m_Format = 1;
    s.m_NumLines = 2;
    Ref<MxDataBufRawSdi> source(new MxDataBufRawSdi(nullptr, -1));
    ASSERT_EQ(source->Init(s, frame.m_VidStd.m_FrameProps, 4), ZQAPI_OK);
    ASSERT_EQ(source->Allocate(frame), ZQAPI_OK);
    // The source is filled with a non-zero byte and the links with zeros, so lines copied before
    // the refusal would show in the final check.
    std::memset(source->m_Desc->m_Data, 0x5A, std::size_t(source->m_Desc->m_Size));
    for (MxDataBufRawSdi* b : links.bufs)
        std::memset(b->m_Desc->m_Data, 0, std::size_t(b->m_Desc->m_Size));

    Ref<MxActionSplit4kRaw> none(new MxActionSplit4kRaw(source.get()));
    // The result is left unchecked here; the refusal that counts is the one from Execute.
    none->Prepare(frame);
    EXPECT_EQ(none->Execute(frame, true), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(none->WaitDone(0), ZQAPI_OK);

    Ref<MxActionSplit4kRaw> three(new MxActionSplit4kRaw(source.get()));
    for (std::size_t k = 0; k < 3; ++k)
        three->AddLinkBuffer(links.bufs[k]);
    // Three links pass Prepare, so it is Execute that insists on the fourth.
    ASSERT_EQ(three->Prepare(frame), ZQAPI_OK);
    EXPECT_EQ(three->Execute(frame, true), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(three->WaitDone(0), ZQAPI_OK);
    for (MxDataBufRawSdi* b : links.bufs)
        EXPECT_TRUE(std::all_of(b->m_Desc->m_Data, b->m_Desc->m_Data + b->m_Desc->m_Size, [](std::uint8_t v) { return v == 0; }));
}

// ---- Allocations ----

// A window of a few picture lines keeps each frame's work short; the lists are the same.
constexpr std::int32_t kWindowLines = 8;
// An allocation repeated in each frame would be counted at least three times.
constexpr int kFrames = 3;

// Allocations made while `frame` runs kFrames times, after a first run it may allocate in.
template <class Run>
std::uint64_t AllocationsPerFrames(const Run& frame)
{
    // Lists that grow on first use reach their size in this uncounted run.
    EXPECT_EQ(frame(), ZQAPI_OK);
    g_allocations = 0;
    // The switch is global, so whatever is allocated between here and the reset is counted, not
    // just the action's own work. The streamed text in the loop is built only when a check fails.
    g_counting = true;
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(frame(), ZQAPI_OK) << "frame " << i;
    g_counting = false;
    return g_allocations.load();
}

TEST(Mx4kAllocation, VideoCombineAndSplitAllocateNothingPerFrame)
{
    // Without a working counter the result would be zero whatever the actions did.
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    struct Case {
        const char* name;
        std::int32_t linkStd;
        std::int32_t picture;  // the picture's format, V210 (16) or packed 10-bit UYVY (1)
    };
    for (const Case& c : {Case{"square division, packed 10-bit", 1, 1}, Case{"square division, V210", 1, 16},
                          Case{"two-sample interleave, packed 10-bit", 0, 1},
                          Case{"two-sample interleave, V210", 0, 16}}) {
        SCOPED_TRACE(c.name);
        Collection collection;
        Frame frame(collection, k2160p25, c.linkStd);
        // The links keep their full 1080 lines although the picture has 8. Square division then
        // touches only links 0 and 1, while interleave takes 4 lines from each of the four links.
        Links links(frame, 1);
        Ref<MxDataBufVideo> picture(NewVideo(frame, c.picture, kW, kWindowLines));

        Ref<MxActionCombine4k> combine(new MxActionCombine4k(picture.get()));
        for (MxDataBufVideo* b : links.bufs)
            combine->AddLink(b);
        ASSERT_EQ(combine->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return combine->Execute(frame, true); }), 0u) << "combine";

        // The line count has to be the window's 8 and not the full height, since the picture
        // buffer holds no more lines.
        Ref<MxActionSplit4k> split(new MxActionSplit4k(picture.get(), 1, kWindowLines));
        for (MxDataBufVideo* b : links.bufs)
            split->AddLink(b);
        ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return split->Execute(frame, true); }), 0u) << "split";
    }
}

TEST(Mx4kAllocation, RawCombineAndSplitAllocateNothingPerFrame)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    for (std::int32_t format : {1, 2}) {
        SCOPED_TRACE(format == 1 ? "10-bit packed" : "16-bit symbols");
        Collection collection;
        Frame frame(collection, k2160p25, 0);
        RawLinks links(frame, format, 2);
        MxRawSdiSettings s;
        s.m_Format = format;
        s.m_NumLines = 2;
        // One buffer serves both directions: the combine writes it and the split then reads it.
        // Only allocations are judged here; the contents are checked by the raw tests above.
        Ref<MxDataBufRawSdi> raw(new MxDataBufRawSdi(nullptr, -1));
        ASSERT_EQ(raw->Init(s, frame.m_VidStd.m_FrameProps, 4), ZQAPI_OK);
        ASSERT_EQ(raw->Allocate(frame), ZQAPI_OK);

        Ref<MxActionCombine4kRaw> combine(new MxActionCombine4kRaw(raw.get()));
        for (MxDataBufRawSdi* b : links.bufs)
            combine->AddLink(b);
        ASSERT_EQ(combine->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return combine->Execute(frame, true); }), 0u) << "combine";

        Ref<MxActionSplit4kRaw> split(new MxActionSplit4kRaw(raw.get()));
        for (MxDataBufRawSdi* b : links.bufs)
            split->AddLink(b);
        ASSERT_EQ(split->Prepare(frame), ZQAPI_OK);
        EXPECT_EQ(AllocationsPerFrames([&] { return split->Execute(frame, true); }), 0u) << "split";
    }
}

}  // namespace Mx4kActionsTestLocal
