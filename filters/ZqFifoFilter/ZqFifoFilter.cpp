/*
 * Turns the FIFO's byte stream into media samples of whole transport packets. FillBuffer asks
 * ReadPackets for data; while unlocked, that searches a window with FindPacketSync, discards bytes
 * up to the next packet start and stores the packet size. Later calls read multiples of that size
 * and check each packet's sync byte, and a miss drops the lock so that the next call searches
 * again. The lock, packet size and sync switch are atomics shared by the interface methods and the
 * streaming thread. The tables at the end feed registration and the class factory.
 */
#include "filters/ZqFifoFilter/ZqFifoFilter.h"

#include "platform/os/Thread.h"

#include <cstring>
#include <new>
#include <vector>

// ---- Packet alignment --------------------------------------------------------------------------

bool FindPacketSync(const std::uint8_t* window, std::int32_t length, bool* found, std::int32_t* packetSize,
                    std::int32_t* offset)
{
    constexpr std::int32_t kMinWindow = 816;  // four 204-byte packets
    if (!window || length < kMinWindow)
        return false;
    *found = false;
    // A window of exactly 816 bytes tries no position. The 1,020 bytes used by ReadPackets give
    // starts 0 to 203, one full 204-byte packet, so every phase of either packet size is covered.
    for (std::int32_t i = 0; i < length - kMinWindow && !*found; ++i) {
        if (window[i] != 0x47)
            continue;
        // At each start 188 is tried before 204. packetSize is overwritten even when nothing is
        // found, so it means something only together with found.
        for (const std::int32_t size : {188, 204}) {
            *packetSize = size;
            int inARow = 1;
            // The byte at i counts as the first of the four, so three more hits at i + size, i + 2
            // * size and i + 3 * size complete the run.
            for (std::int32_t at = i + size; at < length && window[at] == 0x47; at += size) {
                if (++inARow == 4) {
                    *found = true;
                    *offset = i;
                    break;
                }
            }
            if (*found)
                break;
        }
    }
    return true;
}

// ---- Output pin --------------------------------------------------------------------------------

class CZqFifoFilter::COutputPin final : public CSourceStream {
public:
    COutputPin(HRESULT* result, CZqFifoFilter* filter)
        : CSourceStream("MORVIK Fifo Filter Output", result, filter, u"Output"), m_owner(filter)
    {
    }

    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType();
        type->majortype = MEDIATYPE_Stream;
        type->subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        type->formattype = GUID_NULL;
        type->bFixedSizeSamples = 0;
        type->lSampleSize = 0;
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!type || !type->IsValid())
            return S_FALSE;
        // Compares with the single type GetMediaType offers, so a change there changes what is
        // accepted here too.
        CMediaType mine;
        GetMediaType(0, &mine);
        return mine == *type ? S_OK : S_FALSE;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        request->cBuffers = 1;
        request->cbBuffer = kSampleBytes;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr))
            return hr;
        // The allocator may grant something other than was asked for; a smaller buffer is refused,
        // since one sample of kSampleBytes is the agreed unit.
        if (actual.cBuffers < 1 || actual.cbBuffer < kSampleBytes)
            return E_FAIL;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        bool resynced = false;
        const std::int32_t read = m_owner->ReadPackets(data, std::int32_t(sample->GetSize()), &resynced);
        // The exchange stands on its own line so that the flag is cleared even when resynced is
        // already true; inside the || it could be skipped. The flag is shared by all filters in
        // the process, so only one sample gets the mark from it.
        const bool first = CZqFifoFilter::FirstSampleFlag().exchange(false);
        sample->SetDiscontinuity(first || resynced ? TRUE : FALSE);
        sample->SetActualDataLength(read);
        // Samples go out without stream or media times; the bytes carry no timing of their own at
        // this stage.
        sample->SetTime(nullptr, nullptr);
        sample->SetMediaTime(nullptr, nullptr);
        return S_OK;
    }

    // Nothing is asked downstream until the FIFO holds enough to be worth a sample.
    bool ReadyToDeliver() override { return m_owner->m_fifo.GetCount() >= kMinFifoBytes; }

private:
    CZqFifoFilter* m_owner;
};

// ---- Filter ------------------------------------------------------------------------------------

std::atomic<bool>& CZqFifoFilter::FirstSampleFlag()
{
    // A function-local static is initialised once, even when several threads make the first call.
    static std::atomic<bool> flag{true};
    return flag;
}

CUnknown* CZqFifoFilter::CreateInstance(IUnknown* outer, HRESULT* result)
{
    auto* filter = new (std::nothrow) CZqFifoFilter(outer, result);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

CZqFifoFilter::CZqFifoFilter(IUnknown* outer, HRESULT* result)
    : CSource("MORVIK Fifo Filter", outer, CLSID_ZqFifoFilter, result)
{
    m_outputPin = new (std::nothrow) COutputPin(result, this);
    if (!m_outputPin && result)
        *result = E_OUTOFMEMORY;
}

CZqFifoFilter::~CZqFifoFilter()
{
    // The pin's thread reads the FIFO: it ends before the FIFO goes.
    delete m_outputPin;
}

CBaseOutputPin* CZqFifoFilter::OutputPin()
{
    return m_outputPin;
}

HRESULT CZqFifoFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // All three interface ids are answered with the same IZqFifoFilter3 pointer.
    if (iid == IZqFifoFilter::kIid || iid == IZqFifoFilter2::kIid || iid == IZqFifoFilter3::kIid)
        return GetInterface(static_cast<IZqFifoFilter3*>(this), object);
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CSource::NonDelegatingQueryInterface(iid, object);
}

