/*
 * Tests an output pin that can change its media type while the graph runs. A source filter with
 * one such pin is connected to a sample grabber, and the test itself acts as the streaming thread
 * by taking, filling and delivering samples. Buffer size follows the picture size of the current
 * type, so the length of a grabbed sample tells which type its buffer was made for. The tests
 * cover when a change reaches the sink, when it is refused and what stays in force after a
 * refusal.
 */
#include "platform/media/BaseFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

namespace DynamicOutputPinTestLocal {

namespace {

inline constexpr CLSID CLSID_DynamicSource = MakeGuid("{2B7C9E40-6A1D-4F83-9B25-C4E6D8F0A1B3}");

CMediaType VideoType(std::int32_t width, std::int32_t height)
{
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    type.SetFormatType(FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biBitCount = 32;
    // Four bytes per pixel: 16 x 16 gives 1024 bytes and 64 x 32 gives 8192. The same figure
    // becomes the sample size, from which DecideBufferSize takes its buffer size.
    vih->bmiHeader.biSizeImage = std::uint32_t(width * height * 4);
    type.SetSampleSize(vih->bmiHeader.biSizeImage);
    return type;
}

// A filter with one dynamic output pin whose buffers follow the picture size of its type; the
// test drives it from its own thread.
class DynamicSource : public CBaseFilter {
public:
    class Pin : public CDynamicOutputPin {
    public:
        Pin(DynamicSource* filter, HRESULT* hr) : CDynamicOutputPin("Pin", filter, &filter->m_lock, hr, u"Out") {}
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            // Accepts any video subtype, so when NV12 is refused later on, the refusal comes from
            // the sink and not from this pin.
            return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position < 0)
                return E_INVALIDARG;
            // Offers a single type, 16 x 16, which is why the graph starts with that size.
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = VideoType(16, 16);
            return S_OK;
        }
        HRESULT SetMediaType(const CMediaType* type) override
        {
            // Counts calls before handing on to the base class, so a test can see that a type
            // change goes through this virtual method as a connection does.
            ++typesSet;
            return CDynamicOutputPin::SetMediaType(type);
        }
        int typesSet = 0;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            request->cBuffers = 2;
            // Reads the pin's current type, so the new type must be set before the buffers are
            // sized again.
            request->cbBuffer = long(CurrentMediaType().lSampleSize);
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(request, &actual);
        }
    };

    DynamicSource() : CBaseFilter("DynamicSource", nullptr, &m_lock, CLSID_DynamicSource)
    {
        HRESULT hr = S_OK;
        // Made in the constructor body, when m_lock already exists, because the pin is given that
        // lock's address. The filter owns the pin and deletes it in its destructor.
        m_pin = new Pin(this, &hr);
    }
    ~DynamicSource() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    CCritSec m_lock;
    Pin* m_pin;
};

struct DynamicGraph {
    DynamicGraph()
    {
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        source = ComPtr<DynamicSource>(new DynamicSource());
        // The sink takes RGB32 video of any size.
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)));
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Sink"), S_OK);
        EXPECT_EQ(graph->Connect(source->m_pin, grabber->InputPin()), S_OK);
        EXPECT_EQ(graph->Run(), S_OK);
    }
    // Stops the graph while the three pointers are still held; they are released after this body.
    ~DynamicGraph() { graph->Stop(); }
    HRESULT DeliverOne()
    {
        DynamicSource::Pin* pin = source->m_pin;
        // Brackets the delivery. Once this call succeeds, StopUsingOutputPin has to follow on each
        // path, also when no buffer was obtained; when it fails there is nothing to undo.
        HRESULT hr = pin->StartUsingOutputPin();
        if (FAILED(hr))
            return hr;
        IMediaSample* sample = nullptr;
        hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) {
            // Declares the whole buffer as used, so the size of the grabbed data equals the buffer
            // size.
            sample->SetActualDataLength(sample->GetSize());
            hr = pin->Deliver(sample);
            // Gives the caller's reference back whether or not delivery worked. A sample kept here
            // would hold its buffer and block a later type change.
            sample->Release();
        }
        pin->StopUsingOutputPin();
        return hr;
    }
    ComPtr<CFilterGraph> graph;
    ComPtr<DynamicSource> source;
    ComPtr<CSampleGrabber> grabber;
};

