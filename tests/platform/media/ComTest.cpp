/*
 * Tests the COM-style base layer that the media code stands on: GUID parsing and printing, result
 * codes, reference counting with and without an outer object, and media types that own a format
 * block. A small class with one interface of its own counts its destruction, so the lifetime tests
 * can tell exactly when the last reference goes. The media type tests check deep copies and
 * matching against a partly filled type.
 */
#include "platform/media/BaseFilter.h"
#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ComTestLocal {

namespace {

TEST(Guid, ParsedFromTheRegistryFormAndPrintedBack)
{
    // Being constexpr, the text is parsed at compile time. The first three groups become integers,
    // while the last two give the eight bytes of Data4 in the order written.
    constexpr GUID g = MakeGuid("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
    EXPECT_EQ(g.Data1, 0xE06D8023u);
    EXPECT_EQ(g.Data2, 0xDB46u);
    EXPECT_EQ(g.Data3, 0x11CFu);
    const std::uint8_t tail[8] = {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0);
    EXPECT_EQ(GuidToString(g), "{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
    EXPECT_TRUE(g == MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_FALSE(g == MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_TRUE(MEDIASUBTYPE_MPEG2_TRANSPORT < MEDIASUBTYPE_MPEG2_VIDEO);
}

TEST(Guid, FourCcSubtypesUseTheCommonBase)
{
    // The four characters are packed with the first in the lowest byte: W, V, C, 1 are 57, 56, 43,
    // 31 in hex, giving 31435657 as the first group.
    EXPECT_TRUE(FourCcSubtype(MakeFourCc('W', 'V', 'C', '1')) == MakeGuid("{31435657-0000-0010-8000-00AA00389B71}"));
    EXPECT_TRUE(FourCcSubtype(MakeFourCc('N', 'V', '1', '2')) == MEDIASUBTYPE_NV12);
}

TEST(Hresult, SuccessAndFailureBySign)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE is a success code, so comparing a result with S_OK is stricter than SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(FAILED(VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ(std::uint32_t(VFW_E_NOT_CONNECTED), 0x80040209u);
}

// An object with one interface of its own, counting its destruction.
struct ITestThing : IUnknown {
    static constexpr IID kIid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
    virtual int Value() = 0;

protected:
    // Protected and not virtual, so nobody can delete through the interface pointer; a holder has
    // to call Release.
    ~ITestThing() = default;
};

class Thing : public CUnknown, public ITestThing {
public:
    Thing(IUnknown* outer, int* destroyed) : CUnknown("Thing", outer), m_destroyed(destroyed) {}
    ~Thing() override { ++*m_destroyed; }
    // Supplies the public QueryInterface, AddRef and Release, which forward to the outer object if
    // there is one and otherwise to the object's own NonDelegating methods.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == ITestThing::kIid)
            return GetInterface(static_cast<ITestThing*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int Value() override { return 42; }

private:
    int* m_destroyed;
};

TEST(Unknown, ReferenceCountingDeletesAtZeroAndComPtrReleases)
{
    int destroyed = 0;
    const long before = CBaseObject::ObjectsActive();
    {
        // A new object starts with a count of zero, and the ComPtr takes the first reference.
        ComPtr<ITestThing> thing(new Thing(nullptr, &destroyed));
        EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(thing->QueryInterface(IID_IUnknown, unknown.ReleaseAndGetVoidAddress()), S_OK);
        ComPtr<ITestThing> again;
        ASSERT_EQ(unknown.As(&again), S_OK);
        EXPECT_EQ(again->Value(), 42);
        ComPtr<IBaseFilter> notOffered;
        EXPECT_EQ(unknown.As(&notOffered), E_NOINTERFACE);
        EXPECT_FALSE(notOffered);
        EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        // A move hands over the reference and leaves the source empty, so the count doesn't change
        // and the object is still deleted once.
        ComPtr<ITestThing> moved = std::move(again);
        EXPECT_FALSE(again);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(Unknown, AnAggregatedObjectForwardsItsUnknownToTheOwner)
{
    int innerDestroyed = 0, outerDestroyed = 0;
    auto* outer = new Thing(nullptr, &outerDestroyed);
    // Outer's count through the test: 1 here, 2 by the query, 1 by Release, 2 by AddRef, 1 by
    // NonDelegatingRelease, 0 by the last Release. Inner's own count stays at 1 until the end.
    outer->NonDelegatingAddRef();
    auto* inner = new Thing(outer, &innerDestroyed);
    inner->NonDelegatingAddRef();
    // The inner object's interfaces count on the outer object.
    ITestThing* innerThing = nullptr;
    ASSERT_EQ(inner->NonDelegatingQueryInterface(ITestThing::kIid, reinterpret_cast<void**>(&innerThing)), S_OK);
    innerThing->Release();  // releases the reference the query added: on the outer object
    static_cast<ITestThing*>(inner)->AddRef();
    EXPECT_EQ(outer->NonDelegatingRelease(), 1u);  // the AddRef above went to the outer object
    EXPECT_EQ(outerDestroyed, 0);
    EXPECT_EQ(static_cast<ITestThing*>(inner)->Release(), 0u);
    EXPECT_EQ(outerDestroyed, 1);
    inner->NonDelegatingRelease();
    EXPECT_EQ(innerDestroyed, 1);
}

TEST(MediaType, CopiesOwnTheirFormatBlock)
{
    CMediaType a(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    a.SetFormatType(FORMAT_VideoInfo2);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(a.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    ASSERT_NE(vih, nullptr);
    vih->bmiHeader.biWidth = 720;
    CMediaType b = a;
    EXPECT_NE(b.pbFormat, a.pbFormat);
    EXPECT_TRUE(b == a);
    // Writes into b's block; vih still points into a's block, so the width of 720 read below shows
    // that the two are separate.
    reinterpret_cast<VIDEOINFOHEADER2*>(b.pbFormat)->bmiHeader.biWidth = 1920;
    EXPECT_FALSE(b == a);
    EXPECT_EQ(vih->bmiHeader.biWidth, 720);

    AM_MEDIA_TYPE* task = CreateMediaType(&a);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->cbFormat, 112u);
    EXPECT_EQ(std::memcmp(task->pbFormat, a.pbFormat, 112), 0);
    // Frees both the structure and its format block, the counterpart of CreateMediaType.
    DeleteMediaType(task);
}

TEST(MediaType, PartialMatchTreatsNullFieldsAsAnything)
{
    CMediaType full(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    struct Case {
        GUID major, sub, format;
        bool matches;
    } cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, GUID_NULL, true},
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, false},
        {GUID_NULL, MEDIASUBTYPE_MPEG2_VIDEO, GUID_NULL, false},
        {GUID_NULL, GUID_NULL, FORMAT_VideoInfo, false},
    };
    for (const Case& c : cases) {
        CMediaType partial(c.major, c.sub);
        partial.SetFormatType(c.format);
        EXPECT_EQ(full.MatchesPartial(partial), c.matches) << GuidToString(c.major) << GuidToString(c.sub);
    }
}

}  // namespace

}  // namespace ComTestLocal
