#pragma once
// The SDI channels of a matrix row on a device without frame memory. Frames stream through a
// DMA ring in host memory as a frame header followed by the frame's lines; a line is a prefix
// (transmit, 2160-line standards), the HANC segments (one, or two on 2160-line standards: the
// horizontal blanking of two links) and the active video, which holds the VANC on the blanking
// lines, each part a whole number of ring words, 10-bit symbols packed least significant bit
// first. The receive channel hands out received lines where they lie in the ring (a line across
// the ring end is copied into a scratch line first), the transmit channel hands out the places
// to write lines to, writes frame headers and commits what was written.
//
// A channel is used by its stage thread and that stage's frame-event thread; it takes no lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/matrix/channel/Bb2SdiDevices.h"
#include "Zqapi/matrix/channel/FbSdiDevices.h"
#include "Zqapi/matrix/channel/ZqPalSdi.h"
#include "Zqapi/matrix/ports/MxPortImpl.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqTimeOfDay.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

constexpr std::uint32_t MX_SDI_FRAME_MARKER = 0xFFEFFBFE;
constexpr std::int64_t MX_RX_SCRATCH_BYTES = 32768;
constexpr std::int64_t MX_TX_SCRATCH_BYTES = 16384;

struct MxSdiSegment {
    std::int32_t m_Symbols = 0;
    std::int32_t m_Bytes = 0;
};

struct MxSdiLineLayout {
    std::int32_t m_PrefixBytes = 0;
    std::int32_t m_NumHanc = 1;
    MxSdiSegment m_Hanc[2];
    std::int32_t m_NumVanc = 1;
    MxSdiSegment m_Vanc[2];
    MxSdiSegment m_Active;
    std::int32_t m_LineBytes = 0;
};

struct MxSdiLineGeometry {
    std::int32_t m_WordBytes = 0;
    std::int32_t m_HeaderBytes = 0;
    std::int32_t m_Lines = 0;
    MxSdiLineLayout m_Layout;
    std::int32_t m_Is4k = 0;  // receive only
};

struct MxSdiSegmentPtr {
    std::int32_t m_Symbols = 0;
    std::uint8_t* m_Data = nullptr;
};

struct MxSdiLineDesc {
    std::uint8_t* m_Prefix = nullptr;
    std::int32_t m_NumHanc = 1;
    MxSdiSegmentPtr m_Hanc[2];
    std::int32_t m_NumVanc = 1;
    MxSdiSegmentPtr m_Vanc[2];
    MxSdiSegmentPtr m_Active;
    bool m_InRing = true;
    std::int32_t m_RunCount = 0;
};

struct MxFrameEvent {
    std::uint32_t m_Value = 0;  // low 16 bits: the hardware frame number
    std::uint32_t m_Second = 0;
    std::uint8_t m_Flags = 0;
    std::uint64_t m_FrameNumber = 0;  // extended
    ZqTimeOfDay m_Time;               // transmit
    std::uint8_t m_Flags2 = 0;        // transmit
};

// The ring size for `frames` frames of `frameBytes`: whole pages, the next power of two, from
// 0x800000 to 0x10000000.
std::int64_t ComputeDmaBufferSize(std::int64_t frames, std::int64_t frameBytes) noexcept;
// The line geometry of a standard for a ring of `wordBits`-bit words; ZQAPI_E_INVALID_VIDSTD.
ZQAPI_RESULT ComputeRxLineLayout(MxSdiLineGeometry& g, const MxVidStdPropsSdi& standard, std::int32_t wordBits);
// The descriptor of one line whose words start at `line`, laid out by `l`: its prefix, HANC,
// active and VANC parts in place (not in a ring, no run).
void DescribeSdiLine(const MxSdiLineLayout& l, MxSdiLineDesc& d, std::uint8_t* line) noexcept;
ZQAPI_RESULT ComputeTxLineLayout(MxSdiLineGeometry& g, const MxVidStdPropsSdi& standard, std::int32_t wordBits);
// The interface rate of a standard on a link standard: 0 SD, 1 HD, 2 3G, 3 6G, 4 12G; -1 none.
std::int32_t MxSdiRateOf(const MxVidStdPropsSdi& standard) noexcept;
// The rate a frame header and the receive block name: a 2160-line standard on four links takes
// 3 for 1 and 4 for the others.
std::int32_t MxSdiHeaderRateOf(const MxVidStdPropsSdi& standard) noexcept;
// The 20 bytes of a transmit frame header.
void MxMakeTxFrameHeader(std::uint8_t out[20], const MxVidStdPropsSdi& standard, const MxSdiLineGeometry& g,
                         std::uint16_t frameNumber) noexcept;

