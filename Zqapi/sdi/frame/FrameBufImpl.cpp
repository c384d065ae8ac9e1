/*
 * Attaches to SDI ports of one device, at most one input and any number of outputs, and moves
 * video, whole lines and ancillary data between them and the caller's buffers. An attach takes the
 * video standard from the port, or checks it against the one already set; attaching, detaching and
 * changing the standard are refused while started. The line checks turn the caller's line
 * arguments into absolute ones before a channel sees them. Packets and audio collect in a cache
 * chosen by frame number, filled from the input if there is one, and CommitAnc builds that cache
 * into HANC and VANC for the first output.
 */
#include "Zqapi/sdi/frame/FrameBufImpl.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "Zqapi/sdi/frame/HdChannelUsb.h"
#include "Zqapi/values/ZqStatistic.h"

namespace Zqapi {

namespace {

// Either matrix capability is enough for a port to count in GetMatrixPortPosition and to have its
// standard detected, but the public attaches ask for kFbCapMatrix itself.
constexpr std::int32_t kFbCapInput = 52, kFbCapOutput = 56, kFbCapMatrix = 68, kFbCapMatrix2 = 69,
                       kFbCapFracMode = 31, kFbCapSdi10bNbo = 73;
constexpr std::int32_t kFbIoDir = 0, kFbIoStd = 1, kFbIoFracMode = 14, kFbIoGroup15 = 15;
constexpr std::int32_t kFbDirInput = 21, kFbDirOutput = 25;
// The USB frame channel's counters: the stream's syntax errors and the driver's overflows.
constexpr std::int32_t kFbStatSyntaxErrors = 276, kFbStatOverflows = 277;
constexpr std::int32_t kFbBuilderWorkingFormat = 0x80;  // the builders write 16-bit symbols

// The HD and SD DIDs of a group's audio data and control packets.
struct FbAudioIds {
    std::int32_t group, hdData, sdData, hdControl, sdControl;
};
constexpr FbAudioIds kFbAudioIds[] = {
    {767, 0xE7, 0xFF, 0xE3, 0xEF},
    {509, 0xE6, 0xFD, 0xE2, 0xEE},
    {507, 0xE5, 0xFB, 0xE1, 0xED},
    {761, 0xE4, 0xF9, 0xE0, 0xEC},
};

// Returns null for a group that is not in the table, which the callers turn into
// ZQAPI_E_INVALID_GROUP before they touch a cache.
const FbAudioIds* FbAudioGroup(std::int32_t group)
{
    for (const FbAudioIds& g : kFbAudioIds)
        if (g.group == group) return &g;
    return nullptr;
}

// Bytes of one audio sample: 2 for format 0, 3 for format 1 and 4 for anything else. AddAncAudio
// has refused formats outside 0 to 2 before it asks.
std::int32_t FbSampleBytes(std::int32_t format) { return format == 0 ? 2 : format == 1 ? 3 : 4; }

// A 32-byte aligned view of a growing byte store.
std::uint8_t* FbAligned(std::vector<std::uint8_t>& store, std::size_t bytes)
{
    // The 32 spare bytes leave room for the shift below, which is at most 31. The store grows but
    // does not shrink, and growing may move it, so a pointer from an earlier call must not be used
    // after the next one.
    if (store.size() < bytes + 32) store.resize(bytes + 32);
    const auto p = reinterpret_cast<std::uintptr_t>(store.data());
    // The outer remainder keeps an already aligned address where it is: an address with p % 32 of
    // 16 moves on by 16, one with 0 gives 32 % 32, so 0.
    return store.data() + ((32 - p % 32) % 32);
}

// The frame channel's ancillary data as the cache reads it: HANC with its timing references (so
// that HD lines carry their line numbers), and VANC lines from their SAV on, which the parser
// starts from; those are cut out of the whole lines.
class FrameBufAncReader : public AncFrameReader {
public:
    // Keeps references to the channel, the frame properties and the bounce store, so all three
    // must outlive the reader. ParseLocked makes one on its stack for a single cache update.
    FrameBufAncReader(HdChannel& channel, const MxFramePropsSdi& props, std::int64_t frame,
                      std::vector<std::uint8_t>& bounce)
        : m_Channel(channel), m_Props(props), m_Frame(frame), m_Bounce(bounce)
    {
    }
    // A null buffer asks for the size in bytes, which comes back in inOutBytes. Otherwise
    // inOutBytes is the room in the buffer on entry and the number of bytes copied on return. Kind
    // 4 (VANC) takes the way over whole lines in ReadVanc, other kinds the channel's own ancillary
    // read.
    ZQAPI_RESULT ReadAnc(std::int32_t ancKind, std::int32_t firstLine, std::int32_t lastLine, std::int32_t dataFormat,
                         std::uint8_t* buffer, std::int64_t& inOutBytes) override
    {
        const std::int32_t lines = lastLine - firstLine + 1;
        if (ancKind == 4) return ReadVanc(firstLine, lines, buffer, inOutBytes);
        // This first read has no buffer and a size of 0: it is there for the channel to fill in
        // m_BufSize, which then sizes the bounce store for the real read.
        ZqFrameBufTrParsAnc2 size(m_Frame, nullptr, 0, dataFormat, firstLine, lines, ancKind, 1);
        ZQAPI_RESULT r = m_Channel.ReadAnc(size, 0);
        if (ZqFailed(r)) return r;
        if (buffer == nullptr) {
            inOutBytes = size.m_BufSize;
            return r;
        }
        // The caller's buffer may have any alignment, so the transfer goes to an aligned bounce
        // area first and is copied from there.
        std::uint8_t* aligned = FbAligned(m_Bounce, std::size_t(size.m_BufSize));
        ZqFrameBufTrParsAnc2 tr(m_Frame, aligned, size.m_BufSize, dataFormat, firstLine, lines, ancKind, 1);
        r = m_Channel.ReadAnc(tr, 0);
        if (ZqFailed(r)) return r;
        // A buffer that is too small gets the leading bytes and no error; the caller has to
        // compare the returned count with the size it asked for earlier.
        const std::int64_t n = std::min<std::int64_t>(tr.m_BufSize, inOutBytes);
        std::memcpy(buffer, aligned, std::size_t(n));
        inOutBytes = n;
        return r;
    }

private:
    // Reads whole lines and copies out the tail of each, from the SAV to the end of the line. The
    // result is packed: slice follows slice without the horizontal part between them.
    ZQAPI_RESULT ReadVanc(std::int32_t firstLine, std::int32_t lines, std::uint8_t* buffer, std::int64_t& inOutBytes)
    {
        const std::int64_t lineWords = m_Props.GetNumSymsPerLine();
        // Word offset of the SAV in a line: the horizontal symbols less the SAV's own. If, say,
        // GetNumHancSyms(true) gave 280 and the SAV took 8, slices would start at word 272 and
        // hold the line length less 272 words.
        const std::int64_t from = m_Props.GetNumHancSyms(true) - m_Props.m_NumSavSyms;
        const std::int64_t sliceWords = lineWords - from;
        const std::int64_t want = sliceWords * lines * 2;
        if (buffer == nullptr) {
            inOutBytes = want;
            return ZQAPI_OK;
        }
        // Two bytes per symbol, rounded up to a multiple of 32: 1000 bytes become 1031 / 32 * 32 =
        // 1024.
        const std::int64_t rawBytes = (lineWords * lines * 2 + 31) / 32 * 32;
        std::uint8_t* aligned = FbAligned(m_Bounce, std::size_t(rawBytes));
        ZqFrameBufTrParsRaw tr(m_Frame, aligned, std::int32_t(rawBytes), 128, firstLine, lines);
        const ZQAPI_RESULT r = m_Channel.ReadRaw(tr, 0);
        if (ZqFailed(r)) return r;
        // Copies whole slices and no part of one. With room for 2.5 slices, two lines are copied
        // and inOutBytes reports exactly those two.
        const std::int32_t copied = std::int32_t(std::min<std::int64_t>(lines, inOutBytes / (sliceWords * 2)));
        for (std::int32_t l = 0; l < copied; ++l)
            std::memcpy(buffer + std::size_t(l * sliceWords * 2), aligned + std::size_t((l * lineWords + from) * 2),
                        std::size_t(sliceWords * 2));
        inOutBytes = std::int64_t(copied) * sliceWords * 2;
        return r;
    }