TEST(DynamicOutputPin, ChangesItsTypeWhileRunningAndTheNextSampleCarriesIt)
{
    DynamicGraph g;
    ASSERT_EQ(g.DeliverOne(), S_OK);
    const CMediaType bigger = VideoType(64, 32);
    ASSERT_EQ(g.source->m_pin->ChangeMediaType(&bigger), S_OK);
    ASSERT_EQ(g.DeliverOne(), S_OK);
    // The buffers were sized again for the new type and the sink follows it.
    const std::vector<GrabbedSample> samples = g.grabber->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data.size(), 16u * 16 * 4);
    EXPECT_EQ(samples[1].data.size(), 64u * 32 * 4);
    EXPECT_TRUE(g.grabber->InputPin()->CurrentMediaType() == bigger);
    // A further delivery shows that the stream goes on normally after the change.
    ASSERT_EQ(g.DeliverOne(), S_OK);
}

TEST(DynamicOutputPin, ASampleTakenButNotDeliveredLeavesTheChangeToTheNextOneDelivered)
{
    // A filter may take a sample only to learn its buffer's layout and give it back undelivered:
    // the change must still reach the downstream pin with the next sample delivered.
    DynamicGraph g;
    ASSERT_EQ(g.DeliverOne(), S_OK);
    const int setBefore = g.source->m_pin->typesSet;
    const CMediaType bigger = VideoType(64, 32);
    ASSERT_EQ(g.source->m_pin->ChangeMediaType(&bigger), S_OK);
    // The pin learned the type the way it does on connection.
    EXPECT_EQ(g.source->m_pin->typesSet, setBefore + 1);
    IMediaSample* probe = nullptr;
    ASSERT_EQ(g.source->m_pin->GetDeliveryBuffer(&probe, nullptr, nullptr, 0), S_OK);
    AM_MEDIA_TYPE* attached = nullptr;
    // S_FALSE means that no type is attached. Had the change been put on this probe, it would be
    // lost when the probe is released undelivered.
    EXPECT_EQ(probe->GetMediaType(&attached), S_FALSE) << "a sample carries the change before it is delivered";
    if (attached)
        DeleteMediaType(attached);
    probe->Release();
    ASSERT_EQ(g.DeliverOne(), S_OK);
    EXPECT_TRUE(g.grabber->InputPin()->CurrentMediaType() == bigger);
    // Only the first sample delivered carries it.
    ASSERT_EQ(g.DeliverOne(), S_OK);
    EXPECT_EQ(g.grabber->Samples().back().data.size(), 64u * 32 * 4);
}

TEST(DynamicOutputPin, ATypeTheDownstreamPinRefusesIsNotTaken)
{
    DynamicGraph g;
    CMediaType yuv = VideoType(64, 32);
    // Same picture size but another subtype. The sink was set up for RGB32 video, so it turns this
    // one down.
    yuv.SetSubtype(MEDIASUBTYPE_NV12);
    EXPECT_EQ(g.source->m_pin->ChangeMediaType(&yuv), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_TRUE(g.source->m_pin->CurrentMediaType() == VideoType(16, 16));
    EXPECT_EQ(g.DeliverOne(), S_OK);
}

TEST(DynamicOutputPin, AChangeWaitsUntilTheOldBuffersAreBack)
{
    DynamicGraph g;
    IMediaSample* held = nullptr;
    // Holds one of the two buffers, which is enough to keep the allocator from being set up anew.
    ASSERT_EQ(g.source->m_pin->GetDeliveryBuffer(&held, nullptr, nullptr, 0), S_OK);
    const CMediaType bigger = VideoType(64, 32);
    EXPECT_EQ(g.source->m_pin->ChangeMediaType(&bigger), VFW_E_BUFFERS_OUTSTANDING);
    // The old type and buffers stay in use.
    EXPECT_EQ(held->GetSize(), 16 * 16 * 4);
    held->Release();
    // With the buffer back, delivery still works under the old type, and the same change then
    // succeeds on a second try.
    EXPECT_EQ(g.DeliverOne(), S_OK);
    ASSERT_EQ(g.source->m_pin->ChangeMediaType(&bigger), S_OK);
    EXPECT_EQ(g.DeliverOne(), S_OK);
    EXPECT_EQ(g.grabber->Samples().back().data.size(), 64u * 32 * 4);
}

TEST(DynamicOutputPin, AnUnconnectedPinCannotBeUsed)
{
    // No graph and no connection here, so the calls below must report the missing partner instead
    // of reaching for a downstream pin.
    auto source = ComPtr<DynamicSource>(new DynamicSource());
    EXPECT_EQ(source->m_pin->StartUsingOutputPin(), VFW_E_NOT_CONNECTED);
    const CMediaType type = VideoType(8, 8);
    EXPECT_EQ(source->m_pin->ChangeMediaType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(source->m_pin->DeliverBeginFlush(), VFW_E_NOT_CONNECTED);
}

}  // namespace

}  // namespace DynamicOutputPinTestLocal