class MxChannelMemless {
public:
    MxChannelMemless() = default;
    MxChannelMemless(const MxChannelMemless&) = delete;
    MxChannelMemless& operator=(const MxChannelMemless&) = delete;
    virtual ~MxChannelMemless() = default;

    virtual ZQAPI_RESULT Detach() = 0;
    const MxSdiLineLayout* GetLineLayout() const noexcept { return &m_Geometry.m_Layout; }
    virtual bool IsAttached() const = 0;
    std::int32_t GetNumLines() const noexcept { return m_Geometry.m_Lines; }
    // The channel's ports take the standard; its ring is made for `frames` frames. Only when
    // idle (ZQAPI_E_NOT_IDLE); ZQAPI_E_NO_VIDSTD for an invalid standard; ZQAPI_E_BUF_TOO_LARGE
    // for lines longer than the scratch line.
    virtual ZQAPI_RESULT Configure(const MxVidStdPropsSdi& standard, std::int32_t frames) = 0;
    ZQAPI_RESULT Run(std::int64_t frameNumber);
    ZQAPI_RESULT Standby(std::int64_t frameNumber);
    ZQAPI_RESULT Stop();
    ZQAPI_RESULT SetState(std::int32_t target);
    std::int32_t GetState() const noexcept { return m_State.load(std::memory_order_relaxed); }
    // The 16-bit frame number extended by the wraps seen.
    std::uint64_t ExtendFrameNumber(std::uint16_t v) noexcept;
    // The 16-bit frame number extended to the number nearest the count so far, before or after
    // it: a transmitter names the frame it sent last, which just after a start can still be one
    // of the run before (a wrap forward alone would read it as one 65,536 frames on).
    std::uint64_t ExtendFrameNumberNearest(std::uint16_t v) noexcept;
    const MxCodedFramePropsSdi& GetCodedProps() const noexcept { return m_Coded; }
    const MxVidStdPropsSdi& GetStandard() const noexcept { return m_Standard; }

    // Applies one I/O-configuration record to the ports of the channel's port description: port
    // -1 stands for the first port of the list, whose number is written into the record; another
    // number for the entries of that port. ZQAPI_E_NOT_ATTACHED; ZQAPI_E_INVALID_PORT for a
    // channel attached without a port description or a port not in it; ZQAPI_E_NOT_SUPPORTED for
    // the direction group and for a combination whose capabilities the first port lacks; the
    // table's ZQAPI_E_INVALID_ARG; the device's first refusal.
    virtual ZQAPI_RESULT SetIoConfig(ZqIoConfigItem& record);
    // Empty for a channel attached to a block interface.
    const MxPortImpl& GetPortDesc() const noexcept { return m_PortDesc; }