    HdChannel& m_Channel;
    const MxFramePropsSdi& m_Props;
    std::int64_t m_Frame;
    // The owner's store, used again from frame to frame. WriteBuilt uses the same one, so its
    // contents last just until the next transfer.
    std::vector<std::uint8_t>& m_Bounce;
};

}  // namespace

// Keeps a reference to the cache, which must therefore outlive the guard. ParseLocked and
// PrepareLocked count on their caller holding such a guard for the cache they are given.
SafeAncCache::SafeAncCache(IAncCache& cache) : m_Cache(cache), m_Lock(&cache.Lock()) {}

FrameBufImpl::FrameBufImpl() = default;

// Stops before it detaches, because Detach refuses while started. Detach releases the device and
// sets it to null, so the release at the end does something only when no channel was attached.
FrameBufImpl::~FrameBufImpl()
{
    if (m_Started) StartStop(false, -1, 0, 0, false);
    if (m_Input || !m_Outputs.empty()) Detach();
    m_Parser.reset();
    m_HancBuilder.reset();
    m_VancBuilder.reset();
    ClearAncCaches();
    if (m_Device != nullptr) m_Device->Release();
}

// Prefers the output when both directions are attached. GetStatus, GetFrameRange and WaitFrame
// prefer the input instead, so their frame numbers may come from another channel than those of
// GetChannelCounter.
HdChannel* FrameBufImpl::FirstChannel() const { return m_FirstOutput != nullptr ? m_FirstOutput : m_Input.get(); }

// ---- Attaching ----

ZQAPI_RESULT FrameBufImpl::CheckPublicAttach(ZqDevice* device, std::int32_t port, bool output, Device*& classic) const
{
    // Each test makes the next one possible: the classic device is fetched only from an attached
    // device, and its ports are asked about only once its firmware state is accepted and the port
    // number is in range.
    if (device == nullptr || !device->IsAttached()) return ZQAPI_E_DEVICE;
    if (device->IsBb2Device() || device->GetDevice() == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    classic = device->GetDevice();
    const ZQAPI_RESULT r = classic->CheckFirmwareState();
    if (ZqFailed(r)) return r;
    if (port < 1 || port > classic->NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    // Port numbers count from 1 in this interface, while the device's own port calls count from 0;
    // hence the port - 1 here and in the other device calls.
    const ZqCapSet caps = classic->GetPortCaps(port - 1);
    if (!caps.Has(output ? kFbCapOutput : kFbCapInput) || !caps.Has(kFbCapMatrix))
        return output ? ZQAPI_E_NO_ZQ_OUTPUT : ZQAPI_E_NO_ZQ_INPUT;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::AttachToInput(ZqDevice* device, std::int32_t port)
{
    Device* classic = nullptr;
    const ZQAPI_RESULT r = CheckPublicAttach(device, port, false, classic);
    if (ZqFailed(r)) return r;
    // Option 0 leaves the exclusive access to the channel; a caller that already holds the port
    // passes 1 to AttachInputPort directly.
    return AttachInputPort(classic, port, 0);
}

ZQAPI_RESULT FrameBufImpl::AttachToOutput(ZqDevice* device, std::int32_t port, std::int32_t delay)
{
    Device* classic = nullptr;
    const ZQAPI_RESULT r = CheckPublicAttach(device, port, true, classic);
    if (ZqFailed(r)) return r;
    return AttachOutputPort(classic, port, delay, 0);
}

// Counts the matrix ports before this one, so the position starts at 0 and skips other ports. If
// ports 1 and 3 are matrix ports and port 2 is not, port 3 has position 1. The result is -1 when
// the port itself is no matrix port.
std::int32_t FrameBufImpl::GetMatrixPortPosition(Device* device, std::int32_t port) const
{
    const ZqCapSet caps = device->GetPortCaps(port - 1);
    if (!caps.Has(kFbCapMatrix) && !caps.Has(kFbCapMatrix2)) return -1;
    std::int32_t position = 0;
    for (std::int32_t i = 0; i < port - 1; ++i) {
        const ZqCapSet c = device->GetPortCaps(i);
        if (c.Has(kFbCapMatrix) || c.Has(kFbCapMatrix2)) ++position;
    }
    return position;
}

// The first port attached sets the position, and later ones are compared with it. Both attaches
// hand m_PairPosition + 1 to their channel, so channels attached together get the same number.
ZQAPI_RESULT FrameBufImpl::CheckPair(Device* device, std::int32_t port)
{
    if (m_PairPosition == -1) {
        m_PairPosition = GetMatrixPortPosition(device, port);
        return ZQAPI_OK;
    }
    return (port - 1) / 2 == m_PairPosition / 2 ? ZQAPI_OK : ZQAPI_E_CONFIG;
}

ZQAPI_RESULT FrameBufImpl::AttachDevice(Device* device)
{
    if (device == nullptr) return ZQAPI_E_DEVICE;
    // A second attach has to name the same device, recognised by its serial number and not by its
    // pointer. The reference is taken once, with the first attach, which is why Detach releases it
    // once.
    if (m_Device != nullptr) return m_Device->Serial() == device->Serial() ? ZQAPI_OK : ZQAPI_E_DEVICE;
    device->AddRef();
    m_Device = device;
    return ZQAPI_OK;
}

// The first port decides the standard: with none set, the sub-value of the port's I/O standard
// becomes the video standard. With one set, the port must be configured for the same one. The
// variant plays no part in the comparison.
ZQAPI_RESULT FrameBufImpl::CheckPortVideoStandard(Device* device, std::int32_t port)
{
    std::int32_t value = -1, subValue = -1;
    std::int64_t par1 = -1, par2 = -1;
    const ZQAPI_RESULT r = device->GetIoConfig(port - 1, kFbIoStd, value, subValue, par1, par2);
    if (ZqFailed(r)) return r;
    const ZqVideoStandard vs{subValue, 0};
    if (m_Props.IsValid())
        return m_Props.m_VidStd.m_VidStd == vs.m_VidStd ? ZQAPI_OK : ZQAPI_E_INVALID_VIDSTD;
    return SetVideoStandard(vs, true);
}

ZQAPI_RESULT FrameBufImpl::AttachInputPort(Device* device, std::int32_t port, std::int32_t option)
{
    if (m_Started) return ZQAPI_E_STARTED;
    if (m_Input || !m_Outputs.empty()) return ZQAPI_E_ATTACHED;
    if (device == nullptr) return ZQAPI_E_DEVICE;
    std::int32_t value = -1, subValue = -1;
    std::int64_t par1 = -1, par2 = -1;
    // Both the value and the sub-value must say input, so a port whose direction has the input
    // value but another sub-value is refused.
    if (ZqFailed(device->GetIoConfig(port - 1, kFbIoDir, value, subValue, par1, par2)) || value != kFbDirInput ||
        subValue != kFbDirInput)
        return ZQAPI_E_NO_SUCH_INPUT;
    const bool usb = IsUsbTypeNumber(device->TypeNumber());
    // Noted before CheckPortVideoStandard, which may set the standard itself. After a failure this
    // tells a standard the caller had chosen, which stays, from one read off the port, which is
    // dropped.
    const bool hadStandard = m_Props.IsValid();
    ZQAPI_RESULT r = CheckPortVideoStandard(device, port);
    if (ZqSuccess(r)) r = AttachDevice(device);
    if (ZqSuccess(r)) r = CheckPair(device, port);
    if (ZqFailed(r)) return ForgetFailedAttach(r, hadStandard);
    // The USB family (type numbers 300 to 399) receives through its USB frame channel, over the
    // frame properties kept here.
    std::unique_ptr<HdChannel> channel;
    // A second, non-owning pointer to the same channel, typed for the USB-only calls. It stays
    // null for a PCIe input, and the rest of the class tests it to tell the two kinds apart.
    HdChannelUsb* usbChannel = nullptr;
    if (usb) {
        auto made = std::make_unique<HdChannelUsb>(false, m_Props);
        usbChannel = made.get();
        channel = std::move(made);
    } else {
        channel = std::make_unique<HdChannelPcie>(false);
    }
    HdAttachOptions options;
    // Option 1: the caller (an input channel) already holds the port exclusively.
    options.m_SkipExclusiveAccess = option == 1;
    // The channel stays in a local until its attach has succeeded. Were m_Input set earlier,
    // ForgetFailedAttach would take the object for attached and keep the device.
    r = channel->Attach(device, port, m_PairPosition + 1, options);
    if (ZqFailed(r)) return ForgetFailedAttach(r, hadStandard);
    m_Input = std::move(channel);
    m_UsbInput = usbChannel;
    m_UsbRing = true;
    m_UsbFillSlot = -1;
    // No ring is allocated for USB, whose channel supplies the caches, so m_Caches stays empty;
    // ParseLocked relies on that.
    if (usb) {
        m_LastParsed = -1;
        return ZQAPI_OK;
    }
    return AllocateAncCaches(1);
}

ZQAPI_RESULT FrameBufImpl::AttachOutputPort(Device* device, std::int32_t port, std::int32_t delay, std::int32_t)
{
    if (m_Started) return ZQAPI_E_STARTED;
    if (m_Input) return ZQAPI_E_ATTACHED;
    // Output delays are zero or negative. StartStop subtracts them, so a delay of -2 puts the
    // output's first frame two later than that of a delay of 0.
    if (delay > 0) return ZQAPI_E_INVALID_DELAY;
    if (device == nullptr) return ZQAPI_E_DEVICE;
    std::int32_t value = -1, subValue = -1;
    std::int64_t par1 = -1, par2 = -1;
    if (ZqFailed(device->GetIoConfig(port - 1, kFbIoDir, value, subValue, par1, par2)) || value != kFbDirOutput ||
        subValue != kFbDirOutput)
        return ZQAPI_E_NO_SUCH_OUTPUT;
    if (m_Outputs.count(port) != 0) return ZQAPI_E_ATTACHED;
    if (IsUsbTypeNumber(device->TypeNumber())) return ZQAPI_E_NOT_SUPPORTED;
    const bool hadStandard = m_Props.IsValid();
    ZQAPI_RESULT r = CheckPortVideoStandard(device, port);
    if (ZqSuccess(r)) r = CheckPair(device, port);
    // Only the first output takes the device and its reference; for later ones m_Device is already
    // set.
    if (ZqSuccess(r) && m_Outputs.empty()) r = AttachDevice(device);
    if (ZqFailed(r)) return ForgetFailedAttach(r, hadStandard);
    auto channel = std::make_unique<HdChannelPcie>(true);
    HdAttachOptions options;
    options.m_OutputDelay = delay;
    r = channel->Attach(device, port, m_PairPosition + 1, options);
    if (ZqFailed(r)) return ForgetFailedAttach(r, hadStandard);
    HdChannel* raw = channel.get();
    m_Outputs[port] = std::move(channel);
    m_OutputDelays[port] = delay;
    // A raw pointer into m_Outputs. It stays valid as outputs are added, since the channel itself
    // is held by a unique_ptr and does not move. Ancillary data, lines and video are written to
    // this output alone.
    if (m_FirstOutput == nullptr) m_FirstOutput = raw;
    // The builders serve the first output, so further outputs find them made. Types 2 and 4 are
    // the HANC and VANC codes used throughout the class.
    if (!m_HancBuilder || !m_VancBuilder) {
        m_HancBuilder = AncBuilder::Create(m_Props, 2);
        m_VancBuilder = AncBuilder::Create(m_Props, 4);
        if (!m_HancBuilder || !m_VancBuilder) return ZQAPI_E_OUT_OF_MEM;
        m_HancBuilder->SetDataFormat(kFbBuilderWorkingFormat);
        m_VancBuilder->SetDataFormat(kFbBuilderWorkingFormat);
    }
    return AllocateAncCaches(1);
}

// Returns the result it was given, so that callers can return it directly. With keepStandard set,
// the standard was there before the attach and survives. Once any channel is attached the state
// belongs to that channel, and nothing is undone.
ZQAPI_RESULT FrameBufImpl::ForgetFailedAttach(ZQAPI_RESULT result, bool keepStandard)
{
    // A failed first attach leaves nothing behind (neither the device, nor the port pair, nor the
    // video standard it read from the port) instead of keeping the device until a detach: no
    // detach is possible without a channel, so the kept device would refuse every later attach
    // to another device.
    if (m_Input || !m_Outputs.empty()) return result;
    if (m_Device != nullptr) m_Device->Release();
    m_Device = nullptr;
    m_PairPosition = -1;
    if (!keepStandard) m_Props.Invalidate();
    return result;
}

ZQAPI_RESULT FrameBufImpl::Detach()
{
    if (!m_Input && m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    if (m_Started) return ZQAPI_E_STARTED;
    if (m_Input) {
        m_Input->Detach();
        // Cleared along with the channel it points into; left set, CacheOf would go on asking a
        // channel that is gone.
        m_UsbInput = nullptr;
        m_Input.reset();
    }
    for (auto& [port, channel] : m_Outputs) channel->Detach();
    m_Outputs.clear();
    m_OutputDelays.clear();
    m_FirstOutput = nullptr;
    if (m_Device != nullptr) m_Device->Release();
    m_Device = nullptr;
    m_PairPosition = -1;
    ClearAncCaches();
    // The standard goes with the channels, even one the caller had set before attaching. The next
    // attach reads it from its port unless it is set again.
    m_Props.Invalidate();
    return ZQAPI_OK;
}

// ---- Standard, start and stop ----

ZQAPI_RESULT FrameBufImpl::SetVideoStandard(const ZqVideoStandard& vs, bool force)
{
    // Parser, builders and caches all depend on the standard, so it cannot change under a running
    // channel. Without force, setting the same standard and variant again does nothing and keeps
    // the caches with their contents.
    if (m_Started) return ZQAPI_E_STARTED;
    if (!force && m_Props.IsValid() && m_Props.m_VidStd.m_VidStd == vs.m_VidStd &&
        m_Props.m_VidStd.m_Variant == vs.m_Variant)
        return ZQAPI_OK;
    // Set up in a local first: an unknown standard returns here with the old properties, parser
    // and caches untouched.
    MxFramePropsSdi props;
    if (!props.Init(vs)) return ZQAPI_E_INVALID_VIDSTD;
    // The caches point at the frame properties: they are made again for the new standard.
    const std::int32_t ring = std::int32_t(m_Caches.size());
    ClearAncCaches();
    m_Props = props;
    // The option CommitAnc passes to the HANC builder, 0 for SD and 2 otherwise; CommitAnc
    // replaces it for some 3G level B frames.
    m_HancOption = m_Props.IsSd() ? 0 : 2;
    m_Parser = AncParser::Create(m_Props);
    if (!m_Parser) return ZQAPI_E_OUT_OF_MEM;
    if (!m_Outputs.empty()) {
        m_HancBuilder = AncBuilder::Create(m_Props, 2);
        m_VancBuilder = AncBuilder::Create(m_Props, 4);
        if (!m_HancBuilder || !m_VancBuilder) return ZQAPI_E_OUT_OF_MEM;
        m_HancBuilder->SetDataFormat(kFbBuilderWorkingFormat);
        m_VancBuilder->SetDataFormat(kFbBuilderWorkingFormat);
    }
    if (ring > 0) return AllocateAncCaches(ring);
    return ZQAPI_OK;
}

// Stopping twice is no error, since ZQAPI_E_NOT_STARTED from a channel counts as success. Starting
// checks every output's configuration first, then starts the input, then the outputs, and sets
// m_Started last.
ZQAPI_RESULT FrameBufImpl::StartStop(bool start, std::int64_t startFrame, std::int32_t value1, std::int32_t value2,
                                     bool option)
{
    if (!start) {
        ZQAPI_RESULT r = ZQAPI_OK;
        if (m_Input) r = m_Input->Stop();
        for (auto& [port, channel] : m_Outputs) {
            if (ZqFailed(r)) break;
            r = channel->Stop();
        }
        // Has to come before the caches are made again, because AllocateAncCaches refuses while
        // started.
        m_Started = false;
        if (m_UsbInput != nullptr) {
            m_LastParsed = -1;
        } else if (m_Input) {
            // A PCIe input gets a fresh ring of the same length, so that no entry still claims a
            // frame of the run that ended; AllocateAncCaches also sets m_LastParsed back to -1.
            const std::int32_t ring = std::int32_t(m_Caches.size());
            ClearAncCaches();
            const ZQAPI_RESULT a = AllocateAncCaches(ring);
            if (ZqSuccess(r)) r = a;
        }
        return ZqFailed(r) && r != ZQAPI_E_NOT_STARTED ? r : ZQAPI_OK;
    }
    if (m_Started) return ZQAPI_E_STARTED;
    if (!m_Input && m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    ZqFrameBufStatus status;
    GetStatus(status);
    for (auto& [port, channel] : m_Outputs) {
        if (status.m_Count + 3 < m_OutputDelays[port]) return ZQAPI_E_INTERNAL;
        if (m_Device->GetPortCaps(port - 1).Has(kFbCapFracMode)) {
            std::int32_t value = -1, subValue = -1;
            std::int64_t par1 = -1, par2 = -1;
            m_Device->GetIoConfig(port - 1, kFbIoFracMode, value, subValue, par1, par2);
            // On ports with this capability the configured fractional mode must agree with the
            // standard: 18 for a rate of n/1001, 19 for a whole rate. Any other pairing stops the
            // start before a channel runs.
            if (value != (m_Props.IsFractional() ? 18 : 19)) return ZQAPI_E_CONFIG;
        }
    }
    if (m_Input) {
        // A start frame of -1 starts from 0; any other is moved on by 3. The outputs use the same
        // offset, which keeps the two sides in step.
        const ZQAPI_RESULT r = m_Input->Start(startFrame == -1 ? 0 : startFrame + 3, m_UsbRing, 0, 0, 0, 0, 0);
        if (ZqFailed(r)) return r;
        if (m_UsbInput != nullptr && m_UsbFillSlot >= 0) m_UsbInput->SetFillSlot(m_UsbFillSlot);
    }
    for (auto& [port, channel] : m_Outputs) {
        // With startFrame 100 and a delay of -2 the output begins at 100 + 2 + 3 = 105, while the
        // input begins at 103.
        const std::int64_t first = startFrame == -1 ? 0 : startFrame - m_OutputDelays[port] + 3;
        const ZQAPI_RESULT r = channel->Start(first, true, 0, value1, value2, 0, option ? 1 : 0);
        if (ZqFailed(r)) {
            if (m_Input) m_Input->Stop();
            return r;
        }
    }
    m_Started = true;
    return ZQAPI_OK;
}

// Applies one setting to every attached channel, the input first. The direction cannot be changed
// here, since each channel was attached for one direction. A failure returns at once, so channels
// before it may already have the new setting.
ZQAPI_RESULT FrameBufImpl::ApplyIoConfig(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                         std::int64_t, std::int64_t)
{
    if (!m_Input && m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    if (m_Started) return ZQAPI_E_STARTED;
    if (group == kFbIoDir) return ZQAPI_E_NOT_SUPPORTED;
    HdIoConfig config;
    config.m_Group = group;
    config.m_Value = value;
    config.m_SubValue = subValue;
    if (m_Input) {
        // Group 15 is passed to the outputs only. With an input alone there is nobody to take it,
        // hence the refusal.
        if (group == kFbIoGroup15) {
            if (m_Outputs.empty()) return ZQAPI_E_NOT_SUPPORTED;
        } else {
            HdIoConfig c = config;
            const ZQAPI_RESULT r = m_Input->SetIoConfig(c);
            if (ZqFailed(r)) return r;
        }
    }
    for (auto& [port, channel] : m_Outputs) {
        // Each channel gets its own copy, so nothing that one call changes in it reaches the next.
        HdIoConfig c = config;
        const ZQAPI_RESULT r = channel->SetIoConfig(c);
        if (ZqFailed(r)) return r;
    }
    // The properties follow once all channels have accepted the new I/O standard. As this is not
    // forced, an unchanged standard leaves the caches alone.
    if (group == kFbIoStd) return SetVideoStandard(ZqVideoStandard{subValue, 0}, false);
    return ZQAPI_OK;
}

// Needs an input and at least one output. Delays are zero or negative, so the smallest is the one
// that lies furthest from 0: 0 and -2 give -2. The 999 is just a start value above any of them.
ZQAPI_RESULT FrameBufImpl::GetMinOutputDelay(std::int32_t& delay) const
{
    if (!m_Input || m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    delay = 999;
    for (const auto& [port, d] : m_OutputDelays) delay = std::min(delay, d);
    return ZQAPI_OK;
}

// ---- Status ----

ZQAPI_RESULT FrameBufImpl::ClearFlags(std::int32_t flags, std::int32_t, std::int32_t)
{
    HdChannel* channel = FirstChannel();
    // Only bits 8 and 9 reach the channel; other flags are dropped without an error. With nothing
    // attached the call succeeds.
    return channel == nullptr ? ZQAPI_OK : channel->ClearFlags(flags & 0x300);
}

ZQAPI_RESULT FrameBufImpl::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    const ZqCapSet caps = m_Device->GetPortCaps(m_Input->Port() - 1);
    if (!caps.Has(kFbCapMatrix) && !caps.Has(kFbCapMatrix2)) return ZQAPI_E_NOT_SUPPORTED;
    return m_Device->DetectIoStd(m_Input->Port() - 1, value, subValue);
}

// Succeeds in every case: without a channel, or when its counter cannot be read, the frame count
// keeps its default. StartStop calls it before it starts a channel.
ZQAPI_RESULT FrameBufImpl::GetStatus(ZqFrameBufStatus& status)
{
    status = ZqFrameBufStatus{};
    status.m_VidStd = m_Props.m_VidStd;
    HdChannel* channel = m_Input ? m_Input.get() : m_FirstOutput;
    std::int64_t count = 0;
    if (channel != nullptr && ZqSuccess(channel->GetCurFrame(count))) status.m_Count = count;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::GetChannelCounter(std::int64_t& value)
{
    HdChannel* channel = FirstChannel();
    if (channel == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return channel->GetCurFrame(value);
}

ZQAPI_RESULT FrameBufImpl::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    HdChannel* channel = FirstChannel();
    if (channel == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return channel->GetFlags(status, latched);
}

ZQAPI_RESULT FrameBufImpl::GetFrameProps(std::int64_t frame, ZqFrameBufFrameProps& props)
{
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    props = ZqFrameBufFrameProps{};
    props.m_VidStd = m_Props.m_VidStd;
    props.m_Frame = frame;
    // Without an input only the standard and the frame number are filled in; times and reception
    // mode come from the input channel.
    if (!m_Input) return ZQAPI_OK;
    return m_Input->GetFrameInfo(frame, props.m_NotValid, props.m_RxMode, props.m_StartTime, props.m_EndTime);
}

ZQAPI_RESULT FrameBufImpl::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    // The counters are the USB frame channel's.
    if (m_UsbInput == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    if (count < 0 || (count > 0 && statistics == nullptr)) return ZQAPI_E_INVALID_ARG;
    // Each entry carries its own result. An identifier that is not known here is marked in its
    // entry, and the call as a whole still succeeds, so callers must look at m_Result.
    for (std::int32_t i = 0; i < count; ++i) {
        ZqStatistic& st = statistics[i];
        if (st.m_StatId == kFbStatSyntaxErrors)
            st.m_Result = std::uint32_t(st.SetValueInt(m_UsbInput->SyncErrorCount()));
        else if (st.m_StatId == kFbStatOverflows)
            st.m_Result = std::uint32_t(st.SetValueInt(m_UsbInput->OverflowCount()));
        else
            st.m_Result = std::uint32_t(ZQAPI_E_NOT_SUPPORTED);
    }
    return ZQAPI_OK;
}

// The values are just kept here; StartStop hands them to the channel at the next start. A fill
// slot of -1 means that none is set. A new attach puts both back to their defaults.
ZQAPI_RESULT FrameBufImpl::SetUsbInputOption(std::int32_t ring, std::int32_t fillSlot)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    if (m_Started) return ZQAPI_E_STARTED;
    if (m_UsbInput == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    if (fillSlot < -1 || fillSlot >= HdChannelUsb::kSlots) return ZQAPI_E_INVALID_ARG;
    m_UsbRing = ring != 0;
    m_UsbFillSlot = fillSlot;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::SetRxMode(std::int32_t mode, std::int32_t, std::int32_t)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    // Bit 16 must be set and, besides it, only the four lowest bits may be: 0x10003 passes, 0x3
    // and 0x10010 do not.
    if ((mode & 0x10000) == 0 || (mode & ~0x1000F) != 0) return ZQAPI_E_INVALID_ARG;
    std::int64_t first = -1;
    return m_Input->SetRxMode(mode, first);
}

ZQAPI_RESULT FrameBufImpl::GetFrameRange(std::int64_t& first, std::int64_t& last)
{
    HdChannel* channel = m_Input ? m_Input.get() : m_FirstOutput;
    if (channel == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return channel->GetFrameRange(first, last);
}

// Returns once the channel has a frame to offer. A time-out of zero or less still makes one pass,
// because the deadline is tested at the end of the loop. On a time-out last is -1 and first is not
// written.
ZQAPI_RESULT FrameBufImpl::WaitFrame(std::int64_t& first, std::int64_t& last, std::int32_t timeoutMs)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    HdChannel* channel = m_Input ? m_Input.get() : m_FirstOutput;
    if (channel == nullptr) return ZQAPI_E_NOT_ATTACHED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Each wait of a channel is short (a USB channel's frame range itself waits for the next frame
    // up to 100 ms): the caller's time-out is what ends the wait.
    for (;;) {
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = -1;
        ZQAPI_RESULT r = channel->WaitFrame(slot, start, end, frame, kind);
        std::int64_t lo = 0, hi = -1;
        if (ZqSuccess(r)) r = channel->GetFrameRange(lo, hi);
        // A negative hi means that there is no frame yet, so the loop goes on although both calls
        // succeeded. A lower bound below 0 is raised to 0, as frame numbers start there.
        if (ZqSuccess(r) && hi >= 0) {
            first = std::max<std::int64_t>(lo, 0);
            last = hi;
            return ZQAPI_OK;
        }
        // A channel's own time-out is no failure here, just a reason to wait again; any other
        // error ends the wait at once.
        if (ZqFailed(r) && r != ZQAPI_E_TIMEOUT) return r;
        if (std::chrono::steady_clock::now() >= deadline) {
            last = -1;
            return ZQAPI_E_TIMEOUT;
        }
    }
}

// ---- Line checks ----

ZQAPI_RESULT FrameBufImpl::CheckLine(std::int32_t& line, std::int32_t relative, std::int32_t region,
                                     std::int32_t fieldMask) const
{
    // Regions: 4 is the video of a field, 3 the blanking lines around it, 1 and 2 all lines.
    // Relative 1 takes the line as it is; 2 counts it from the start of the field, or of its video
    // for region 4.
    if (region < 1 || region > 4 || (relative != 1 && relative != 2)) return ZQAPI_E_INTERNAL;
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    if (!m_Props.IsInterlaced()) fieldMask = 1;
    if (fieldMask < 1 || fieldMask > 3) return ZQAPI_E_INVALID_FIELD;
    const int field = (fieldMask & 1) ? 1 : 2;
    if (relative == 2)
        line += (region == 4 ? m_Props.GetFirstVideoLine(field) : m_Props.GetFirstLine(field)) - 1;
    std::int32_t count = 1;
    return CheckLineCount(line, count, region, fieldMask);
}

// Finds the first and last line allowed for the region and tests the whole run against them. The
// line must be absolute by now. A count of -1 is replaced by the number of lines up to the end of
// the range.
ZQAPI_RESULT FrameBufImpl::CheckLineCount(std::int32_t line, std::int32_t& count, std::int32_t region,
                                          std::int32_t fieldMask) const
{
    if (region < 1 || region > 4) return ZQAPI_E_INTERNAL;
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    if (!m_Props.IsInterlaced()) fieldMask = 1;
    const int field = (fieldMask & 1) ? 1 : 2;
    // With a mask of 3 on an interlaced standard, regions 1 and 2 reach from the first line of
    // field 1 to the last of field 2. Region 4 stays within one field.
    const int lastField = (fieldMask & 2) && m_Props.IsInterlaced() ? 2 : 1;
    std::int32_t lo = 0, hi = -1;
    switch (region) {
    case 4:
        lo = m_Props.GetFirstVideoLine(field), hi = m_Props.GetLastVideoLine(field);
        break;
    case 1:
    case 2:
        lo = m_Props.GetFirstLine(field), hi = m_Props.GetLastLine(lastField);
        break;
    default: {
        const int f = m_Props.GetFieldOfLine(line);
        if (f < 0) return ZQAPI_E_INVALID_LINE;
        if (line < m_Props.GetFirstVideoLine(f))
            lo = m_Props.GetFirstLine(f), hi = m_Props.GetFirstVideoLine(f) - 1;
        else if (line > m_Props.GetLastVideoLine(f))
            lo = m_Props.GetLastVideoLine(f) + 1, hi = m_Props.GetLastLine(f);
        else
            return ZQAPI_E_INVALID_LINE;
        break;
    }
    }
    if (line < lo || line > hi) return ZQAPI_E_INVALID_LINE;
    if (count == -1) count = hi - line + 1;
    if (count <= 0 || line + count - 1 > hi) return ZQAPI_E_INVALID_LINE;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::CheckLines(std::int32_t& line, std::int32_t& count, std::int32_t relative,
                                      std::int32_t region, std::int32_t fieldMask) const
{
    // The order matters: CheckLine makes the line absolute, and the count can only be resolved
    // from an absolute line.
    const ZQAPI_RESULT r = CheckLine(line, relative, region, fieldMask);
    if (ZqFailed(r)) return r;
    return CheckLineCount(line, count, region, fieldMask);
}

// SD has a single stream, given as -1; the other standards need 1 or 2. Hence the hd ? 1 : -1
// where packets of an audio group are marked.
ZQAPI_RESULT FrameBufImpl::CheckStream(std::int32_t stream) const
{
    if (m_Props.IsSd()) return stream == -1 ? ZQAPI_OK : ZQAPI_E_INVALID_STREAM;
    return stream == 1 || stream == 2 ? ZQAPI_OK : ZQAPI_E_INVALID_STREAM;
}

ZQAPI_RESULT FrameBufImpl::CheckBufferAndFormat(const std::uint8_t* buffer, std::int32_t format, bool output) const
{
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % 32 != 0) return ZQAPI_E_INVALID_BUF;
    if (format != 32 && format != 64 && format != 128 && format != 256) return ZQAPI_E_INVALID_FORMAT;
    // Format 256 also depends on the port, which must have the 10-bit capability. The port asked
    // is that of the input for reads and of the first output for writes.
    if (format == 256) {
        const HdChannel* channel = output ? m_FirstOutput : m_Input.get();
        if (channel == nullptr || m_Device == nullptr ||
            !m_Device->GetPortCaps(channel->Port() - 1).Has(kFbCapSdi10bNbo))
            return ZQAPI_E_INVALID_FORMAT;
    }
    return ZQAPI_OK;
}

// ---- Lines, video and raw ancillary data ----

ZQAPI_RESULT FrameBufImpl::ReadAnc(ZqFrameBufTrParsAnc2& tr)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, false);
    if (ZqFailed(r)) return r;
    if (tr.Space() != 2 && tr.Space() != 4) return ZQAPI_E_INVALID_ANC;
    if (tr.Space() == 4 && tr.m_NumLines == -1) return ZQAPI_E_INVALID_LINE;
    // The checks resolve lines in a copy, so the caller's structure keeps the line and count it
    // was given. The buffer size alone goes back, also when the channel's read fails.
    ZqFrameBufTrParsAnc2 copy = tr;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 1, tr.Space() == 2 ? 2 : 3, 3);
    if (ZqFailed(r)) return r;
    r = m_Input->ReadAnc(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteAnc(ZqFrameBufTrParsAnc2& tr)
{
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, true);
    if (ZqFailed(r)) return r;
    if (tr.Space() != 2 && tr.Space() != 4) return ZQAPI_E_INVALID_ANC;
    // HANC takes a count of -1 for all remaining lines. VANC needs an explicit count, as region 3
    // would end such a run at the next video line.
    if (tr.Space() == 4 && tr.m_NumLines == -1) return ZQAPI_E_INVALID_LINE;
    ZqFrameBufTrParsAnc2 copy = tr;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 1, tr.Space() == 2 ? 2 : 3, 3);
    if (ZqFailed(r)) return r;
    r = m_FirstOutput->WriteAnc(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ReadAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                        std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                        std::int32_t ancType, bool fullStream)
{
    ZqFrameBufTrParsAnc2 tr(frame, buffer, size, dataFormat, startLine, numLines, ancType, fullStream ? 1 : 0);
    const ZQAPI_RESULT r = ReadAnc(tr);
    size = tr.m_BufSize;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                         std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                         std::int32_t ancType, bool fullStream)
{
    ZqFrameBufTrParsAnc2 tr(frame, buffer, size, dataFormat, startLine, numLines, ancType, fullStream ? 1 : 0);
    const ZQAPI_RESULT r = WriteAnc(tr);
    size = tr.m_BufSize;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ReadSdiLines(ZqFrameBufTrParsRaw& tr)
{
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, false);
    if (ZqFailed(r)) return r;
    if (tr.Selector() != 0) return ZQAPI_E_INVALID_MODE;
    if (tr.Option() != -1 && tr.Option() % 16 != 0) return ZQAPI_E_INVALID_ARG;
    ZqFrameBufTrParsRaw copy = tr;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 1, 1, 3);
    if (ZqFailed(r)) return r;
    r = m_Input->ReadRaw(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    // Unlike in ReadAnc, the line count goes back as well, so a caller that passed -1 learns how
    // many lines it stands for.
    tr.m_NumLines = copy.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteSdiLines(ZqFrameBufTrParsRaw& tr)
{
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, true);
    if (ZqFailed(r)) return r;
    if (tr.Selector() != 0) return ZQAPI_E_INVALID_MODE;
    if (tr.Option() != -1 && tr.Option() % 16 != 0) return ZQAPI_E_INVALID_ARG;
    ZqFrameBufTrParsRaw copy = tr;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 1, 1, 3);
    if (ZqFailed(r)) return r;
    r = m_FirstOutput->WriteRaw(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    tr.m_NumLines = copy.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                        std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines)
{
    ZqFrameBufTrParsRaw tr(frame, buffer, size, dataFormat, startLine, numLines);
    const ZQAPI_RESULT r = ReadSdiLines(tr);
    size = tr.m_BufSize;
    numLines = tr.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                         std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines)
{
    ZqFrameBufTrParsRaw tr(frame, buffer, size, dataFormat, startLine, numLines);
    const ZQAPI_RESULT r = WriteSdiLines(tr);
    size = tr.m_BufSize;
    numLines = tr.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ReadVideo(ZqFrameBufTrParsVideo& tr)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, false);
    if (ZqFailed(r)) return r;
    if (tr.Field() != 1 && tr.Field() != 2) return ZQAPI_E_INVALID_FIELD;
    if (tr.Scaling() < 1 || tr.Scaling() > 3) return ZQAPI_E_INVALID_MODE;
    if (tr.VideoFormat() != 0 && tr.VideoFormat() != 3 && tr.VideoFormat() != 4) return ZQAPI_E_INVALID_MODE;
    if (tr.Stride() != -1 && tr.Stride() % 16 != 0) return ZQAPI_E_INVALID_ARG;
    ZqFrameBufTrParsVideo copy = tr;
    const std::int32_t mask = m_Props.IsInterlaced() ? tr.Field() : 1;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 2, 4, mask);
    if (ZqFailed(r)) return r;
    const int field = mask == 2 ? 2 : 1;
    // Scaled video is read by whole fields: the run must start on the first video line and cover
    // them all. The test comes after CheckLines, so a count of -1 has already become the real
    // number and passes.
    if (tr.Scaling() != 1 && (copy.m_StartLine != m_Props.GetFirstVideoLine(field) ||
                              copy.m_NumLines != m_Props.GetNumVideoLines(mask)))
        return ZQAPI_E_INVALID_LINE;
    r = m_Input->ReadVideo(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    tr.m_NumLines = copy.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteVideo(ZqFrameBufTrParsVideo& tr)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckBufferAndFormat(tr.m_pBuf, tr.m_DataFormat, true);
    if (ZqFailed(r)) return r;
    if (tr.Field() != 1 && tr.Field() != 2) return ZQAPI_E_INVALID_FIELD;
    // Scaling is offered for reading only; a write takes the lines as they are.
    if (tr.Scaling() != 1) return ZQAPI_E_INVALID_MODE;
    if (tr.VideoFormat() != 0 && tr.VideoFormat() != 3 && tr.VideoFormat() != 4) return ZQAPI_E_INVALID_MODE;
    if (tr.Stride() != -1 && tr.Stride() % 16 != 0) return ZQAPI_E_INVALID_ARG;
    ZqFrameBufTrParsVideo copy = tr;
    r = CheckLines(copy.m_StartLine, copy.m_NumLines, 2, 4, m_Props.IsInterlaced() ? tr.Field() : 1);
    if (ZqFailed(r)) return r;
    r = m_FirstOutput->WriteVideo(copy, 0);
    tr.m_BufSize = copy.m_BufSize;
    tr.m_NumLines = copy.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ReadVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t field,
                                     std::int32_t scaling, std::int32_t dataFormat, std::int32_t startLine,
                                     std::int32_t& numLines)
{
    ZqFrameBufTrParsVideo tr(frame, buffer, size, dataFormat, startLine, numLines, field, scaling);
    const ZQAPI_RESULT r = ReadVideo(tr);
    size = tr.m_BufSize;
    numLines = tr.m_NumLines;
    return r;
}

ZQAPI_RESULT FrameBufImpl::WriteVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                      std::int32_t field, std::int32_t dataFormat, std::int32_t startLine,
                                      std::int32_t& numLines)
{
    ZqFrameBufTrParsVideo tr(frame, buffer, size, dataFormat, startLine, numLines, field, 1);
    const ZQAPI_RESULT r = WriteVideo(tr);
    size = tr.m_BufSize;
    numLines = tr.m_NumLines;
    return r;
}

// ---- The ANC cache ring ----

ZQAPI_RESULT FrameBufImpl::AllocateAncCaches(std::int32_t n)
{
    if (m_Started) return ZQAPI_E_STARTED;
    if (!m_Props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    // The ring grows and does not shrink here. When it is long enough already, the entries and
    // m_LastParsed stay as they are.
    if (std::int32_t(m_Caches.size()) >= n) return ZQAPI_OK;
    // A longer ring sends frames to other entries: frame 7 is entry 0 of a ring of 1 but entry 1
    // of a ring of 3. The entries already there are therefore released from their frames first.
    for (auto& cache : m_Caches) {
        SafeAncCache guard(*cache);
        cache->SetFrame(-1);
    }
    while (std::int32_t(m_Caches.size()) < n) m_Caches.push_back(std::make_unique<AncCachePcie>(&m_Props));
    m_LastParsed = -1;
    return ZQAPI_OK;
}

void FrameBufImpl::ClearAncCaches() { m_Caches.clear(); }

IAncCache* FrameBufImpl::CacheOf(std::int64_t frame)
{
    // A USB input keeps a cache with each frame of its ring.
    if (m_UsbInput != nullptr) return m_UsbInput->GetAncCache(frame);
    const std::int64_t n = std::int64_t(m_Caches.size());
    if (n == 0) return nullptr;
    // Brings the remainder into 0 to n - 1 for negative frames too: with a ring of 4, frame -1
    // gives -1 + 4 = 3, entry 3. Frames that lie n apart share an entry.
    return m_Caches[std::size_t(((frame % n) + n) % n)].get();
}

// Binds the cache to the frame and fills it from the input. The caller must hold the guard on the
// cache. All paths that read received packets or audio come through here.
ZQAPI_RESULT FrameBufImpl::ParseLocked(IAncCache& cache, std::int64_t frame)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Parser) return ZQAPI_E_INTERNAL;
    const std::int64_t ring = std::int64_t(m_Caches.size());
    // Refuses frames whose entry has since gone to a newer one: with a ring of 4 and frame 10
    // parsed last, frame 6 is refused and 7 is accepted. For USB m_LastParsed stays at -1, so just
    // negative frames are refused.
    if (frame < 0 || (m_LastParsed != -1 && m_LastParsed - ring >= frame)) return ZQAPI_E_INVALID_FRAME;
    // An entry already bound to this frame goes on as it is; binding it again is for a change of
    // frame.
    if (cache.Frame() != frame) cache.SetFrame(frame);
    FrameBufAncReader reader(*m_Input, m_Props, frame, m_Bounce);
    const ZQAPI_RESULT r = cache.Update(&reader, m_Parser.get());
    // Moves forwards only, so parsing an older frame that is still in the ring does not widen the
    // window again.
    if (ZqSuccess(r) && frame > m_LastParsed && ring > 0) m_LastParsed = frame;
    return r;
}

ZQAPI_RESULT FrameBufImpl::ParseFrameAnc(std::int64_t frame)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Parser) return ZQAPI_E_INTERNAL;
    if (m_Caches.empty() && m_UsbInput == nullptr) return ZQAPI_E_INTERNAL;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    return ParseLocked(guard.Cache(), frame);
}

// With an input attached, changes for the output start from the received packets of that frame;
// without one, from a cache merely bound to it. Every call that adds, marks or commits comes
// through here first, with the guard held.
ZQAPI_RESULT FrameBufImpl::PrepareLocked(IAncCache& cache, std::int64_t frame)
{
    if (m_Input) return ParseLocked(cache, frame);
    if (cache.Frame() != frame) cache.SetFrame(frame);
    return ZQAPI_OK;
}

// ---- Packets and audio ----

ZQAPI_RESULT FrameBufImpl::AddAncAudio(std::int64_t frame, const std::uint8_t* samples, std::int32_t& size,
                                       std::int32_t format, std::int32_t channelMask, std::int32_t group)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    if (format < 0 || format > 2) return ZQAPI_E_INVALID_FORMAT;
    if (channelMask < 0 || channelMask > 15) return ZQAPI_E_INVALID_CHANNEL;
    const FbAudioIds* ids = FbAudioGroup(group);
    if (ids == nullptr) return ZQAPI_E_INVALID_GROUP;
    if (m_Caches.empty() || m_Props.m_AudioCadence.empty()) return ZQAPI_E_INVALID_ARG;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    ZQAPI_RESULT r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    const std::int64_t n = std::int64_t(m_Props.m_AudioCadence.size());
    // The number of samples per channel varies from frame to frame in a repeating pattern: with a
    // cadence of 5 entries, frame 12 uses entry 2.
    const std::int32_t perChannel = m_Props.m_AudioCadence[std::size_t(frame % n)].m_NumSamples;
    // One block for each channel in the mask: mask 5 has two channels, so 1602 samples in format 1
    // need 2 * 1602 * 3 = 9612 bytes. When size is smaller, it returns this number and nothing is
    // added.
    const std::int32_t required = std::popcount(unsigned(channelMask)) * perChannel * FbSampleBytes(format);
    if (size < required) {
        size = required;
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    r = guard.Cache().AddAudio(group, channelMask, samples, perChannel, format);
    if (ZqFailed(r)) return r;
    // The group's received packets give way to the new audio.
    const bool hd = !m_Props.IsSd();
    // Done after AddAudio has succeeded, so a failure there leaves the received audio in place.
    // Both the data and the control packets of the group are marked, on all lines of the frame.
    for (const std::int32_t did : {hd ? ids->hdData : ids->sdData, hd ? ids->hdControl : ids->sdControl})
        guard.Cache().MarkPackets(did, -1, 2, hd ? 1 : -1, 1, m_Props.GetNumLines(), 2);
    size = required;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::SetAncAudioStatus(std::int64_t frame, const std::uint8_t* status, std::int32_t channelMask,
                                             std::int32_t group)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    if (channelMask < 0 || channelMask >= 16) return ZQAPI_E_INVALID_CHANNEL;
    if (FbAudioGroup(group) == nullptr) return ZQAPI_E_INVALID_GROUP;
    if (status == nullptr) return ZQAPI_E_INVALID_ARG;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    const ZQAPI_RESULT r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    return guard.Cache().SetChannelStatus(group, channelMask, status);
}

ZQAPI_RESULT FrameBufImpl::AddAncPacket(std::int64_t frame, const AncPacket& packet, std::int32_t ancType,
                                        std::int32_t stream)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckStream(stream);
    if (ZqFailed(r)) return r;
    if (ancType != 2 && ancType != 4) return ZQAPI_E_INVALID_ANC;
    AncPacket copy = packet;
    // A line of -1 leaves the line open and is stored as 0. A caller's own 0 is refused like any
    // other line outside the frame.
    if (copy.m_Line == -1)
        copy.m_Line = 0;
    else if (copy.m_Line < 1 || copy.m_Line > m_Props.GetNumLines())
        return ZQAPI_E_INVALID_LINE;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    return guard.Cache().AddUserPacket(copy, ancType, stream);
}

ZQAPI_RESULT FrameBufImpl::ClearAnc(std::int64_t frame, std::int32_t ancType, std::int32_t stream)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Input && m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    if (ancType != 2 && ancType != 4) return ZQAPI_E_INVALID_ANC;
    ZQAPI_RESULT r = CheckStream(stream);
    if (ZqFailed(r)) return r;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    return guard.Cache().DeleteStream(ancType, stream);
}

ZQAPI_RESULT FrameBufImpl::DeleteAncAudio(std::int64_t frame, std::int32_t group, std::int32_t mode)
{
    const FbAudioIds* ids = FbAudioGroup(group);
    if (ids == nullptr) return ZQAPI_E_INVALID_GROUP;
    const bool hd = !m_Props.IsSd();
    // DeleteAncPackets checks the state and the mode, and takes the lock once for each DID. If the
    // data packets fail, the control packets are left alone.
    for (const std::int32_t did : {hd ? ids->hdData : ids->sdData, hd ? ids->hdControl : ids->sdControl}) {
        const ZQAPI_RESULT r = DeleteAncPackets(frame, did, -1, 1, -1, 2, hd ? 1 : -1, mode);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT FrameBufImpl::DeleteAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid,
                                            std::int32_t firstLine, std::int32_t numLines, std::int32_t ancTypes,
                                            std::int32_t stream, std::int32_t mode)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Input && m_Outputs.empty()) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = CheckStream(stream);
    if (ZqFailed(r)) return r;
    if (mode != 1 && mode != 2) return ZQAPI_E_INVALID_MODE;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    const std::int32_t lastLine = numLines == -1 ? m_Props.GetNumLines() : firstLine + numLines - 1;
    return guard.Cache().MarkPackets(did, sdid, ancTypes, stream, firstLine, lastLine, mode);
}

