/*
 * Puts a small transform filter between a push source and a grabber and checks each sample that
 * comes through. The source makes a stream type, the transform inverts the bytes and offers video,
 * and the grabber accepts nothing but video, so the graph only connects through the transform. The
 * input side has to be connected first. Samples for which the transform returns S_FALSE go missing
 * at the grabber, and the comparison loop skips their indices.
 */
#include "platform/media/FilterGraph.h"
#include "platform/media/PushSource.h"
#include "platform/media/SampleGrabber.h"
#include "platform/media/TransformFilter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TransformFilterTestLocal {

namespace {

inline constexpr CLSID CLSID_Inverter = MakeGuid("{7D0E5A21-3B4C-4D5E-8F60-718293A4B5C6}");

// Inverts every byte, turns stream input into video output, and drops samples whose first byte
// is 0xFF.
class Inverter : public CTransformFilter {
public:
    Inverter() : CTransformFilter("Inverter", nullptr, CLSID_Inverter) {}
    // Counts the calls of StartStreaming and StopStreaming; the test expects one of each for a
    // single run and stop.
    int started = 0, stopped = 0;

    HRESULT CheckInputType(const CMediaType* type) override
    {
        return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        return in->majortype == MEDIATYPE_Stream && out->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers exactly one output type, at position 0. A higher position ends the enumeration with a
    // success code, while a negative one is an error.
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // 256 bytes match the source's sample size, so an output buffer is as large as the largest
        // input and Transform can copy without a check of its own.
        request->cBuffers = 2;
        request->cbBuffer = 256;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const long n = in->GetActualDataLength();
        // S_FALSE drops the sample without stopping the stream. The length is tested first, so
        // that an empty sample's buffer is not read.
        if (n > 0 && src[0] == 0xFF)
            return S_FALSE;
        for (long i = 0; i < n; ++i)
            dst[i] = BYTE(~src[i]);
        // Only the bytes and the length are set here. The times and the discontinuity that the
        // test finds on the output come from the base class.
        out->SetActualDataLength(n);
        return S_OK;
    }
    HRESULT StartStreaming() override
    {
        ++started;
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        ++stopped;
        return S_OK;
    }
};

TEST(TransformFilter, TransformsEachSampleKeepingItsTimesAndPassesTheEndOfStream)
{
    CMediaType streamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    auto source = ComPtr<CPushSource>(new CPushSource(streamType, 256, 2, [](IMediaSample* s, long i) {
        if (i >= 100)
            return S_FALSE;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        // Indices 9, 19 and so on up to 99 get the byte that the transform drops. The other values
        // stay at 98 or below, so none of them is 0xFF by accident.
        data[0] = i % 10 == 9 ? 0xFF : BYTE(i);
        data[1] = 0x0F;
        s->SetActualDataLength(2);
        REFERENCE_TIME start = i * 1000, stop = start + 1000;
        s->SetTime(&start, &stop);
        s->SetDiscontinuity(i == 0);
        return S_OK;
    }));
    auto inverter = ComPtr<Inverter>(new Inverter());
    auto grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
    auto graph = ComPtr<CFilterGraph>(new CFilterGraph());
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(inverter.Get(), u"Inverter"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
    // The output cannot connect before the input.
    EXPECT_NE(graph->Connect(inverter->GetPin(1), grabber->InputPin()), S_OK);
    // Pin 0 is the transform's input and pin 1 its output.
    ASSERT_EQ(graph->Connect(source->OutputPin(), inverter->GetPin(0)), S_OK);
    ASSERT_EQ(graph->Connect(inverter->GetPin(1), grabber->InputPin()), S_OK);
    EXPECT_TRUE(grabber->InputPin()->CurrentMediaType().subtype == MEDIASUBTYPE_RGB32);

    const std::vector<IBaseFilter*> order = graph->FiltersDownstreamFirst();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], static_cast<IBaseFilter*>(grabber.Get()));
    EXPECT_EQ(order[1], static_cast<IBaseFilter*>(inverter.Get()));

    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_TRUE(grabber->WaitForEndOfStream(10000));
    const std::vector<GrabbedSample> samples = grabber->Samples();
    ASSERT_EQ(samples.size(), 90u);  // every tenth was dropped by the transform
    // Follows the source's index and not the position in the list: after sample 8 it stands at 9,
    // is moved to 10, and is compared with the tenth sample received. The drop at 99 needs no
    // step, since nothing follows it.
    long i = 0;
    for (const GrabbedSample& s : samples) {
        if (i % 10 == 9)
            ++i;
        ASSERT_EQ(s.data.size(), 2u);
        // The inner cast limits the index to a byte; the outer one cuts off the high bits that ~
        // sets after promotion to int. Index 1 gives 0xFE.
        EXPECT_EQ(s.data[0], BYTE(~BYTE(i)));
        EXPECT_EQ(s.data[1], 0xF0);
        EXPECT_EQ(s.start, i * 1000);
        EXPECT_EQ(s.stop, i * 1000 + 1000);
        // A dropped sample leaves no mark on its successor: sample 10 must arrive without a
        // discontinuity.
        EXPECT_EQ(s.discontinuity, i == 0);
        ++i;
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(inverter->started, 1);
    EXPECT_EQ(inverter->stopped, 1);
}

}  // namespace

}  // namespace TransformFilterTestLocal