HRESULT CZqFifoFilter::SetFifoSize(std::int32_t size)
{
    // A negative size is refused and the storage left as it is: no storage of that size exists.
    if (size < 0)
        return E_INVALIDARG;
    // Storage that cannot be allocated is answered with E_OUTOFMEMORY (the FIFO is then left
    // without storage) instead of an exception, which must not cross the interface.
    return m_fifo.SetSize(size) ? S_OK : E_OUTOFMEMORY;
}

// Drops the stored count, so a caller that must notice a full FIFO needs WriteData instead.
HRESULT CZqFifoFilter::Write(const BYTE* data, std::int32_t length)
{
    std::int32_t written = 0;
    return WriteData(data, length, &written);
}

HRESULT CZqFifoFilter::SetPacketSync(bool enable)
{
    m_syncEnabled = enable;
    // Giving up the lock makes the next synchronised read search afresh; 188 is just the starting
    // value until a search succeeds.
    m_locked = false;
    m_packetSize = 188;
    return S_OK;
}

// S_OK says only that the arguments were acceptable. The outcome is in written: fewer than length
// when the FIFO fills up, -1 when it has no storage.
HRESULT CZqFifoFilter::WriteData(const BYTE* data, std::int32_t length, std::int32_t* written)
{
    if (!written)
        return E_INVALIDARG;
    // No bytes behind a length: refused rather than read from a null pointer.
    if (!data && length > 0)
        return E_POINTER;
    *written = m_fifo.Write(data, length);
    return S_OK;
}

HRESULT CZqFifoFilter::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    m_callbacks = callbacks;
    return S_OK;
}

HRESULT CZqFifoFilter::Stop()
{
    // Only the bytes go; lock and packet size stay. If the next data does not begin with 0x47,
    // ReadPackets delivers nothing from that read and searches again on the following one.
    m_fifo.Clear();
    return CSource::Stop();
}

std::int32_t CZqFifoFilter::ReadPackets(std::uint8_t* destination, std::int32_t length, bool* resynced)
{
    *resynced = false;
    // Without packet sync the bytes pass unaligned and unchecked; the -1 for missing storage
    // becomes 0, because the result is used as a sample length.
    if (!m_syncEnabled)
        return std::max(0, m_fifo.Read(destination, length));

    std::int32_t packetSize = m_packetSize;
    if (!m_locked) {
        // Waits for the window plus one 204-byte packet, so that the remainder dropped below is
        // already in the FIFO.
        if (m_fifo.GetCount() < kMinUnlockedBytes)
            return 0;
        std::uint8_t window[kWindowBytes];
        const std::int32_t got = m_fifo.Read(window, kWindowBytes);
        bool found = false;
        std::int32_t offset = 0;
        if (got != kWindowBytes || !FindPacketSync(window, kWindowBytes, &found, &packetSize, &offset) || !found)
            return 0;  // the window's bytes are dropped; the next sample tries on what follows
        // Bytes of the last, partial packet in the window. With offset 10 and size 188, 1010 % 188
        // = 70, so 118 more bytes are dropped. The packets inside the window are not delivered.
        const std::int32_t r = (kWindowBytes - offset) % packetSize;
        if (r != 0) {
            // Drop the rest of the packet the window ends in, so the FIFO starts on a packet.
            std::uint8_t rest[204];
            m_fifo.Read(rest, packetSize - r);
        }
        // Stored only after a successful search, so a failed one leaves the previous size in
        // place.
        m_packetSize = packetSize;
        m_locked = true;
        *resynced = true;
    }

    const std::int32_t stored = m_fifo.GetCount();
    if (stored < packetSize)
        return 0;
    // Rounds down to whole packets: a 32,768-byte sample holds 174 packets of 188 bytes, 32,712 in
    // all. An incomplete packet stays in the FIFO for the next call.
    const std::int32_t packets = std::min(length, stored) / packetSize;
    const std::int32_t read = std::max(0, m_fifo.Read(destination, packets * packetSize));

    std::int32_t counted = 0;
    for (std::int32_t at = 0; at + packetSize <= read; at += packetSize) {
        // Delivery ends before the first packet lacking its sync byte. The rest of this read has
        // already left the FIFO and is not delivered.
        if (destination[at] != 0x47) {
            m_locked = false;
            break;
        }
        // Blanks the 16 bytes after the 188-byte packet but keeps them in the sample, so the
        // spacing downstream remains 204.
        if (packetSize == 204)
            std::memset(destination + at + 188, 0, 16);
        counted += packetSize;
    }
    return counted;
}

// ---- Class object ------------------------------------------------------------------------------

namespace {
// Name and CLSID here must agree with g_setup, so that the filter found through the registry is
// the one the factory creates.
const CFactoryTemplate g_templates[] = {
    {CZqFifoFilter::kFilterName, &CLSID_ZqFifoFilter, &CZqFifoFilter::CreateInstance},
};

const RegPinType g_outputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
// The literal 1 is the length of g_outputTypes and has to grow with it; the other tables are
// counted with std::size.
const RegPin g_pins[] = {
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"", 1, g_outputTypes},
};
const RegFilter g_setup[] = {
    {&CLSID_ZqFifoFilter, CZqFifoFilter::kFilterName, kMeritUnlikely, std::uint32_t(std::size(g_pins)), g_pins},
};
}  // namespace

HRESULT ZqFifoFilterRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqFifoFilterGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqFifoFilterCanUnloadNow()
{
    return CanUnloadModuleNow();
}