    // The checks of a port description before an attach: ZQAPI_E_INVALID_PORT for an empty
    // list; ZQAPI_E_DEVICE for an entry without a device, on an unusable device or on another
    // device than the first; the device's firmware refusal; ZQAPI_E_NO_SUCH_PORT for a port
    // number outside the device's ports. `main` is the main port's entry.
    static ZQAPI_RESULT CheckPortDesc(const MxPortImpl& port, const MxPortImpl::Entry*& main);

protected:
    // The port description takes the standard, its ports are configured for it in the direction
    // (1 input, 0 output) and the first port gets its I/O standard. Nothing without a port
    // description.
    ZQAPI_RESULT ApplyPortStandard(const MxVidStdPropsSdi& standard, std::int32_t direction);
    void ClearPortDesc() { m_PortDesc.Clear(); }

    virtual ZQAPI_RESULT DoIdleToStandby() = 0;
    virtual ZQAPI_RESULT DoStandbyToIdle() = 0;
    virtual ZQAPI_RESULT DoStandbyToRun() = 0;
    virtual ZQAPI_RESULT DoRunToStandby() = 0;
    ZQAPI_RESULT Transition(std::int32_t to);
    ZQAPI_RESULT StartAt(std::int64_t frameNumber, std::int32_t state);
    // The descriptor of the line at `line` by the channel's layout; `run`: the lines from it to
    // the end of the ring's contiguous part (0 for the scratch line).
    void Describe(MxSdiLineDesc& d, std::uint8_t* line, bool inRing, std::int32_t run) const noexcept;
    // Descriptors of `count` lines from `start`, the ring holding `contiguous` bytes from there
    // before it goes on at `ring`: the lines before that end in place, a line the end splits as
    // `scratch` (given the split line's bytes first when `gather`), the rest from `ring` on.
    void DescribeRun(MxSdiLineDesc* descs, std::int32_t count, std::uint8_t* start, std::int64_t contiguous,
                     std::uint8_t* ring, std::uint8_t* scratch, bool gather) const noexcept;

    MxPortImpl m_PortDesc;
    std::vector<std::int32_t> m_Ports;
    bool m_Exclusive = false;
    // Written by the stage that drives the channel; a transmitter's event thread reads it too.
    std::atomic<std::int32_t> m_State{-1};
    MxCodedFramePropsSdi m_Coded{ZqVideoStandard{}};
    MxVidStdPropsSdi m_Standard;
    bool m_Restart = true;
    std::uint64_t m_Counter = 0;
    std::uint16_t m_Last = 0;
    bool m_HaveLast = false;
    MxSdiLineGeometry m_Geometry;
};

class MxChannelMemlessRx : public MxChannelMemless {
public:
    MxChannelMemlessRx() = default;
    ~MxChannelMemlessRx() override;

