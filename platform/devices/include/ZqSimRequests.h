#pragma once
// The request set that the simulated classic cards (PCI, PCIe and USB families) answer. It is
// ours, not a driver's: the device library's hardware layer sends these codes through its driver
// handle, and the simulated device behind the node answers them from its catalogue entry. Every
// record is little-endian and laid out as the structures below; a request that a device cannot
// answer fails with the drivers' "not supported" (0xE0000005) or "not found" (0xE0000006).

#include <cstdint>

namespace Platform::Devices {

inline constexpr std::uint32_t kSimReqBase = 0x5A510000u;
// Reply: SimWireDeviceInfo.
inline constexpr std::uint32_t kSimReqDeviceInfo = kSimReqBase + 0x04;
// Reply: four int32 (major, minor, micro, build) of the family's driver.
inline constexpr std::uint32_t kSimReqDriverVersion = kSimReqBase + 0x08;
// Request: int32 0-based port. Reply: the port's capabilities as four uint64 words.
inline constexpr std::uint32_t kSimReqPortCaps = kSimReqBase + 0x0C;
// Request: int32 0-based port, int32 group. Reply: SimWireIoConfig.
inline constexpr std::uint32_t kSimReqGetIoConfig = kSimReqBase + 0x10;
// Request: one or more SimWireIoConfig (1-based ports); applied all or none.
inline constexpr std::uint32_t kSimReqSetIoConfig = kSimReqBase + 0x14;
// Request: int32 0-based port. Reply: 6 bytes of MAC address.
inline constexpr std::uint32_t kSimReqMacAddress = kSimReqBase + 0x18;
// Request: a 16-byte keyword (ended by a zero). Reply: the item's bytes.
inline constexpr std::uint32_t kSimReqVpdRead = kSimReqBase + 0x1C;
// Request: the 16-byte keyword, then the bytes.
inline constexpr std::uint32_t kSimReqVpdWrite = kSimReqBase + 0x20;
inline constexpr std::uint32_t kSimReqVpdDelete = kSimReqBase + 0x24;
// Request: SimWireI2c, then the bytes to write. Reply: the bytes read.
inline constexpr std::uint32_t kSimReqI2cTransfer = kSimReqBase + 0x28;
// Request: int32 0-based port, then a name of up to 31 characters and a zero: takes the port's
// I2C master for that user ("in use" while another holds it). kSimReqI2cUnlock gives it back.
inline constexpr std::uint32_t kSimReqI2cLock = kSimReqBase + 0x2C;
inline constexpr std::uint32_t kSimReqI2cUnlock = kSimReqBase + 0x30;
// The port kSimI2cDeviceBus in these and in a transfer: the device's own bus, which its ports
// without a master of their own share.
inline constexpr std::int32_t kSimI2cDeviceBus = -1;
// Overlapped: completes with the device's next event. Reply: SimWireEvent.
inline constexpr std::uint32_t kSimReqEventWait = kSimReqBase + 0x34;
// Request: int32 event mask (-1: all).
inline constexpr std::uint32_t kSimReqEventEnable = kSimReqBase + 0x38;
// Request: int32 LED state 0 to 5.
inline constexpr std::uint32_t kSimReqLed = kSimReqBase + 0x3C;
// Request: int32 0-based port, int32 up (1) or down (0): what the host saw of the port's link.
inline constexpr std::uint32_t kSimReqLinkState = kSimReqBase + 0x40;
// Reply: int32 the speed the USB device runs at on its bus (0 full, 1 high, 2 super speed);
// devices of the other families answer "not supported".
inline constexpr std::uint32_t kSimReqUsbSpeed = kSimReqBase + 0x44;

// The drivers' own codes used by the simulated devices.
inline constexpr std::uint32_t kSimErrInvalidArg = 0xE0000004u;
inline constexpr std::uint32_t kSimErrNotSupported = 0xE0000005u;
inline constexpr std::uint32_t kSimErrNotFound = 0xE0000006u;
inline constexpr std::uint32_t kSimErrInUse = 0xE000000Au;
inline constexpr std::uint32_t kSimErrBufTooSmall = 0xE0000014u;
inline constexpr std::uint32_t kSimErrKeyword = 0xE0000022u;

// Device events as the simulated driver reports them.
inline constexpr std::uint32_t kSimEventRemoval = 4;
inline constexpr std::uint32_t kSimEventPower = 8;
inline constexpr std::uint32_t kSimEventFirmware = 16;

// ---- Receive side of the classic cards' ports ---------------------------------------------------
// Every request starts with the int32 0-based port. A card answers "not supported" for a port
// without an input, "invalid argument" for a port out of range.
//
// Request: port, int32 command (1 acquire, 2 release, 3 probe). Exclusive access belongs to the
// handle that acquired it; acquire and probe fail with "in use" while another handle holds it.
inline constexpr std::uint32_t kSimReqPortExclusive = kSimReqBase + 0x80;
// Request: port, int32 0 idle / 1 receive. Each start of reception starts the input anew.
inline constexpr std::uint32_t kSimReqRxSetControl = kSimReqBase + 0x84;
// Request: port. Reply: int32 receive control.
inline constexpr std::uint32_t kSimReqRxGetControl = kSimReqBase + 0x88;
// Request: port, int32 receive mode (17, 18, 19, 20, 24 or 25, with bit 24 for a 4-byte 54 MHz
// time stamp before each packet). Reply to the get: int32 mode.
inline constexpr std::uint32_t kSimReqRxSetMode = kSimReqBase + 0x8C;
inline constexpr std::uint32_t kSimReqRxGetMode = kSimReqBase + 0x90;
// Request: port, int32 bytes wanted. Reply: what the receive FIFO holds of them, at once.
inline constexpr std::uint32_t kSimReqRxRead = kSimReqBase + 0x94;
// Request: port. Reply: int32 bytes in the receive FIFO / int32 size of the receive FIFO.
inline constexpr std::uint32_t kSimReqRxFifoLoad = kSimReqBase + 0x98;
inline constexpr std::uint32_t kSimReqRxFifoSize = kSimReqBase + 0x9C;
// Request: port. Reply: int32 status flags, int32 latched flags (2: FIFO overflow).
inline constexpr std::uint32_t kSimReqRxGetFlags = kSimReqBase + 0xA0;
// Request: port, int32 latched flags to clear (-1: all).
inline constexpr std::uint32_t kSimReqRxClearFlags = kSimReqBase + 0xA4;
// Request: port. Reply: SimWireRxStatus.
inline constexpr std::uint32_t kSimReqRxStatus = kSimReqBase + 0xA8;
// Request: port. Reply: int32 the rate of the input in bit/s, in the packets as received.
inline constexpr std::uint32_t kSimReqRxRate = kSimReqBase + 0xAC;
// Request: port, int32 0 FIFO reset / 1 full reset (idle, mode 17, flags cleared as well).
inline constexpr std::uint32_t kSimReqRxReset = kSimReqBase + 0xB0;
// Request: port, int32 value: the port's LED (0-5), polarity (0, 2, 3) and equaliser (0, 1).
inline constexpr std::uint32_t kSimReqRxLed = kSimReqBase + 0xB4;
inline constexpr std::uint32_t kSimReqRxPolarity = kSimReqBase + 0xB8;
inline constexpr std::uint32_t kSimReqRxEqualiser = kSimReqBase + 0xBC;
// Request: port. Reply: int32 the port's 32-bit ASI receive register; two int32 genlock states.
inline constexpr std::uint32_t kSimReqRxAsiValue = kSimReqBase + 0xC0;
inline constexpr std::uint32_t kSimReqRxGenRefStatus = kSimReqBase + 0xC4;
// Request: port, then a property name of up to 49 characters and a zero. Reply: int64 value;
// "not found" for a property the port does not describe.
inline constexpr std::uint32_t kSimReqPortProperty = kSimReqBase + 0xC8;

// Request: port, SimWireBlockReg. The port's register block (named as in its "REGISTERS_<name>"
// property) gets register `offset` := (old AND NOT mask) OR ((value << shift) AND mask); a whole
// register is mask 0xFFFFFFFF, shift 0. "not found" for a block the port does not describe.
inline constexpr std::uint32_t kSimReqPortBlockWrite = kSimReqBase + 0xCC;
// Request: port, SimWireBlockReg (mask, shift and value unused). Reply: uint32 the register.
inline constexpr std::uint32_t kSimReqPortBlockRead = kSimReqBase + 0x10C;
// Request: port, int32 capacity in entries, then a table name of up to 63 characters and a zero.
// Reply: int32 the table's entry count, then as many of its entries as fit the capacity, each
// {int64 key, int64 value}. "not found" for a table the port does not describe.
inline constexpr std::uint32_t kSimReqPortTable = kSimReqBase + 0x110;

struct SimWireBlockReg {
    char m_Block[8];  // ended by a zero when shorter
    std::int32_t m_Offset;
    std::uint32_t m_Mask;
    std::int32_t m_Shift;
    std::uint32_t m_Value;
};
static_assert(sizeof(SimWireBlockReg) == 24);

struct SimWireRxStatus {
    std::int32_t m_PacketSize;  // 0 none, 2 188-byte packets, 3 204-byte packets
    std::int32_t m_Second;      // -1
    std::int32_t m_Lock;        // 1: an input is detected
    std::int32_t m_AsiBits[3];  // carrier detected, ASI lock, inverted
};
static_assert(sizeof(SimWireRxStatus) == 24);

// The IP ports of the classic cards: the card receives the datagrams for the port on the host
// interface with the port's MAC and writes the stream into a FIFO in host memory that the
// driver shares with the device library. Every request starts with the int32 channel, which
// is the 0-based port (kSimReqNwLinkStatus and kSimReqIpRxOpen take the port).
// Reply: int32 link (1 up, 0 down), as the host interface with the port's MAC has it.
inline constexpr std::uint32_t kSimReqNwLinkStatus = kSimReqBase + 0xD0;
// Reply: int32 channel. kSimReqIpRxClose ends it (and its FIFO's use).
inline constexpr std::uint32_t kSimReqIpRxOpen = kSimReqBase + 0xD4;
inline constexpr std::uint32_t kSimReqIpRxClose = kSimReqBase + 0xD8;
// Request: channel, SimWireIpRxPars, then the source entries of the first stream and then those of
// the second (SimWireIpSrc each). Mode 2: a pair, the second stream on the next port.
inline constexpr std::uint32_t kSimReqIpRxSetIpPars = kSimReqBase + 0xDC;
// Reply: int32 FEC columns, FEC rows, packets per datagram, protocol, video standard.
inline constexpr std::uint32_t kSimReqIpRxGetIpPars = kSimReqBase + 0xE0;
// Request: channel, int32 mode (17, 18, 19, 20 or 25) / int32 0 idle, 1 receive.
inline constexpr std::uint32_t kSimReqIpRxSetRxMode = kSimReqBase + 0xE4;
inline constexpr std::uint32_t kSimReqIpRxSetRxControl = kSimReqBase + 0xE8;
// Reply: int32 status, int32 latched (2: FIFO overflow). Clear: channel, int32 flags.
inline constexpr std::uint32_t kSimReqIpRxGetFlags = kSimReqBase + 0xEC;
inline constexpr std::uint32_t kSimReqIpRxClearFlags = kSimReqBase + 0xF0;
// Reply: int32 packet-size code (0, 2 or 3), int32 lock / int32 rate in bit/s of the packets.
inline constexpr std::uint32_t kSimReqIpRxGetStatus = kSimReqBase + 0xF4;
inline constexpr std::uint32_t kSimReqIpRxGetTsRate = kSimReqBase + 0xF8;
inline constexpr std::uint32_t kSimReqIpRxReset = kSimReqBase + 0xFC;
// Request: channel, int32 FIFO size + 256, extra bytes, 16384, packet count, packet count.
inline constexpr std::uint32_t kSimReqIpRxSetBufferPars = kSimReqBase + 0x100;
// Request: channel, int32 size, uint64 address of the host block: a header of three uint32
// {read offset, write offset, data size} and the data. The card writes the stream at the write
// offset, wrapping at the FIFO size of kSimReqIpRxSetBufferPars, and never passes the read offset.
inline constexpr std::uint32_t kSimReqSharedBufferMap = kSimReqBase + 0x104;
inline constexpr std::uint32_t kSimReqSharedBufferRelease = kSimReqBase + 0x108;
// Request: channel. Reply: 52 uint32 counters (the first three: datagrams received, missing from the
// stream, lost for good; the rest zero).
inline constexpr std::uint32_t kSimReqIpRxGetIpStat = kSimReqBase + 0x114;
// Memoryless reception of a port with the AVENC capability: the port writes 212-byte units
// (a 4-byte 54 MHz time stamp, 204 bytes of packet, the marker 0x58 or 0x50, the packet size and
// two bytes of unit count) by DMA into a host buffer, from its start at offset 0 and wrapping at
// its end, and counts the bytes it wrote in a 32-bit counter. It writes while the DMA runs and
// bit 0 (enable) of register 8 of its "RX" block is set; writing 1 to bit 3 of that register
// empties the receive path and sets the counter to 1024, the bytes its receive path counts before
// the first unit. Register 12 bits 1-2 give the detected
// packet size (0 none, 2 188 bytes, 3 204 bytes).
// Request: port, int32 direction (1 receive), int32 size, uint64 address of the host buffer, which
// the port then owns until kSimReqMemlessStop completes. The size is a whole number of units.
inline constexpr std::uint32_t kSimReqMemlessSetup = kSimReqBase + 0x118;
// Request: port, int32 size, uint64 address, as set up.
inline constexpr std::uint32_t kSimReqMemlessStart = kSimReqBase + 0x11C;
// Request: port. The host buffer is never touched again once this request completes.
inline constexpr std::uint32_t kSimReqMemlessStop = kSimReqBase + 0x120;
// Request: port. Reply: uint32 the byte counter.
inline constexpr std::uint32_t kSimReqMemlessCount = kSimReqBase + 0x124;
// The port's own registers: 32 bits each at byte offsets 0 to 4092 in steps of 4 ("invalid
// argument" for others), all 0 when the card arrives. Request: port, int32 offset. Reply: uint32
// the register.
inline constexpr std::uint32_t kSimReqPortRegRead = kSimReqBase + 0x128;
// Request: port, int32 offset, uint32 mask, int32 shift (0 to 31), uint32 value: the register
// becomes (old AND NOT mask) OR ((value << shift) AND mask). Loop-back: while bit 8 of register 28
// is set the port's receive path takes its data from register 32 in place of its input (which
// does not play meanwhile): each write of register 32 while the port receives puts the
// register's low byte into the receive FIFO (counted as an overflow when the FIFO is full); any
// other write of register 32 is lost.
inline constexpr std::uint32_t kSimReqPortRegWrite = kSimReqBase + 0x12C;
// The SPI-only queries of a parallel (SPI) port. Request: port, int32 query code, int32 results
// (1 or 2). Reply: as many int32: the low and the high half of the port's property
// "SPI_QUERY_<code>" (decimal code). "not supported" for a port without the SPI capability,
// "not found" for a query the port does not describe.
inline constexpr std::uint32_t kSimReqSpiQuery = kSimReqBase + 0x130;
// The last request of the receive block.
inline constexpr std::uint32_t kSimReqRxLast = kSimReqSpiQuery;

struct SimWireIpRxPars {
    std::uint8_t m_Ip[16];
    std::uint16_t m_Port;
    std::uint16_t m_Reserved;
    std::int32_t m_Flags;
    std::int32_t m_Mode;
    std::int32_t m_Protocol;
    std::int32_t m_FecMode;
    std::int32_t m_FecNumCols;
    std::int32_t m_FecNumRows;
    std::int32_t m_NumTpPerIp;
    std::int32_t m_VidStd;
    std::int32_t m_NumSrc;
    std::uint8_t m_Ip2[16];
    std::uint16_t m_Port2;
    std::uint16_t m_Reserved2;
    std::int32_t m_NumSrc2;
};
static_assert(sizeof(SimWireIpRxPars) == 80);

struct SimWireIpSrc {
    std::uint8_t m_Ip[16];
    std::uint16_t m_Port;
    std::uint16_t m_Reserved;
};
static_assert(sizeof(SimWireIpSrc) == 20);
// ---- End of the receive side --------------------------------------------------------------------

// ---- The SDI frame buffers of PCIe card ports (SimSdiFrameCard.h) ---------------------------------
// Every request starts with the int32 0-based port; "not supported" for a port without a frame
// buffer, "invalid argument" for a port out of range or a request too short.
inline constexpr std::uint32_t kSimReqFbBase = kSimReqBase + 0x300;
// Reply: int32 frames in the ring, int32 DMA alignment in bytes, int32 direction (0 in, 1 out).
inline constexpr std::uint32_t kSimReqFbRingInfo = kSimReqFbBase + 0x00;
// Reply: int64 the frame being received (an input) or the frame played last (an output, whose
// ring takes frames after it and before the one N on from it); "not started" while stopped.
inline constexpr std::uint32_t kSimReqFbCurFrame = kSimReqFbBase + 0x04;
// Request: port, int32 0, int64 frame. Reply: int64 start time, int64 end time (54 MHz ticks);
// "not found" for a frame the ring does not hold.
inline constexpr std::uint32_t kSimReqFbFrameInfo = kSimReqFbBase + 0x08;
// Request: port, int32 flags (bit 0: fill-slot mode in place of the ring), int64 first frame,
// three int32 kept as given.
inline constexpr std::uint32_t kSimReqFbStart = kSimReqFbBase + 0x0C;
inline constexpr std::uint32_t kSimReqFbStop = kSimReqFbBase + 0x10;
// Request: port, int32 0, int64 the slot every next frame goes to in fill-slot mode.
inline constexpr std::uint32_t kSimReqFbFillSlot = kSimReqFbBase + 0x14;
// Request: port, int32 time-out in ms (at most 1000), int64 frame (-1: the next one). Waits
// until the frame is complete (received or played). Reply: SimWireFbWait; "time-out" when it
// does not come in time, "not started" while stopped.
inline constexpr std::uint32_t kSimReqFbWait = kSimReqFbBase + 0x18;
// Request: port, int32 paired port (1-based).
inline constexpr std::uint32_t kSimReqFbPairedPort = kSimReqFbBase + 0x1C;
// Reply: int64 the detected standard (code, variant in bits 32-63; -1 none), three int32
// (lines, frame rate numerator, denominator).
inline constexpr std::uint32_t kSimReqFbDetect = kSimReqFbBase + 0x20;
// Reply: three int64 (ring frames, bytes of a 16-bit frame, direction).
inline constexpr std::uint32_t kSimReqFbPortInfo = kSimReqFbBase + 0x24;
// Request: port, four int32. {4, 1, 0, 0}: the next completed input frame is dropped.
inline constexpr std::uint32_t kSimReqFbInternal = kSimReqFbBase + 0x28;
// Request: port, int32 0, SimWireFbTransfer. Reply: int32 bytes.
inline constexpr std::uint32_t kSimReqFbTransferSize = kSimReqFbBase + 0x2C;
// Request: port, int32 0, SimWireFbTransfer, uint64 host address, int64 bytes. Reply: int64
// bytes moved.
inline constexpr std::uint32_t kSimReqFbRead = kSimReqFbBase + 0x30;
inline constexpr std::uint32_t kSimReqFbWrite = kSimReqFbBase + 0x34;
// The input's status as its receiver reports it. Reply: int32 standard (-1 none), uint32 ST 352
// identifier (byte 1 in bits 0-7), uint32 second identifier, int32 aspect-ratio code.
inline constexpr std::uint32_t kSimReqFbAvVidStd = kSimReqFbBase + 0x38;
// Reply: int32 count, then per channel SimWireAudioStatus.
inline constexpr std::uint32_t kSimReqFbAvAudio = kSimReqFbBase + 0x3C;
// Request: port, int32 capacity in bytes. Reply: the words of the input's ST 2020 packets
// (little-endian 32-bit words of three 10-bit words, each packet from its ancillary data flag),
// cut at the capacity.
inline constexpr std::uint32_t kSimReqFbAvMetadata = kSimReqFbBase + 0x40;
// Matrix mode: the port's ring is addressed by buffer index (0 to N - 1) instead of by frame
// number, the port is told which buffer it writes or plays next, and it raises one frame
// interrupt per frame period on the card's frame grid (the periods of every port of one rate
// begin together). The transfer requests above then name a buffer index in place of the frame.
// An input writes each period's frame into the buffer of that period and, when the period ends,
// raises an interrupt naming that buffer; the buffer programmed last takes over from then on. An
// output plays the buffer of the period; at the tick that ends it the programmed buffer takes
// over, and the interrupt of that tick names the buffer it starts to play. A 3G level-B port's
// interrupts alternate between its halves (field 1 on even counters, field 2 on odd).
// Request: port, int32 flags (bit 0: the port carries one link of several), int32 first buffer
// (the one written or played first), int32 output delay in samples, uint32 payload identifier of
// link A, uint32 of link B, int32 identifier flag. "in use" while the port runs, "invalid
// argument" for a buffer outside the ring.
inline constexpr std::uint32_t kSimReqFbMxStart = kSimReqFbBase + 0x44;
inline constexpr std::uint32_t kSimReqFbMxStop = kSimReqFbBase + 0x48;
// Request: port, int32 buffer index written or played from the next period on. "not started"
// outside matrix mode.
inline constexpr std::uint32_t kSimReqFbMxNextBuf = kSimReqFbBase + 0x4C;
// Request: port, int32 time-out in ms (at most 1000), int64 counter of the interrupt awaited (-1:
// the next one raised after the request). Reply: SimWireFbMxIrq of the earliest raised interrupt
// whose counter is at least the one asked (counters of interrupts the port did not raise are
// passed over); "time-out", "not started".
inline constexpr std::uint32_t kSimReqFbMxWaitIrq = kSimReqFbBase + 0x50;
// Request: port, int32 0, int64 buffer index. Reply: int64 time of the last interrupt raised for
// that buffer (54 MHz ticks); "not found" when none was.
inline constexpr std::uint32_t kSimReqFbMxIrqTime = kSimReqFbBase + 0x54;
// Reply: three int64: microseconds the port's last transfer took, its bytes, transfers since the
// port was last started.
inline constexpr std::uint32_t kSimReqFbMxDmaStats = kSimReqFbBase + 0x58;
// Reply: int64 the card's reference-clock count now (54 MHz ticks, the clock of the interrupts).
inline constexpr std::uint32_t kSimReqFbMxRefClock = kSimReqFbBase + 0x5C;
inline constexpr std::uint32_t kSimReqFbLast = kSimReqFbMxRefClock;

struct SimWireFbMxIrq {
    std::int64_t m_Buffer;
    std::int64_t m_PrevTime;  // the interrupt raised before it; -1 for the first
    std::int64_t m_Time;
    std::int64_t m_Counter;   // frame periods since the start, counted from 0
    std::int32_t m_Field;     // 1 or 2 on 3G level-B ports, else 1
    std::int32_t m_Reserved;
};
static_assert(sizeof(SimWireFbMxIrq) == 40);

struct SimWireAudioStatus {
    std::int32_t m_Index;
    std::int32_t m_Present;
    std::int32_t m_Value;
    std::int32_t m_Kind;  // 1 PCM
    std::int32_t m_NumStatusBytes;
    std::uint8_t m_Status[24];
};
static_assert(sizeof(SimWireAudioStatus) == 44);

struct SimWireFbTransfer {
    std::int64_t m_Frame;
    std::int32_t m_StartLine;
    std::int32_t m_NumLines;
    std::int32_t m_Kind;  // 1 horizontal blanking, 2 (or 0) active part, 4 whole lines
    std::int32_t m_Format;
    std::int32_t m_P[5];
    std::int32_t m_Option;
};
static_assert(sizeof(SimWireFbTransfer) == 48);

struct SimWireFbWait {
    std::int32_t m_Slot;
    std::int32_t m_Kind;
    std::int64_t m_Start;
    std::int64_t m_End;
    std::int64_t m_Frame;
};
static_assert(sizeof(SimWireFbWait) == 32);

inline constexpr std::uint32_t kSimErrTimeout = 0xE0000007u;
inline constexpr std::uint32_t kSimErrNotStarted = 0xE0000011u;
inline constexpr std::uint32_t kSimErrBufTooLarge = 0xE0000015u;
// ---- End of the frame buffers ----------------------------------------------------------------------

// ---- The SDI ports of USB devices (SimSdiUsbDevice.h) ---------------------------------------------
// Every request starts with the int32 0-based port (-1 for the device where a line says so);
// "not supported" for a port without <sdi>, "invalid argument" for a port out of range or a
// request too short.
inline constexpr std::uint32_t kSimReqUsbSdiBase = kSimReqBase + 0x380;
// Reply: int32 bytes of one sub-buffer of the shared receive area.
inline constexpr std::uint32_t kSimReqUsbSubBufSize = kSimReqUsbSdiBase + 0x00;
// Request: port or -1. Reply: uint32 status (device: bit 2 not on a USB 3 link; port: bit 16
// insufficient bandwidth, bit 17 halted).
inline constexpr std::uint32_t kSimReqUsbStatus = kSimReqUsbSdiBase + 0x04;
// Reply: int64 the detected standard (code, variant in bits 32-63; -1 none).
inline constexpr std::uint32_t kSimReqUsbDetect = kSimReqUsbSdiBase + 0x08;
// Request: port, int32 frame mode 0 to 15 (0 stops the stream). Reply: int32 the 8-bit frame
// sequence from which the mode applies. A non-zero mode (re)starts the stream: the device clears
// the descriptors it filled, begins at sub-buffer 0 and writes 0 as the first index.
inline constexpr std::uint32_t kSimReqUsbFrameMode = kSimReqUsbSdiBase + 0x0C;
// Request: port, int32 command (1 register, 2 unregister), int32 size, uint64 host address of the
// area: {uint32 total size, uint32 overflow flag, uint32 8, uint32 n, int32 first index, n
// descriptors {int32 filled, uint32 bytes}, n sub-buffers}. The device never touches an area
// again once the unregistering request completes.
inline constexpr std::uint32_t kSimReqUsbArea = kSimReqUsbSdiBase + 0x10;
// Reply: int32 N, how many times slower than the host's steady clock the port's frame clock runs
// (1 unless the device's <frameclock slowdown="N"> slows it). A test aid of the simulated device:
// the host's port clock follows it, so that host and device keep one pace; a driver that does not
// answer it runs at the standard's rate.
inline constexpr std::uint32_t kSimReqUsbClockSlowdown = kSimReqUsbSdiBase + 0x14;
inline constexpr std::uint32_t kSimReqUsbSdiLast = kSimReqUsbClockSlowdown;
// ---- End of the USB SDI ports ----------------------------------------------------------------------

struct SimWireDeviceInfo {
    std::int32_t m_TypeNumber;
    std::int32_t m_SubType;
    std::int32_t m_FirmwareVersion;
    std::int32_t m_FirmwareVariant;
    std::int32_t m_FirmwareState;
    std::int32_t m_BusNumber;
    std::int32_t m_SlotNumber;
    std::int32_t m_UsbAddress;
    std::int32_t m_NumPorts;
    std::int32_t m_Reserved;
    std::int64_t m_Serial;
};
static_assert(sizeof(SimWireDeviceInfo) == 48);

struct SimWireIoConfig {
    std::int32_t m_Port;
    std::int32_t m_Group;
    std::int32_t m_Value;
    std::int32_t m_SubValue;
    std::int64_t m_Par1;
    std::int64_t m_Par2;
};
static_assert(sizeof(SimWireIoConfig) == 32);

struct SimWireI2c {
    std::int32_t m_Port;
    std::int32_t m_Address;  // 7-bit two-wire device address
    std::int32_t m_WriteCount;
    std::int32_t m_ReadCount;
};
static_assert(sizeof(SimWireI2c) == 16);

struct SimWireEvent {
    std::uint32_t m_Id;
    std::uint32_t m_Value1;
    std::uint32_t m_Value2;
    std::uint32_t m_Reserved;
};
static_assert(sizeof(SimWireEvent) == 16);

// ---- The card requests of the public device object: fail-safe, GPS, network speed, reference
// clock and clock adjustment, the card's records, temperatures, fans and device attributes, and
// the family requests that only pass values on. Ports are 0-based unless a line says otherwise.

inline constexpr std::uint32_t kSimReqCardBase = kSimReqBase + 0x400;
// Request: int32 port. Reply: SimWireFailsafe. Needs the port's FAILSAFE capability and its
// FAILSAFE group set to TRUE ("configuration" error otherwise).
inline constexpr std::uint32_t kSimReqFailsafeGet = kSimReqCardBase + 0x00;
// Request: int32 port, int32 enable, int32 time-out in ms. Needs the capability and the port's
// FAILSAFE group set to TRUE ("configuration" error otherwise).
inline constexpr std::uint32_t kSimReqFailsafeSet = kSimReqCardBase + 0x04;
// Request: int32 port: the host is alive; the watchdog starts counting again.
inline constexpr std::uint32_t kSimReqFailsafeAlive = kSimReqCardBase + 0x08;
// Reply: int32 status flags (SimGps...), int32 error. Cards without a GPS receiver answer "not
// supported".
inline constexpr std::uint32_t kSimReqGpsStatus = kSimReqCardBase + 0x0C;
// Reply: int64 GPS time in seconds.
inline constexpr std::uint32_t kSimReqGpsTime = kSimReqCardBase + 0x10;
// Request: int32 port. Reply: int32 enable, int32 the speed the link runs at (1 10 Mbit/s, 2 100
// Mbit/s, 3 1 Gbit/s, 4 2.5 Gbit/s, 5 10 Gbit/s, 6 25 Gbit/s; 0 while the link is down).
inline constexpr std::uint32_t kSimReqNwSpeedGet = kSimReqCardBase + 0x14;
// Request: int32 port, int32 enable, int32 speed 0 (the fastest the port and its link allow) to 6.
// A port that cannot run at the speed answers "invalid argument".
inline constexpr std::uint32_t kSimReqNwSpeedSet = kSimReqCardBase + 0x18;
// Reply: uint64 reference-clock count since the card started.
inline constexpr std::uint32_t kSimReqRefClkCount = kSimReqCardBase + 0x1C;
// Reply: int32 reference-clock frequency in Hz.
inline constexpr std::uint32_t kSimReqRefClkFreq = kSimReqCardBase + 0x20;
// Request: int32 clock index. Reply: int32 adjustment in driver units (10^-6 of a ppm).
inline constexpr std::uint32_t kSimReqClockAdjustGet = kSimReqCardBase + 0x24;
// Request: int32 clock index, int32 adjustment in driver units.
inline constexpr std::uint32_t kSimReqClockAdjustSet = kSimReqCardBase + 0x28;
// Request: int32 adjustment in driver units, applied to every clock.
inline constexpr std::uint32_t kSimReqClockAdjustAll = kSimReqCardBase + 0x2C;
// Reply: SimWireCardInfo.
inline constexpr std::uint32_t kSimReqCardInfo = kSimReqCardBase + 0x30;
// Request: int32 sensor number from 1. Reply: int32 temperature in degrees Celsius.
inline constexpr std::uint32_t kSimReqTemperature = kSimReqCardBase + 0x34;
// Request: int32 fan number from 1. Reply: int32 status (SimFan...).
inline constexpr std::uint32_t kSimReqFanStatus = kSimReqCardBase + 0x38;
// Request: int32 attribute id (17 fans, 18 PCIe bandwidth needed, 19 PCIe bandwidth of the link,
// both in Mbit/s, 20 temperature sensors). Reply: int32 value.
inline constexpr std::uint32_t kSimReqDeviceAttribute = kSimReqCardBase + 0x3C;
// Request: SimWirePassOn. The values of the family requests that carry no meaning of their own
// to the library; the card keeps them and answers success when its family offers the request.
inline constexpr std::uint32_t kSimReqPassOn = kSimReqCardBase + 0x40;
// Reply: the PCIe card's information record: SimWirePcieInfo, then for every function a
// SimWirePcieFunction followed by its two texts (lengths in the record, no end marks).
inline constexpr std::uint32_t kSimReqPcieInfo = kSimReqCardBase + 0x44;
// Request: int32 port. Reply: int32 1 when the port's watchdog ran out. Needs the capability only.
inline constexpr std::uint32_t kSimReqFailsafeState = kSimReqCardBase + 0x48;
// Request: int32 port. Reply: int32 I/O standard, int32 sub-value of the signal at the port's
// input. Needs the port's MATRIX or MATRIX2 capability; "not found" without a signal.
inline constexpr std::uint32_t kSimReqDetectIoStd = kSimReqCardBase + 0x4C;
// Request: int32 port, int32 attribute id, int32 extra value. Reply: int32 value.
inline constexpr std::uint32_t kSimReqPortAttribute = kSimReqCardBase + 0x50;
// Reply: four int32: firmware version, variant, build number and release date (yyyymmdd).
inline constexpr std::uint32_t kSimReqFirmwareInfo = kSimReqCardBase + 0x54;
// Request: int32 audio selector index. Reply: int32 the selector's state (0: clear).
inline constexpr std::uint32_t kSimReqAudioSelector = kSimReqCardBase + 0x58;
// The card's CFI flash (a catalogue <flash>, SimCfiFlash.h); "not supported" without one.
// Reply: int32 the flash bus width in bytes (1, 2 or 4).
inline constexpr std::uint32_t kSimReqFlashInfo = kSimReqCardBase + 0x5C;
// Request: uint32 word address, int32 count (1 to 4096). Reply: count uint32, one bus read each
// at consecutive word addresses.
inline constexpr std::uint32_t kSimReqFlashRead = kSimReqCardBase + 0x60;
// Request: uint32 word address, then uint32 words: one bus write each, in order, at consecutive
// word addresses (only the bus width's low bytes of each count).
inline constexpr std::uint32_t kSimReqFlashWrite = kSimReqCardBase + 0x64;
// The last request of the block.
inline constexpr std::uint32_t kSimReqCardLast = kSimReqFlashWrite;

// GPS status flags.
inline constexpr std::int32_t kSimGpsClockRef = 1;
inline constexpr std::int32_t kSimGpsSync = 2;

// Fan states.
inline constexpr std::int32_t kSimFanRunning = 0;
inline constexpr std::int32_t kSimFanSlow = 1;
inline constexpr std::int32_t kSimFanStopped = 2;

// Which family request a SimWirePassOn carries.
inline constexpr std::int32_t kSimPassClassic = 0;  // any classic device
inline constexpr std::int32_t kSimPassCardA = 1;    // PCI and PCIe cards, also C and D
inline constexpr std::int32_t kSimPassCardB = 2;
inline constexpr std::int32_t kSimPassCardC = 3;
inline constexpr std::int32_t kSimPassCardD = 4;
inline constexpr std::int32_t kSimPassPcie = 5;      // PCIe cards
inline constexpr std::int32_t kSimPassPciePort = 6;  // PCIe cards; value 0: -1 or a 0-based port
inline constexpr std::int32_t kSimPassUsb = 7;       // USB devices; value 0: -1 or a 0-based port

struct SimWireFailsafe {
    std::int32_t m_Enable;
    std::int32_t m_TimeoutMs;
    std::int32_t m_State;  // 1: the watchdog ran out and the port is in its fail-safe state
    std::int32_t m_Reserved;
};
static_assert(sizeof(SimWireFailsafe) == 16);

struct SimWireCardInfo {
    std::int32_t m_HardwareRevision;
    std::int32_t m_FirmwareBuild;
    std::int32_t m_BoardVersion;
    std::int32_t m_PcieLanes;       // 0 for a PCI card
    std::int32_t m_PcieGeneration;  // 0 for a PCI card
    std::int32_t m_Reserved;
};
static_assert(sizeof(SimWireCardInfo) == 24);

struct SimWirePassOn {
    std::int32_t m_Which;
    std::int32_t m_Values[3];
};
static_assert(sizeof(SimWirePassOn) == 16);

struct SimWirePcieInfo {
    char16_t m_Name[32];  // ended by a zero when shorter
    std::int32_t m_DeviceId;
    std::uint8_t m_Guid[16];
    std::int32_t m_Revision;
    std::int32_t m_NumFunctions;
    std::int32_t m_Reserved;
};
static_assert(sizeof(SimWirePcieInfo) == 96);

struct SimWirePcieFunction {
    std::uint32_t m_Key;
    std::int32_t m_Function;
    std::int32_t m_Bar;
    std::uint8_t m_Guid[16];
    std::int32_t m_Type;
    std::int32_t m_NameLength;
    std::int32_t m_DriverLength;
};
static_assert(sizeof(SimWirePcieFunction) == 40);

}  // namespace Platform::Devices
