// The demultiplexer filter object, its pins, its clock and its PES timing, driven directly.

#include "DemuxTestSupport.h"
#include "filters/common/LibraryRegistration.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "platform/media/FilterGraph.h"
#include "platform/os/DebugOutput.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/SampleGrabber.h"

#include "filters/ZqDsDemux/TsBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace DemuxFilterTestLocal {

namespace {

using namespace std::chrono_literals;

// Time for the tests that pass their own clocks to the filter. The values live as long as the
// program and are not put back after a test, so a test that depends on the absolute value has to
// set it before creating the filter, while others just add to it.
std::atomic<std::uint32_t> g_milliseconds{100000};
std::uint32_t TestMilliseconds() { return g_milliseconds.load(); }
std::atomic<std::int64_t> g_steady{1000000000};
std::int64_t TestSteady() { return g_steady.load(); }

// Owns one filter for the length of a test. `filter` is a plain pointer for the methods outside
// the COM interfaces, and `holder` is the reference that keeps the object alive. The constructor
// uses EXPECT because the ASSERT macros return from the function, which a constructor does not
// allow.
struct Demux {
    explicit Demux(DemuxClocks clocks = DemuxClocks())
    {
        HRESULT hr = S_OK;
        filter = new ZqDsDemux(nullptr, &hr, clocks);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(filter->Init(), S_OK);
        holder = ComPtr<IBaseFilter>(filter);
    }
    // Creates an output pin and maps `pids` to it, or leaves it unmapped for an empty list. The
    // local reference ends with the call, so the result is borrowed: it stays usable because the
    // filter keeps its pin, until DeleteOutputPin removes it.
    EsPin* Pin(const char16_t* name, const GUID& major, std::vector<ULONG> pids)
    {
        const CMediaType type(major, GUID_NULL);
        ComPtr<IPin> pin;
        EXPECT_EQ(filter->CreateOutputPin(&type, name, pin.ReleaseAndGetAddressOf()), S_OK);
        auto* es = static_cast<EsPin*>(pin.Get());
        if (!pids.empty()) {
            EXPECT_EQ(es->MapPID(ULONG(pids.size()), pids.data(), MEDIA_ELEMENTARY_STREAM), S_OK);
        }
        return es;
    }
    std::vector<ULONG> Enumerate(EsPin* pin)
    {
        ComPtr<IEnumPIDMap> e;
        EXPECT_EQ(pin->EnumPIDMap(e.ReleaseAndGetAddressOf()), S_OK);
        std::vector<ULONG> out;
        PID_MAP maps[8];
        ULONG got = 0;
        // Next answers S_OK for a block that is just partly filled too, so `got` decides how many
        // entries are valid, and the loop ends on the call that finds nothing.
        while (e->Next(8, maps, &got) == S_OK) {
            for (ULONG i = 0; i < got; ++i)
                out.push_back(maps[i].ulPID);
        }
        return out;
    }