ZQAPI_RESULT FrameBufImpl::GetAncAudio(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                       std::int32_t format, std::int32_t& channelMask, std::int32_t group)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    if (!m_Parser) return ZQAPI_E_INTERNAL;
    if (buffer == nullptr) return ZQAPI_E_INVALID_BUF;
    if (format < 0 || format > 2) return ZQAPI_E_INVALID_FORMAT;
    if (channelMask < 0 || channelMask > 15) return ZQAPI_E_INVALID_CHANNEL;
    if (FbAudioGroup(group) == nullptr) return ZQAPI_E_INVALID_GROUP;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    // Parses directly instead of through PrepareLocked, as an input is required here anyway.
    const ZQAPI_RESULT r = ParseLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    return guard.Cache().GetAudio(m_Parser.get(), buffer, size, format, channelMask, group);
}

// On entry count is the room in packets, on return the number of matches. A null array with a
// count of 0 asks for the number: it gives ZQAPI_E_BUF_TOO_SMALL when there are matches. With too
// little room, the first ones are still filled in.
ZQAPI_RESULT FrameBufImpl::GetAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid, AncPacket* packets,
                                         std::int32_t& count, std::int32_t ancTypes, std::int32_t stream)
{
    if (!m_Input) return ZQAPI_E_NOT_ATTACHED;
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (packets == nullptr && count != 0) return ZQAPI_E_INVALID_BUF;
    if ((ancTypes & ~6) != 0) return ZQAPI_E_INVALID_ARG;
    const std::int32_t capacity = std::max(count, 0);
    std::int32_t found = 0;
    for (const std::int32_t kind : {2, 4}) {
        if ((ancTypes & kind) == 0) continue;
        IAncCache* cache = CacheOf(frame);
        if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
        SafeAncCache guard(*cache);
        const ZQAPI_RESULT r = ParseLocked(guard.Cache(), frame);
        if (ZqFailed(r)) return r;
        for (const AncCacheRecord* rec : guard.Cache().Toc().FindByDid(did, sdid, kind, stream)) {
            if (rec->m_Deleted) continue;
            if (found < capacity) {
                // A record starts with the ancillary data flag 000 3FF 3FF; anything else means
                // the cache does not hold a packet there.
                if (rec->Word(0) != 0x000 || rec->Word(1) != 0x3FF || rec->Word(2) != 0x3FF) return ZQAPI_E_INTERNAL;
                AncPacket& p = packets[found];
                // The words after the flag are DID, SDID or block number, and data count, of which
                // the low 8 bits are the value. User words start at word 6 and the checksum
                // follows them: with a count of 4 it is word 10, of which 9 bits are kept.
                const std::int32_t dc = rec->Word(5) & 0xFF;
                p.Reserve(dc);
                p.m_Did = rec->Word(3) & 0xFF;
                p.m_SdidOrDbn = rec->Word(4) & 0xFF;
                for (std::int32_t i = 0; i < dc; ++i) p.m_Words[std::size_t(i)] = rec->Word(6 + i);
                p.m_NumWords = dc;
                p.m_Checksum = rec->Word(6 + dc) & 0x1FF;
                p.m_Line = rec->m_Line;
            }
            ++found;
        }
    }
    count = found;
    return found > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
}