    // The receive block of the ports (first the main port); ZQAPI_E_ATTACHED, ZQAPI_E_INVALID_PORT
    // for an empty list or no block.
    ZQAPI_RESULT Attach(IZqChsdirxDevice* device, const std::vector<std::int32_t>& ports, bool scale12gTo3g = false);
    // The receive block of the description's main port on its second-generation device or on its
    // card driven through function blocks (see CheckPortDesc; ZQAPI_E_NOT_SUPPORTED for a device
    // that keeps its frames on board, ZQAPI_E_NOT_FOUND for a port without a receive block). Exclusive unless the description's attach option is set; the
    // down-scaling of a port that can scale 12G to 3G is read from its configuration.
    ZQAPI_RESULT Attach(const MxPortImpl& port);
    ZQAPI_RESULT Detach() override;
    bool IsAttached() const override { return m_Pal != nullptr; }
    ZQAPI_RESULT Configure(const MxVidStdPropsSdi& standard, std::int32_t frames) override;
    // Also follows the down-scaling group.
    ZQAPI_RESULT SetIoConfig(ZqIoConfigItem& record) override;
    bool IsExclusive() const noexcept { return m_Exclusive; }
    bool Scales12gTo3g() const noexcept { return m_Scale12gTo3g; }
    // What the receive block sees at its input, as the channel delivers it.
    ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus& status);
    // The slave ports of a quad-link description (null for others and block-interface attaches).
    const IZqSdiRxSlavePorts* GetSlavePorts() const noexcept { return m_Slaves.get(); }

    // Up to `max` lines after the first `skip` waiting lines; the read position stays.
    ZQAPI_RESULT GetLines(std::int32_t max, MxSdiLineDesc* descs, std::int32_t skip, std::int32_t& count);
    ZQAPI_RESULT GetLineBuffers(std::int32_t max, MxSdiLineDesc* descs, std::int32_t& count)
    {
        return GetLines(max, descs, 0, count);
    }
    // Consumes `count` lines; -1 everything received.
    ZQAPI_RESULT ReleaseLines(std::int32_t count);
    // Whole lines waiting (ZQAPI_E_NOT_ATTACHED when not attached).
    std::int64_t GetNumLinesAvailable();
    // The header at the read position, consumed unless `peek`; see CheckFrameHeader.
    ZQAPI_RESULT ReadFrameHeader(std::int64_t& frameNumber, ZqTimeOfDay& time, bool peek);
    // ZQAPI_E_OUT_OF_SYNC without the marker; the header's frame number goes to `frameNumber`
    // (given -1 or equal: ZQAPI_E_INVALID_FORMAT when the 4K flag differs; otherwise
    // ZQAPI_E_INVALID).
    ZQAPI_RESULT CheckFrameHeader(const std::uint8_t* header, std::int64_t& frameNumber, ZqTimeOfDay& time) const;
    // Moves the read position onto the next valid header within `limit` bytes (-1 any);
    // ZQAPI_E_NOT_FOUND.
    ZQAPI_RESULT SyncToFrameHeader(std::int64_t& frameNumber, ZqTimeOfDay& time, std::int64_t limit);
    ZQAPI_RESULT WaitFrameEvent(MxFrameEvent& event, std::int32_t timeoutMs);
    std::int32_t GetHeaderBytes() const noexcept { return m_Geometry.m_HeaderBytes; }
    ZqPalCHSDIRX* GetPal() noexcept { return m_Pal; }

protected:
    ZQAPI_RESULT DoIdleToStandby() override;
    ZQAPI_RESULT DoStandbyToIdle() override;
    ZQAPI_RESULT DoStandbyToRun() override;
    ZQAPI_RESULT DoRunToStandby() override { return DoIdleToStandby(); }

private:
    ZQAPI_RESULT Open(IZqChsdirxDevice* device, const std::vector<std::int32_t>& ports, bool scale12gTo3g,
                      bool exclusive);
    // A port description of four ports on a second-generation device: the ports but the main
    // one become slave receive ports (input, 3G-SDI 1080p50), attached and idle. Only while idle
    // (ZQAPI_E_NOT_IDLE).
    ZQAPI_RESULT CreateSlavePorts();

    ZqPalCHSDIRX* m_Pal = nullptr;
    std::uint8_t* m_Scratch = nullptr;
    bool m_Scale12gTo3g = false;
    std::unique_ptr<IZqChsdirxDevice> m_OwnedDevice;  // the block of a port description's device
    std::unique_ptr<IZqSdiRxSlavePorts> m_Slaves;
};

class MxChannelMemlessTx : public MxChannelMemless {
public:
    MxChannelMemlessTx() = default;
    ~MxChannelMemlessTx() override;