    ZqDsDemux* filter;
    ComPtr<IBaseFilter> holder;
};

// Makes a PES with its times, in 90 kHz units, set on the object and not written into the header
// bytes. With payload 0 there is no buffer, which is enough for the timing tests. Otherwise a
// 9-byte header precedes the payload: start code, stream id 0xE0, length 0, two flag bytes and a
// header data length of 0. For 100 payload bytes m_length is therefore 109.
DsDemux::PesDataPtr Pes(std::int64_t pts, std::int64_t dts, std::size_t payload = 0)
{
    auto pes = DsDemux::MakePesData();
    pes->m_pts = pts;
    pes->m_dts = dts;
    if (payload) {
        const std::int32_t n = std::int32_t(payload + 9);
        pes->m_buffer.Resize(n);
        std::uint8_t* p = pes->m_buffer.m_data;
        const std::uint8_t header[9] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
        std::memcpy(p, header, 9);
        for (std::size_t i = 0; i < payload; ++i)
            p[9 + i] = std::uint8_t(i * 7 + 1);
        pes->m_length = n;
        pes->m_state = ZqapiTs::ZqPes::kComplete;
    }
    return pes;
}

// ---- Filter object and pins ------------------------------------------------------------------------

TEST(ZqDsDemuxFilter, PinsAreCreatedByUniqueNameAndListedAfterTheInputPin)
{
    Demux d;
    EXPECT_EQ(d.filter->GetPinCount(), 1);
    ASSERT_NE(d.filter->GetPin(0), nullptr);
    EXPECT_EQ(d.filter->GetPin(0)->Name(), u"Ts");
    EXPECT_EQ(d.filter->GetPin(1), nullptr);
    const CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_H264);
    ComPtr<IPin> a, b;
    EXPECT_EQ(d.filter->CreateOutputPin(nullptr, u"A", a.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(d.filter->CreateOutputPin(&video, u"A", a.ReleaseAndGetAddressOf()), S_OK);
    // A name already in use is refused, but names are compared by case, so the lower-case one
    // below is a different pin.
    EXPECT_EQ(d.filter->CreateOutputPin(&video, u"A", b.ReleaseAndGetAddressOf()), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(d.filter->CreateOutputPin(&video, u"a", b.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(d.filter->GetPinCount(), 3);
    // The two sides have different static types, and one object can have a different address for
    // each of its bases. The cast down to EsPin and up again makes the pointers comparable.
    EXPECT_EQ(d.filter->GetPin(1), static_cast<CBasePin*>(static_cast<EsPin*>(a.Get())));
    // Setting a type is unsupported for a pin that exists, while an unknown name fails with
    // another code, so the name is looked up first.
    EXPECT_EQ(d.filter->SetOutputPinMediaType(u"A", &video), E_NOTIMPL);
    EXPECT_EQ(d.filter->SetOutputPinMediaType(u"B", &video), E_FAIL);
    // The test gives up its own reference before the filter deletes the pin. A second deletion
    // finds no such name, and the name can then be used again.
    a.Reset();
    EXPECT_EQ(d.filter->DeleteOutputPin(u"A"), S_OK);
    EXPECT_EQ(d.filter->DeleteOutputPin(u"A"), E_FAIL);
    EXPECT_EQ(d.filter->CreateOutputPin(&video, u"A", a.ReleaseAndGetAddressOf()), S_OK);
    std::int32_t v[4] = {};
    EXPECT_EQ(d.filter->GetVersion(&v[0], &v[1], &v[2], &v[3]), S_OK);
    EXPECT_EQ((std::vector<std::int32_t>{v[0], v[1], v[2], v[3]}), (std::vector<std::int32_t>{1, 0, 7, 18}));
    EXPECT_EQ(d.filter->GetVersion(nullptr, &v[1], &v[2], &v[3]), E_POINTER);
}

TEST(ZqDsDemuxFilter, InterfacesAnswerAsTheFilterPromises)
{
    Demux d;
    // The PID map interface is offered by the output pins, so asking the filter object for it has
    // to fail. A query that succeeds hands over a reference, which the loop releases; without that
    // the filter would outlive the test.
    struct Case {
        IID iid;
        HRESULT expected;
    } cases[] = {
        {IMpeg2Demultiplexer::kIid, S_OK}, {IReferenceClock::kIid, S_OK},  {IZqDsDemux::kIid, S_OK},
        {IZqDsAvTimeStamp::kIid, S_OK},    {IBaseFilter::kIid, S_OK},      {IMediaFilter::kIid, S_OK},
        {IUnknown::kIid, S_OK},            {IMPEG2PIDMap::kIid, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        void* p = nullptr;
        EXPECT_EQ(d.holder->QueryInterface(c.iid, &p), c.expected) << GuidToString(c.iid);
        if (p)
            static_cast<IUnknown*>(p)->Release();
    }
    EXPECT_EQ(d.holder->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);
}

TEST(ZqDsDemuxFilter, PidMappingFollowsTheRules)
{
    Demux d;
    EsPin* a = d.Pin(u"A", MEDIATYPE_Video, {});
    EsPin* b = d.Pin(u"B", MEDIATYPE_Audio, {});
    // PIDs have 13 bits and end at 8191, so 9000 is the bad one in the middle.
    const ULONG pids[] = {100, 9000, 200};
    EXPECT_EQ(a->MapPID(0, pids, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_EQ(a->MapPID(1, nullptr, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_EQ(a->MapPID(1, pids, MEDIA_TRANSPORT_PACKET), E_NOTIMPL);
    // None of the three refused calls above may have left an entry behind.
    EXPECT_EQ(d.filter->Demux().Entry(100), nullptr);
    // PIDs before a bad one stay mapped, those after it are not.
    EXPECT_EQ(a->MapPID(3, pids, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    EXPECT_NE(d.filter->Demux().Entry(100), nullptr);
    EXPECT_EQ(d.filter->Demux().Entry(200), nullptr);
    EXPECT_EQ(d.Enumerate(a), (std::vector<ULONG>{100}));

    // One PID on two pins keeps one entry and its PES in progress until the last pin goes.
    EXPECT_EQ(b->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
    DsDemux::PidEntry* entry = d.filter->Demux().Entry(100);
    // A PES placed by hand stands for one half collected. Unmapping the PID from one of its two
    // pins must keep both the entry and this PES, since the other pin still needs them.
    entry->m_pes = Pes(0, 0);
    EXPECT_EQ(b->UnmapPID(1, pids), S_OK);
    EXPECT_EQ(d.filter->Demux().Entry(100), entry);
    EXPECT_NE(entry->m_pes, nullptr);
    EXPECT_EQ(b->UnmapPID(1, pids), S_OK) << "a PID not mapped to the pin is no error";
    EXPECT_EQ(a->UnmapPID(1, pids), S_OK);
    EXPECT_EQ(d.filter->Demux().Entry(100), nullptr);

    // Deleting a pin unmaps its PIDs.
    const ULONG more[] = {300, 301};
    EXPECT_EQ(b->MapPID(2, more, MEDIA_ELEMENTARY_STREAM), S_OK);
    // `b` was borrowed from the filter and must not be used after this call.
    EXPECT_EQ(d.filter->DeleteOutputPin(u"B"), S_OK);
    EXPECT_EQ(d.filter->Demux().Entry(300), nullptr);
    EXPECT_EQ(d.filter->Demux().Entry(301), nullptr);
}

TEST(ZqDsDemuxFilter, PidEnumeratorWalksClonesAndSkips)
{
    Demux d;
    EsPin* a = d.Pin(u"A", MEDIATYPE_Video, {300, 100, 200});
    ComPtr<IEnumPIDMap> e;
    ASSERT_EQ(a->EnumPIDMap(e.ReleaseAndGetAddressOf()), S_OK);
    PID_MAP maps[3] = {};
    ULONG got = 9;
    // A refused call does not move the position: the next one still starts at the first PID.
    EXPECT_EQ(e->Next(2, nullptr, &got), E_INVALIDARG);
    EXPECT_EQ(e->Next(2, maps, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(maps[0].ulPID, 100u) << "PIDs come in PID order";
    EXPECT_EQ(maps[1].ulPID, 200u);
    EXPECT_EQ(maps[0].MediaSampleContent, MEDIA_ELEMENTARY_STREAM);
    ComPtr<IEnumPIDMap> clone;
    ASSERT_EQ(e->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    // One PID is left for a request of two. The call still succeeds with a count of 1, and S_FALSE
    // comes just when nothing remains.
    EXPECT_EQ(e->Next(2, maps, &got), S_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(maps[0].ulPID, 300u);
    EXPECT_EQ(e->Next(2, maps, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Next(1, maps, &got), S_OK);
    EXPECT_EQ(maps[0].ulPID, 100u) << "a clone starts from the beginning";
    // The clone stands after its first PID with two left. Skipping ten is accepted and stops at
    // the end, whereas Skip on an enumerator already at the end gives S_FALSE, as above.
    EXPECT_EQ(clone->Skip(10), S_OK);
    EXPECT_EQ(clone->Next(1, maps, &got), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Next(3, maps, &got), S_OK);
    EXPECT_EQ(got, 3u);
}

TEST(ZqDsDemuxFilter, PinsAcceptOnlyTheirTypes)
{
    Demux d;
    EsPin* a = d.Pin(u"A", MEDIATYPE_Video, {});
    // Each type is offered to both the elementary stream output pin and the transport input pin,
    // with one expected answer for each. The output pin looks at the major type and lets an empty
    // one pass; the input pin wants the transport subtype as well.
    struct Case {
        GUID major;
        GUID sub;
        HRESULT es;
        HRESULT ts;
    } cases[] = {
        {MEDIATYPE_Video, GUID_NULL, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {GUID_NULL, GUID_NULL, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {MEDIATYPE_Audio, GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
        {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, VFW_E_TYPE_NOT_ACCEPTED, S_OK},
        {MEDIATYPE_Stream, MEDIASUBTYPE_H264, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        const CMediaType t(c.major, c.sub);
        EXPECT_EQ(a->CheckMediaType(&t), c.es);
        EXPECT_EQ(d.filter->GetPin(0)->CheckMediaType(&t), c.ts);
    }
    CMediaType t;
    // The output pin offers a single type, at position 0. A negative position is an error, while
    // one past the end is the normal end of the list.
    EXPECT_EQ(a->GetMediaType(-1, &t), E_INVALIDARG);
    EXPECT_EQ(a->GetMediaType(1, &t), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(a->GetMediaType(0, &t), S_OK);
    EXPECT_EQ(t.majortype, MEDIATYPE_Video);
    EXPECT_EQ(d.filter->GetPin(0)->GetMediaType(0, &t), S_OK);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
}

TEST(ZqDsDemuxFilter, TheLibraryCreatesTheFilterByItsClassId)
{
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_DEMUX_LIBRARY_FILE), S_OK) << library.LastError();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqDsDemux, &filter), S_OK);
    ComPtr<IZqDsDemux> demux;
    ASSERT_EQ(filter.As(&demux), S_OK);
    std::int32_t v[4] = {};
    EXPECT_EQ(demux->GetVersion(&v[0], &v[1], &v[2], &v[3]), S_OK);
    EXPECT_EQ(v[3], 18);
    // The library counts its living objects. Both references below point to the same filter, so
    // both have to go before the library reports that it can be unloaded.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    demux.Reset();
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST(ZqDsDemuxFilter, TheLibraryRegistersItsFilterAndPin)
{
    const auto r = FilterTest::RegisterThroughLibrary(QV_DEMUX_LIBRARY_FILE, CLSID_ZqDsDemux);
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    // The ids are spelled out here instead of taken from the named constants, so a changed
    // constant shows up as a difference.
    expected.clsid = MakeGuid("{5E76A038-99A8-4FA7-8AD2-3A32DCB35193}");
    expected.name = u"Morvik TS Demultiplexer";
    expected.merit = 0x200000;
    RegisteredPin pin;
    pin.output = true;
    pin.types = {{MakeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}"), MakeGuid("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}")}};
    expected.pins = {pin};
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

TEST(ZqDsDemuxFilter, TheInputPinSkipsEmptySamplesAndFeedsTheRest)
{
    DemuxTest::RecordingManager manager;
    Demux d;
    // The callbacks are set before any data arrives, so that the first record is seen too.
    // `manager` is declared ahead of the filter and thus outlives it.
    d.filter->SetTimeStampCallbacks(&manager.callbacks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    ComPtr<IMemAllocator> allocator = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES request{1, 188 * 4, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    auto* input = static_cast<TsPin*>(d.filter->GetPin(0));
    // The same sample is used twice: first with length 0, then filled with four packets whose
    // counters run from 0 to 3.
    sample->SetActualDataLength(0);
    EXPECT_EQ(input->Receive(sample), S_OK);
    EXPECT_TRUE(manager.created.empty()) << "an empty sample makes no record";
    // Bytes are processed whatever the filter's state: a stopped filter still counts packets.
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    for (int i = 0; i < 4; ++i) {
        TsBuild::PacketSpec spec;
        spec.pid = 256;
        spec.cc = i;
        const auto p = TsBuild::Packet(spec);
        std::memcpy(data + 188 * i, p.data(), 188);
    }
    sample->SetActualDataLength(188 * 4);
    EXPECT_EQ(input->Receive(sample), S_OK);
    // The record belongs to the sample and not to its packets: four packets in one Receive give
    // one record.
    EXPECT_EQ(manager.created.size(), 1u);
    EXPECT_EQ(manager.created[0]->reason, AvTimeStamp::Ts);
    EXPECT_EQ(d.filter->Demux().PacketIndex(), 0) << "four packets are below the sync search window";
    // GetBuffer handed over a reference, which goes back before the allocator is decommitted.
    sample->Release();
    // Flushes succeed with an unconnected output pin, whose failure is only logged.
    EXPECT_EQ(input->BeginFlush(), S_OK);
    EXPECT_TRUE(input->IsFlushing());
    EXPECT_EQ(input->EndFlush(), S_OK);
    EXPECT_FALSE(input->IsFlushing());
    allocator->Decommit();
}

// ---- Reference clock -------------------------------------------------------------------------------

TEST(ZqDsDemuxClock, ShowsZeroForTheFirst50MsThenTheTimeSinceCreationLess50Ms)
{
    // The filter notes its creation time in the constructor, so the value must be set first. It
    // lies 256 ms before the wrap, and the last step, from 51 to 1000 ms, crosses it.
    g_milliseconds = 0xFFFFFF00u;  // the millisecond counter wraps on the way
    DemuxClocks clocks;
    clocks.milliseconds = &TestMilliseconds;
    Demux d(clocks);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(d.holder.As(&clock), S_OK);
    REFERENCE_TIME t = -1;
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, 0);
    g_milliseconds += 49;
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, 0);
    g_milliseconds += 2;
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    // 51 ms after creation less 50 leaves 1 ms, which is 10000 units of 100 ns. The last check is
    // 1000 - 50 = 950 ms. A reading that has not moved on since the one before is marked by
    // S_FALSE.
    EXPECT_EQ(t, 10000);
    EXPECT_EQ(clock->GetTime(&t), S_FALSE) << "the same millisecond";
    EXPECT_EQ(t, 10000);
    g_milliseconds += 949;
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 9500000) << "one second after creation";
}

// ---- PES timing ------------------------------------------------------------------------------------

TEST(ZqDsDemuxTiming, JitterWithinTheHoldKeepsTheOffsetAndAStepMovesItOnce)
{
    Demux d;
    bool changed = false;
    // The first value is the arrival time in units of 100 ns, the second the steady clock in
    // nanoseconds. With a PCR of 0 the offset equals the arrival time, so the cases below can set
    // offsets directly.
    d.filter->SetArrival(10000000, 5000000000);
    d.filter->OnPcr(0, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(d.filter->PcrOffset(), 10000000);
    EXPECT_EQ(d.filter->SteadyMinusPcr(), 5000000000);
    // Moves of up to 250 ms leave the offset in use alone. For the 300 ms step the new offset is
    // 10000000 + 3000000 - 2250000 = 10750000. The next step starts from there and is taken whole:
    // 10750000 + 6000000 = 16750000.
    struct Case {
        std::int64_t move;    // of the arrival, 100 ns
        std::int64_t offset;  // then in use
        bool changes;
    } cases[] = {
        {2000000, 10000000, false},   // 200 ms: held
        {-2500000, 10000000, false},  // 250 ms the other way: held
        {3000000, 10750000, true},    // 300 ms: pulled 225 ms back
        {6000000, 16750000, true},    // 600 ms from there: taken as it is
    };
    std::int64_t base = 10000000;
    std::int32_t version = d.filter->OffsetVersion();
    for (const Case& c : cases) {
        // Held cases are measured from the same base and do not add up. For a changing case the
        // base is the offset in use just before it.
        if (c.changes)
            base = d.filter->PcrOffset();
        changed = false;
        d.filter->SetArrival(base + c.move, 5000000000);
        d.filter->OnPcr(0, changed);
        EXPECT_EQ(changed, c.changes) << c.move;
        EXPECT_EQ(d.filter->PcrOffset(), c.offset) << c.move;
        // The raw offset follows each arrival, also when the one in use is held. The version moves
        // by one per change, so a user of the offset can tell that it is new by comparing
        // versions.
        EXPECT_EQ(d.filter->RawPcrOffset(), base + c.move);
        EXPECT_EQ(d.filter->OffsetVersion(), version + (c.changes ? 1 : 0));
        version = d.filter->OffsetVersion();
        EXPECT_TRUE(d.filter->PcrOffsetValid());
    }
}

TEST(ZqDsDemuxDelivery, ANullPesIsReportedAndReachesNoPin)
{
    Demux d;
    std::vector<std::string> lines;
    // The sink refers to the local `lines`, so it has to be removed before that goes out of scope.
    // This is done ahead of the first ASSERT, which could leave the function early.
    Platform::SetDebugOutputSink([&lines](std::string_view line) { lines.emplace_back(line); });
    DsDemux::PesDataPtr none;
    d.filter->OnPes(0x100, none);
    Platform::SetDebugOutputSink({});
    ASSERT_EQ(lines.size(), 1u);
    // The code is E_POINTER. PID 0x100 is not mapped here either, so the null PES is what gets
    // reported.
    EXPECT_NE(lines[0].find("Failed to deliver PES to pin (hr=0x80004003)"), std::string::npos) << lines[0];
}

TEST(ZqDsDemuxTiming, TheFirstPcrSetsTheOffsetEvenWhenItIsNearZero)
{
    Demux d;
    bool changed = false;
    // This arrival is 100 ms from zero, inside the 250 ms hold. Compared with an offset of 0 it
    // would be ignored as jitter, so the first PCR has to be taken without that comparison.
    d.filter->SetArrival(1000000, 5000000000);
    d.filter->OnPcr(0, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(d.filter->PcrOffset(), 1000000);
    EXPECT_EQ(d.filter->SteadyMinusPcr(), 5000000000) << "deadlines need the steady-clock relation";
}

TEST(ZqDsDemuxTiming, SampleTimeIsPcrOffsetPlusPtsPlus400MsAndDeadlineIsTheDts)
{
    DemuxTest::RecordingManager manager;
    Demux d;
    d.filter->SetTimeStampCallbacks(&manager.callbacks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    d.Pin(u"A", MEDIATYPE_Audio, {257});
    bool changed = false;
    d.filter->SetArrival(20000000, 7000000000);
    d.filter->OnPcr(1000000, changed);  // PCR time 100 ms: offset 1.9 s
    // The first row in numbers: PTS 90000 is one second, or 10000000 units, so the sample time is
    // 1.9 + 1 + 0.4 = 3.3 s. DTS 81000 is 0.9 s, and the steady clock runs 7 - 0.1 = 6.9 s ahead
    // of the PCR, which makes the deadline 7.8 s. In the fourth row 91920 is cut to 10213333 units
    // before it becomes nanoseconds, hence 1021333300. The flag marks the first PES of each PID
    // after the offset changed.
    struct Case {
        int pid;
        std::int64_t pts, dts;
        std::int64_t sampleTime, deadline;
        bool newOffsetFlag;
    } cases[] = {
        {256, 90000, 81000, 19000000 + 10000000 + 4000000, 900000000 + 7000000000 - 100000000, true},
        {256, 93600, 84600, 19000000 + 10400000 + 4000000, 940000000 + 6900000000, false},
        {257, 90000, 90000, 19000000 + 10000000 + 4000000, 1000000000 + 6900000000, true},
        {257, 91920, 91920, 19000000 + 10213333 + 4000000, 1021333300 + 6900000000, false},
        // Without PTS or DTS a PES has no time: sample time and deadline 0.
        {256, NoTime, NoTime, 0, 0, false},
        {257, 90000, NoTime, 19000000 + 10000000 + 4000000, 0, false},
        {257, NoTime, 90000, 0, 1000000000 + 6900000000, false},
    };
    for (const Case& c : cases) {
        auto pes = Pes(c.pts, c.dts);
        // OnPes empties the pointer it is given, so a second one is kept to read the deadline it
        // wrote into the PES.
        auto held = pes;
        d.filter->OnPes(c.pid, pes);
        EXPECT_EQ(pes, nullptr) << "the routing takes the PES";
        ASSERT_FALSE(manager.created.empty());
        const AvTimeStamp& s = *manager.created.back();
        EXPECT_EQ(s.reason, AvTimeStamp::PES);
        EXPECT_EQ(s.sampleTime, c.sampleTime) << c.pts;
        EXPECT_EQ(held->m_deadline, c.deadline) << c.dts;
        EXPECT_EQ((s.flags & AvTimeStamp::NewSegmentDeltaTime) != 0, c.newOffsetFlag) << c.pid << " " << c.pts;
        EXPECT_EQ(s.mediaType, c.pid == 256 ? AvTimeStamp::MediaVideo : AvTimeStamp::MediaAudio);
    }
    // An unmapped PID's PES is dropped as a transfer fault.
    auto pes = Pes(90000, 90000);
    d.filter->OnPes(300, pes);
    EXPECT_EQ(manager.created.back()->reason, AvTimeStamp::TransferFault);
}

TEST(ZqDsDemuxTiming, WhilePausedPesGetNoSampleTimeAndTheFlag)
{
    DemuxTest::RecordingManager manager;
    Demux d;
    d.filter->SetTimeStampCallbacks(&manager.callbacks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    bool changed = false;
    d.filter->SetArrival(20000000, 7000000000);
    d.filter->OnPcr(0, changed);
    ASSERT_EQ(d.filter->Pause(), S_OK);
    // Pausing makes the offset set by the PCR above invalid, so a PES with good PTS and DTS still
    // gets sample time 0, and the flag tells why.
    EXPECT_FALSE(d.filter->PcrOffsetValid());
    auto pes = Pes(90000, 90000);
    d.filter->OnPes(256, pes);
    EXPECT_EQ(manager.created.back()->sampleTime, 0);
    EXPECT_NE(manager.created.back()->flags & AvTimeStamp::FilterPaused, 0u);
    changed = false;
    d.filter->OnPcr(0, changed);
    EXPECT_FALSE(d.filter->PcrOffsetValid()) << "a PCR while paused does not validate the offset";
}

TEST(ZqDsDemuxTiming, WithoutPcrTimesComeFromFiveDtsPerPidWithinTheLast2100Ms)
{
    DemuxTest::RecordingManager manager;
    Demux d;
    d.filter->SetTimeStampCallbacks(&manager.callbacks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    d.Pin(u"A", MEDIATYPE_Audio, {257});
    // Routes one PES at a given arrival time and returns the sample time from its record. OnPcr is
    // not called in this test, so the offset can come from nothing but the differences between
    // arrival and DTS.
    auto route = [&](int pid, std::int64_t dts, std::int64_t arrival) {
        d.filter->SetArrival(arrival, 0);
        auto pes = Pes(dts, dts);
        d.filter->OnPes(pid, pes);
        return manager.created.back()->sampleTime;
    };
    // Video arrives 2 s after its DTS, audio 1 s after: the offset is the smaller mean.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(route(256, 9000 * i, 20000000 + 1000000 * i), 0) << i;
        EXPECT_EQ(route(257, 90000 + 9000 * i, 20000000 + 1000000 * i), 0) << i;
    }
    EXPECT_EQ(route(256, 36000, 24000000), 0) << "the audio PID has no full window yet";
    // The fifth audio DTS completes the second window. The means are 2 s for video and 1 s for
    // audio, and the smaller one is used: 1 + 1.4 + 0.4 = 2.8 s, where DTS 126000 is 1.4 s.
    EXPECT_EQ(route(257, 126000, 24000000), 10000000 + 14000000 + 4000000);
    // A PID silent for more than 2.1 s no longer counts; the video's window alone decides, with
    // its newest value (2.55 s) in place of its oldest.
    EXPECT_EQ(route(256, 180000, 24000000 + 21500000), 21100000 + 20000000 + 4000000);
}

// ---- Delivery --------------------------------------------------------------------------------------

// A PES with a record of its own, as the routing queues it.
QueuedPes Item(std::int64_t sampleTime, std::int64_t deadline, std::size_t payload = 10)
{
    QueuedPes q;
    q.pes = Pes(0, 0, payload);
    q.pes->m_deadline = deadline;
    q.stamp = std::make_shared<AvTimeStamp>(AvTimeStamp::MediaVideo);
    q.stamp->sampleTime = sampleTime;
    q.bytes = std::int64_t(payload);
    return q;
}

TEST(ZqDsDemuxDelivery, OnePesOnTwoPinsGivesEachPinItsOwnRecord)
{
    DemuxTest::RecordingManager manager;
    Demux d;
    d.filter->SetTimeStampCallbacks(&manager.callbacks);
    EsPin* a = d.Pin(u"A", MEDIATYPE_Video, {256});
    EsPin* b = d.Pin(u"B", MEDIATYPE_Video, {256});
    // A thread takes PES just while it runs, so both must be started before anything is routed.
    ASSERT_TRUE(a->DeliverThread().Start());
    ASSERT_TRUE(b->DeliverThread().Start());
    bool changed = false;
    // With DTS 0 the deadline is this steady-clock time itself. Three seconds leave the PES in
    // both queues while the test looks at them.
    d.filter->SetArrival(0, AvSteadyNanoseconds() + 3000000000);  // due in three seconds
    d.filter->OnPcr(0, changed);
    auto pes = Pes(90000, 0, 100);
    // Both pins queue the same PES object. The second pointer lets the test see that the routing
    // put no record into the shared object, where two threads would compete for it.
    auto held = pes;
    d.filter->OnPes(256, pes);
    const auto sa = a->DeliverThread().QueuedStamps();
    const auto sb = b->DeliverThread().QueuedStamps();
    ASSERT_EQ(sa.size(), 1u);
    ASSERT_EQ(sb.size(), 1u);
    EXPECT_NE(sa[0].get(), sb[0].get());
    EXPECT_NE(sa[0]->sequence, sb[0]->sequence);
    EXPECT_EQ(sa[0]->sampleTime, sb[0]->sampleTime);
    EXPECT_EQ(sa[0]->pts, 90000);
    EXPECT_EQ(sb[0]->pts, 90000);
    EXPECT_EQ(held->m_timeStamp, nullptr) << "the shared PES holds no record a thread could take";
    // Stopping empties the queue as well. Enqueue answers 0 for a PES it took and 1 for one it
    // refused.
    a->DeliverThread().Stop();
    EXPECT_EQ(a->DeliverThread().Depth(), 0u);
    EXPECT_EQ(a->DeliverThread().Enqueue(Item(0, 0)), 1) << "a stopped thread refuses PES";
}

TEST(ZqDsDemuxDelivery, LateTrimmingAndTheQueueBound)
{
    Demux d;
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(d.holder.As(&clock), S_OK);
    // Lateness is judged against the reference clock, so the filter needs one for the first part.
    // A sample time of -1 is then late, while 1000000000000 units, about 28 hours, is not.
    ASSERT_EQ(d.filter->SetSyncSource(clock.Get()), S_OK);
    const std::int64_t later = AvSteadyNanoseconds() + 4000000000;
    struct Case {
        int late;
        std::size_t depthAfter;
    } cases[] = {{21, 101}, {20, 122}};
    for (const Case& c : cases) {
        // Each case needs a pin of its own name, as the first pin still exists when the second is
        // made.
        EsPin* pin = d.Pin(c.late == 21 ? u"A" : u"B", MEDIATYPE_Video, {});
        EsDeliverThread& t = pin->DeliverThread();
        ASSERT_TRUE(t.Start());
        std::vector<AvTimeStampPtr> stamps;
        // The deadline four seconds ahead keeps the delivery thread from taking anything, so the
        // depth changes through Enqueue alone.
        for (int i = 0; i < 121; ++i) {
            QueuedPes q = Item(i < c.late ? -1 : 1000000000000, later);
            stamps.push_back(q.stamp);
            ASSERT_EQ(t.Enqueue(std::move(q)), 0);
        }
        ASSERT_EQ(t.Enqueue(Item(1000000000000, later)), 0);
        EXPECT_EQ(t.Depth(), c.depthAfter) << c.late;
        const bool trimmed = c.depthAfter < 122;
        EXPECT_EQ(stamps[0]->reason == AvTimeStamp::PesQueueOverflow, trimmed);
        // The first PES that survives the cut carries the discontinuity mark, since data is
        // missing before it.
        EXPECT_EQ((stamps[std::size_t(c.late)]->flags & AvTimeStamp::SampleDiscontinuity) != 0, trimmed);
        // queueDepth is the number of PES ahead when this one was added. The 121st saw 120 in both
        // cases, so nothing was trimmed before the 122nd.
        EXPECT_EQ(stamps[121 - 1]->queueDepth, 120);
        t.Stop();
    }
    // A queue that nothing drains keeps at most its bound and counts what it drops.
    EsPin* pin = d.Pin(u"C", MEDIATYPE_Video, {});
    EsDeliverThread& t = pin->DeliverThread();
    ASSERT_TRUE(t.Start());
    // Without a clock nothing counts as late, so the bound is the one thing that can remove PES
    // here.
    ASSERT_EQ(d.filter->SetSyncSource(nullptr), S_OK);
    std::vector<AvTimeStampPtr> stamps;
    for (std::size_t i = 0; i < EsDeliverThread::kMaxQueuedPes + 5; ++i) {
        QueuedPes q = Item(1, later);
        stamps.push_back(q.stamp);
        ASSERT_EQ(t.Enqueue(std::move(q)), 0);
    }
    EXPECT_EQ(t.Depth(), EsDeliverThread::kMaxQueuedPes);
    EXPECT_EQ(t.Overflows(), 5);
    // The five oldest go, numbers 0 to 4, and number 5 becomes the head of the queue. It gets the
    // discontinuity mark but keeps its reason, as it was not dropped itself.
    EXPECT_EQ(stamps[4]->reason, AvTimeStamp::PesQueueOverflow);
    EXPECT_NE(stamps[5]->flags & AvTimeStamp::SampleDiscontinuity, 0u);
    EXPECT_EQ(stamps[5]->reason, AvTimeStamp::ReasonNone);
    t.Stop();
}

// Connects one video pin of the filter to a grabber inside a graph, so that running and stopping
// the graph drives the delivery thread. No PID is mapped: tests put their PES straight into the
// queue. The caller owns `callbacks`, which must outlive this object; null means delivery without
// a manager. The destructor stops the graph before the members go, also when an ASSERT ends a test
// early.
struct PinGraph {
    PinGraph(AvTimeStampManagerCallbacks* callbacks)
    {
        d.filter->SetTimeStampCallbacks(callbacks);
        pin = d.Pin(u"V", MEDIATYPE_Video, {});
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
        EXPECT_EQ(graph->AddFilter(d.holder.Get(), u"Demux"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Sink"), S_OK);
        EXPECT_EQ(graph->Connect(pin, grabber->InputPin()), S_OK);
    }
    ~PinGraph() { graph->Stop(); }
    Demux d;
    EsPin* pin;
    ComPtr<CFilterGraph> graph;
    ComPtr<CSampleGrabber> grabber;
};

TEST(ZqDsDemuxDelivery, ALargePesLeavesInBufferSizedSamplesWithOneStartTime)
{
    // The same PES is delivered with and without a manager, because the two differ in where the
    // details of a sample travel.
    for (const bool withManager : {false, true}) {
        DemuxTest::RecordingManager manager;
        PinGraph g(withManager ? &manager.callbacks : nullptr);
        ASSERT_EQ(g.graph->Run(), S_OK);
        // Due more than 5 s ahead: not waited for.
        QueuedPes q = Item(123456, AvSteadyNanoseconds() + 6000000000, 20000);
        q.stamp->flags |= AvTimeStamp::SampleDiscontinuity;
        // The queue item is moved away below, so the PES is kept here to compare its payload with
        // what arrives.
        const DsDemux::PesDataPtr pes = q.pes;
        ASSERT_EQ(g.pin->DeliverThread().Enqueue(std::move(q)), 0);
        ASSERT_TRUE(g.grabber->WaitForSamples(3, 10000)) << withManager;
        const auto samples = g.grabber->Samples();
        ASSERT_EQ(samples.size(), 3u);
        std::int32_t length = 0;
        const std::uint8_t* payload = pes->Payload(length);
        std::size_t at = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // 20000 bytes leave as 8192, 8192 and 3616. The comparison below runs through the
            // payload piece by piece, so lost, repeated or reordered bytes would show.
            EXPECT_EQ(samples[i].data.size(), i < 2 ? 8192u : 20000u - 2 * 8192u);
            EXPECT_TRUE(std::equal(samples[i].data.begin(), samples[i].data.end(), payload + at));
            at += samples[i].data.size();
            EXPECT_EQ(samples[i].start, 123456);
            // The stop time is one unit after the start, and each piece repeats the same pair.
            EXPECT_EQ(samples[i].stop, 123457);
            // With a manager the media time is what leads to the stored record, as the lookup
            // below shows. Without one there is no record to point to, and the sample has no media
            // time.
            EXPECT_EQ(samples[i].hasMediaTime, withManager);
        }
        if (withManager) {
            EXPECT_NE(samples[0].mediaStart, samples[1].mediaStart) << "each chunk has its own record";
            EXPECT_NE(manager.Stored(AvTimeStamp::kVideoStore, samples[2].mediaStart), nullptr);
        } else {
            // Here the discontinuity is read from the sample itself, and the sync point belongs to
            // the first piece alone, where the PES begins.
            EXPECT_TRUE(samples[0].discontinuity);
            EXPECT_TRUE(samples[0].syncPoint);
            EXPECT_FALSE(samples[1].syncPoint);
        }
    }
}

TEST(ZqDsDemuxDelivery, StoppingDiscardsWhatIsQueued)
{
    PinGraph g(nullptr);
    ASSERT_EQ(g.graph->Run(), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(g.pin->DeliverThread().Enqueue(Item(1, AvSteadyNanoseconds() + 3000000000)), 0);
    EXPECT_EQ(g.pin->DeliverThread().Depth(), 3u);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.pin->DeliverThread().Depth(), 0u);
    EXPECT_EQ(g.grabber->SampleCount(), 0);
}

// ---- Core ------------------------------------------------------------------------------------------

TEST(ZqDsDemuxCore, WithoutPcrTheRateFollowsTheArrivals)
{
    DemuxClocks clocks;
    // With the steady clock under the test's control the measured rate does not depend on how fast
    // the machine runs.
    clocks.steady = &TestSteady;
    Demux d(clocks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    int cc = 0;
    TsBuild::Bytes buffer;
    for (int i = 0; i < 100; ++i) {
        TsBuild::PacketSpec s;
        s.pid = 256;
        s.cc = cc++ & 15;
        const auto p = TsBuild::Packet(s);
        buffer.insert(buffer.end(), p.begin(), p.end());
    }
    // 100 packets every 100 ms: 1,504,000 bit/s. The first round sets the base, the next three
    // fill the ring, the fifth acts on it.
    for (int round = 0; round < 5; ++round) {
        // The rate is read before the push of each round. It stays at its starting value of
        // 10000000 through the first four pushes, and the fifth replaces it.
        EXPECT_EQ(d.filter->Demux().Bitrate(), 10000000) << round;
        ASSERT_EQ(d.filter->Demux().PushData(buffer.data(), std::int32_t(buffer.size())), S_OK);
        // Time moves on after the push, so the packets of one round all arrive at the same instant
        // and the next round comes exactly 100 ms later.
        g_steady += 100000000;
    }
    EXPECT_NEAR(d.filter->Demux().Bitrate(), 1504000, 2000);
    EXPECT_EQ(d.filter->Demux().PcrPid(), -1);
    EXPECT_EQ(d.filter->Demux().PushData(nullptr, 10), E_POINTER);
}

TEST(ZqDsDemuxCore, AnArrivalRateBeyond32BitsIsHeldAtTheLargestRate)
{
    DemuxClocks clocks;
    clocks.steady = &TestSteady;
    Demux d(clocks);
    d.Pin(u"V", MEDIATYPE_Video, {256});
    // 150,000 packets every 100 ms: 150,000 x 1504 x 10 bit/s, above what 32 bits hold.
    TsBuild::Bytes buffer;
    // The product is 2256000000 bit/s against a limit of 2147483647. The buffer itself has
    // 28200000 bytes, which still fits the 32-bit length of PushData.
    for (int i = 0; i < 150000; ++i) {
        TsBuild::PacketSpec s;
        s.pid = 256;
        s.cc = i & 15;
        const auto p = TsBuild::Packet(s);
        buffer.insert(buffer.end(), p.begin(), p.end());
    }
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(d.filter->Demux().PushData(buffer.data(), std::int32_t(buffer.size())), S_OK);
        g_steady += 100000000;
    }
    EXPECT_EQ(d.filter->Demux().Bitrate(), 2147483647);
    // The duration of a packet is derived for timing and must stay positive at the limit as well;
    // a rate that had wrapped to a negative number would break this.
    EXPECT_GT(d.filter->Demux().TicksPerPacket(), 0);
}

TEST(ZqDsDemuxCore, APcrRateBeyond32BitsDoesNotDriveTheTransportRate)
{
    Demux d;
    d.Pin(u"V", MEDIATYPE_Video, {256});
    // A PCR on every packet, 15 ticks (27 MHz) apart: 1 x 188 x 8 x 27,000,000 / 15 bit/s, a
    // stable rate above what 32 bits hold.
    TsBuild::Bytes buffer;
    for (int i = 0; i < 20; ++i) {
        TsBuild::PacketSpec s;
        s.pid = 256;
        s.cc = i & 15;
        // Setting a PCR makes the builder add the adaptation field by itself. The start value is
        // one second of the 27 MHz clock.
        s.pcr = 27000000LL + 15LL * i;
        const auto p = TsBuild::Packet(s);
        buffer.insert(buffer.end(), p.begin(), p.end());
    }
    ASSERT_EQ(d.filter->Demux().PushData(buffer.data(), std::int32_t(buffer.size())), S_OK);
    // The spacing stands for 2707200000 bit/s. Such a rate is not adopted: the starting rate stays
    // in force and the PID is not taken as the PCR source, though its PCRs are evenly spaced.
    EXPECT_EQ(d.filter->Demux().Bitrate(), 10000000);
    EXPECT_EQ(d.filter->Demux().PcrPid(), -1);
    EXPECT_GT(d.filter->Demux().TicksPerPacket(), 0);
}

}  // namespace

}  // namespace DemuxFilterTestLocal