// ---- Commit ----

ZQAPI_RESULT FrameBufImpl::WriteBuilt(std::int64_t frame, AncBuilder& builder, std::int32_t ancType)
{
    const std::uint8_t* data = nullptr;
    std::int64_t bytes = 0;
    ZQAPI_RESULT r = builder.GetBuffer(data, bytes, 32);
    if (ZqFailed(r)) return r;
    std::uint8_t* aligned = FbAligned(m_Bounce, std::size_t(bytes));
    std::memcpy(aligned, data, std::size_t(bytes));
    const std::int32_t lines = m_Props.GetNumLines();
    if (ancType == 2) {
        ZqFrameBufTrParsAnc2 tr(frame, aligned, std::int32_t(bytes), 128, 1, lines, 2, 1);
        return m_FirstOutput->WriteAnc(tr, 0);
    }
    // The vertical blanking of each field, before and after its video.
    const std::int32_t vbiLines = m_Props.GetNumVbiLines(3);
    if (vbiLines <= 0) return ZQAPI_OK;
    // The builder's VANC holds the blanking lines one after another, without the video lines
    // between them, so its length divided by their number gives the bytes of one line.
    const std::int64_t lineBytes = builder.SymbolsWritten() * 2 / vbiLines;
    std::int64_t at = 0;
    for (const MxSdiFieldLines& f : m_Props.m_Fields) {
        for (const auto& [first, last] : {std::pair{f.m_FirstLine, f.m_FirstVideoLine - 1},
                                          std::pair{f.m_LastVideoLine + 1, f.m_LastLine}}) {
            // Skips an empty run, as when a field's video ends on its last line.
            if (last < first) continue;
            const std::int64_t n = std::int64_t(last - first + 1) * lineBytes;
            // Keeps a transfer from reading past the built data. Runs before this one have been
            // written by then.
            if (at + n > bytes) return ZQAPI_E_INTERNAL;
            ZqFrameBufTrParsAnc2 tr(frame, aligned + at, std::int32_t(n), 128, first, last - first + 1, 4, 0);
            r = m_FirstOutput->WriteAnc(tr, 0);
            if (ZqFailed(r)) return r;
            at += n;
        }
    }
    return ZQAPI_OK;
}