    // The transmit chain of the ports (first the main port); `quadLink`: the port has the 12G
    // demultiplexer between two switches; `quadSwitch`: the quad-link master switch exists;
    // `delays`: the ports' output delays in samples.
    ZQAPI_RESULT Attach(IZqSdiTxDevice* device, const std::vector<std::int32_t>& ports, bool quadLink,
                        bool quadSwitch, std::vector<std::int32_t> delays = {});
    // The transmit chain of the description's main port on its second-generation device or on its
    // card driven through function blocks (see CheckPortDesc; ZQAPI_E_NOT_SUPPORTED for a device
    // that keeps its frames on board, ZQAPI_E_NOT_FOUND for a port without a transmit chain): the
    // demultiplexer when the first port has QUADLINK, the entries' output delays.
    // A quad-link description (four ports, the first with QUADLINK) makes the other three ports
    // 3G-SDI 1080p50 outputs and the chain's slave ports; on a card driven through function
    // blocks another description takes the outputs bound to the main port as slave ports.
    ZQAPI_RESULT Attach(const MxPortImpl& port);
    ZQAPI_RESULT Detach() override;
    bool IsAttached() const override { return m_Dma != nullptr; }
    // An I/O standard also goes to the slave ports.
    ZQAPI_RESULT SetIoConfig(ZqIoConfigItem& record) override;
    // The slave ports (empty without a quad-link description).
    std::vector<std::int32_t> GetSlavePorts() const
    {
        return m_Device != nullptr ? m_Device->GetSlavePorts() : std::vector<std::int32_t>{};
    }
    ZQAPI_RESULT Configure(const MxVidStdPropsSdi& standard, std::int32_t frames) override;

    ZQAPI_RESULT GetLineBuffers(std::int32_t max, MxSdiLineDesc* descs, std::int32_t& count);
    ZQAPI_RESULT GetAllLineBuffers(std::int32_t max, MxSdiLineDesc* descs);
    // Descriptors at header + index x (header + frame) + offset in the ring, by capacity.
    void GetLineBuffersAt(std::int64_t offset, std::int32_t index, std::int32_t max, MxSdiLineDesc* descs);
    ZQAPI_RESULT CommitLines(std::int32_t count, const MxSdiLineDesc* descs, bool checkSpace);
    ZQAPI_RESULT WriteFrameHeader(std::uint16_t frameNumber, std::int64_t& ringOffset);
    // Free lines; queued lines in `queued`; 0 when not attached.
    std::int64_t GetLevels(std::int64_t& queued);
    bool IsPhyFlagSet();
    ZQAPI_RESULT WaitFrameEvent(MxFrameEvent& event, std::int32_t timeoutMs);
    std::int32_t GetHeaderBytes() const noexcept { return m_Geometry.m_HeaderBytes; }
    ZqPalCDMAC_Tx* GetPal() noexcept { return m_Dma; }
    // The ports' output delays in ns that Configure applied, in the order of the ports: the main
    // port's to its physical layer, the others' to the slave ports of those numbers, and without
    // the 12G demultiplexer the main port's to every slave port as well.
    const std::vector<std::int32_t>& GetDelaysNs() const noexcept { return m_DelaysNs; }

protected:
    ZQAPI_RESULT DoIdleToStandby() override;
    ZQAPI_RESULT DoStandbyToIdle() override;
    ZQAPI_RESULT DoStandbyToRun() override;
    ZQAPI_RESULT DoRunToStandby() override;

private:
    std::int32_t FillDescs(std::int64_t offset, std::int32_t max, MxSdiLineDesc* descs, bool useCapacity);
    ZQAPI_RESULT Demux(std::int32_t mode, bool outputFirst);
    ZQAPI_RESULT RunPath();
    ZQAPI_RESULT StopPath(std::int32_t phy, std::int32_t path, std::int32_t dmaState);

    IZqSdiTxDevice* m_Device = nullptr;
    ZqPalCDMAC_Tx* m_Dma = nullptr;
    bool m_QuadLink = false;
    bool m_QuadSwitch = false;
    bool m_FourLinks = false;
    std::vector<std::int32_t> m_Delays;
    std::vector<std::int32_t> m_DelaysNs;
    std::uint8_t* m_Header = nullptr;
    std::uint8_t* m_Scratch = nullptr;
    std::size_t m_MainIndex = 0;  // of the main port in m_Ports
    std::unique_ptr<IZqSdiTxDevice> m_OwnedDevice;
};

}  // namespace Zqapi