// Builds and writes HANC, then VANC, from the frame's cache. The cache is cleared only after both
// writes succeed, so after a failure its packets are still there for another commit.
ZQAPI_RESULT FrameBufImpl::CommitAnc(std::int64_t frame)
{
    if (!m_Started) return ZQAPI_E_NOT_STARTED;
    if (m_FirstOutput == nullptr) return ZQAPI_E_NOT_ATTACHED;
    if (!m_HancBuilder || !m_VancBuilder) return ZQAPI_E_INTERNAL;
    IAncCache* cache = CacheOf(frame);
    if (cache == nullptr) return ZQAPI_E_INVALID_FRAME;
    SafeAncCache guard(*cache);
    ZQAPI_RESULT r = PrepareLocked(guard.Cache(), frame);
    if (ZqFailed(r)) return r;
    // For 3G level B, even frames use option 0 and odd ones the option of the standard; other
    // standards use theirs for every frame.
    const std::uint8_t option = std::uint8_t(m_Props.Is3gLevelB() && frame % 2 == 0 ? 0 : m_HancOption);
    r = m_HancBuilder->Build(guard.Cache(), false, option, ZqVideoStandard{}, 0);
    if (ZqSuccess(r)) r = WriteBuilt(frame, *m_HancBuilder, 2);
    if (ZqFailed(r)) return r;
    r = m_VancBuilder->Build(guard.Cache(), false, 0, ZqVideoStandard{}, 0);
    if (ZqSuccess(r)) r = WriteBuilt(frame, *m_VancBuilder, 4);
    if (ZqFailed(r)) return r;
    // What went out is marked so.
    guard.Cache().DeleteAll();
    return ZQAPI_OK;
}

}  // namespace Zqapi
