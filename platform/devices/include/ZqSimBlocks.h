#pragma once
// The function-block request set of the simulated PCIe cards that are driven through function
// blocks in place of a port hardware layer. Like ZqSimRequests.h it is ours, not a driver's: the
// device library's function objects and block proxies send these codes through the card's driver
// handle. Records are little-endian and laid out as below; errors are the drivers' codes of
// ZqSimRequests.h ("not supported" for a card without function blocks, "not found" for a
// function or block the port does not have, "in use" for a block another handle holds).
//
// A port's functions follow from its capabilities: an ASI input has function 2 (ASI/SDI receive:
// block 9 ASIRX "") and function 7 (DMA: blocks 13 CDMAC "" and 12 BURSTFIFO ""); an SDI-capable
// input also has block 15 CHSDIRXPHYONLY "", the PHY-only receiver, in function 2, and a port with
// the INTINPUT capability has it in function 19 (PHY-only receive); a port has one block 15 for
// both receive functions, and a port without INPUT has none in function 2. An IP port (IP capability) function
// 17 (network: block 46 NW ""). An output port (OUTPUT capability, with ASI or SDI) has function
// 3 (ASI/SDI transmit: blocks 57 SDITXP "" and 50 SDITXPHY ""), a port with the MONITOR capability
// function 1 (monitor output: block 50 SDITXPHY ""), one with INTOUTPUT function 20 (PHY-only
// transmit: block 50 SDITXPHY ""); a port has one block 50 for all its transmit functions. An
// output has function 7 (DMA) as well, whose blocks move no data.
// Block ids are unique on the card.

#include "Zqapi/hal/ZqBlockCommands.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <cstdint>

namespace Platform::Devices {

// The request codes and records are the device library's (Zqapi/hal/ZqBlockCommands.h); the
// card answers them as follows.
inline constexpr std::uint32_t kSimReqBlkBase = Zqapi::BlkReq::kBase;
static_assert(kSimReqBlkBase == kSimReqBase + 0x800, "the block requests follow the classic request set");
// No request data, no reply: succeeds on a card driven through function blocks.
inline constexpr std::uint32_t kSimReqBlkCard = Zqapi::BlkReq::kCard;
// Request: int32 0-based port, int32 function type. Reply: int32 count, then count SimWireBlock.
inline constexpr std::uint32_t kSimReqBlkFunction = Zqapi::BlkReq::kFunction;
// Request: SimWireBlockRef, int32 command (1 acquire, 2 release, 3 and 4 probe). A block belongs
// to the handle that acquired it; acquire and probe fail with "in use" while another holds it.
inline constexpr std::uint32_t kSimReqBlkExclusive = Zqapi::BlkReq::kExclusive;
// Request: SimWireBlockCmd. Reply: int64 values, as many as the command gives (below).
inline constexpr std::uint32_t kSimReqBlkCommand = Zqapi::BlkReq::kCommand;

using SimWireBlock = Zqapi::ZqWireBlock;
using SimWireBlockRef = Zqapi::ZqWireBlockRef;
using SimWireBlockCmd = Zqapi::ZqWireBlockCmd;

// Commands of block type 9 (ASI receiver). Status replies {packet size 0/2 188/3 204, clock
// detected, lock, inversion -1/0/1}; rate {bit/s of the packets as received}; value {the 32-bit
// receive register}. The setters take args[0]: operational mode 0 idle / 2 run, raw reception
// 0/1, polarity 0/2/3, setting 0/1/2.
inline constexpr std::int32_t kSimAsiRxStatus = Zqapi::BlkCmd::kAsiRxStatus;
inline constexpr std::int32_t kSimAsiRxRate = Zqapi::BlkCmd::kAsiRxRate;
inline constexpr std::int32_t kSimAsiRxValue = Zqapi::BlkCmd::kAsiRxValue;
inline constexpr std::int32_t kSimAsiRxOpMode = Zqapi::BlkCmd::kAsiRxOpMode;
inline constexpr std::int32_t kSimAsiRxRaw = Zqapi::BlkCmd::kAsiRxRaw;
inline constexpr std::int32_t kSimAsiRxPolarity = Zqapi::BlkCmd::kAsiRxPolarity;
inline constexpr std::int32_t kSimAsiRxSetting = Zqapi::BlkCmd::kAsiRxSetting;

// Commands of block type 12 (burst FIFO): operational mode args[0] 0 idle / 1 standby / 2 run;
// configuration args[0], args[1] (bytes); status {a word that changes at every overflow}.
inline constexpr std::int32_t kSimBurstFifoOpMode = Zqapi::BlkCmd::kBurstFifoOpMode;
inline constexpr std::int32_t kSimBurstFifoConfigure = Zqapi::BlkCmd::kBurstFifoConfigure;
inline constexpr std::int32_t kSimBurstFifoStatus = Zqapi::BlkCmd::kBurstFifoStatus;

// Commands of block type 13 (DMA channel). The ring is host memory: set-buffer args[0] its
// address, args[1] its size (a multiple of 4096); the card writes the port's data into it while
// the channel runs, never into the last 4 bytes before the read pointer, and what does not fit is
// lost (the burst FIFO counts an overflow). Release-buffer stops the channel and forgets the ring
// before it answers. State args[0] 0 idle / 1 run (from read and write pointer 0; "not
// initialised" without a ring); reset empties the ring (both pointers 0); clear-FIFO likewise,
// "busy" while running; pointer {the write offset}; set-read-pointer args[0] the read offset.
inline constexpr std::int32_t kSimCdmacSetBuffer = Zqapi::BlkCmd::kCdmacSetBuffer;
inline constexpr std::int32_t kSimCdmacReleaseBuffer = Zqapi::BlkCmd::kCdmacReleaseBuffer;
inline constexpr std::int32_t kSimCdmacState = Zqapi::BlkCmd::kCdmacState;
inline constexpr std::int32_t kSimCdmacReset = Zqapi::BlkCmd::kCdmacReset;
inline constexpr std::int32_t kSimCdmacClearFifo = Zqapi::BlkCmd::kCdmacClearFifo;
inline constexpr std::int32_t kSimCdmacPointer = Zqapi::BlkCmd::kCdmacPointer;
inline constexpr std::int32_t kSimCdmacSetReadPointer = Zqapi::BlkCmd::kCdmacSetReadPointer;

// Commands of block type 15 (SDI receiver without framing): operational mode args[0] 0 idle /
// 2 run; rate code args[0] 0 to 4 ("invalid argument" above). Settings are refused ("in use")
// while another handle holds the block; the card logs each as it arrives, accepted or not
// (SimDevices::SdiBlockLog).
inline constexpr std::int32_t kSimChSdiOpMode = Zqapi::BlkCmd::kChSdiOpMode;
inline constexpr std::int32_t kSimChSdiRate = Zqapi::BlkCmd::kChSdiRate;

// Commands of block type 46 (network function with its pipes). A network block has four pipes,
// told apart by the reference's unit (the pipe type, 0 to 3; "invalid argument" beyond): each has
// its own ring, IP filter and playing position, and belongs to the handle that attached it (the
// others get "in use" for its commands, and for attaching it again). A pipe's ring is host memory:
// alloc-buffer args[0] its address, args[1] its size (a multiple of 8 from 4096 to 1 GiB). While
// the pipe is attached, has a ring and runs, the card writes every datagram its IP filter admits
// as a packet record of the shared ring format (16-byte header, then the IP packet from its
// header on, without the frame's VLAN tag; records follow each other without gaps and may wrap
// at the ring's end), never into
// the last 8 bytes before the read offset; a record that does not fit is lost. A frame whose
// record would pass 2,040 bytes is dropped and counted.
//   attach args[0] pipe type (the unit's), args[1] pipe kind (0 to 4); properties {the kind};
//   detach; free-buffer; pipe state args[0] 0 idle /
//   2 run; flush (the read offset becomes the write offset); write offset {offset}; set read
//   offset args[0]; MAC address {the 6 bytes, first byte lowest}; link state {1 up, 6 no link};
//   IP filter: args[0] the destination IPv4 address (first byte highest; 0 any), args[1] up to
//   three destination ports (16 bits each, lowest first; 0 unused), args[2] the source address
//   (0 any), args[3] bits 0-47 up to three source ports (0 unused: any), bit 48 enable, bit 49
//   IPv6 (the addresses are then those of the last IPv6-addresses command, args[0] and args[2]
//   unused) and bits 52-63 the VLAN ID (0: untagged frames only; otherwise frames with that tag
//   only); a datagram of the other IP version never passes;
//   IPv6 addresses: args[0] and args[1] the destination's bytes 0-7 and 8-15, args[2] and args[3]
//   the source's (first byte lowest in each; all zero any), kept for the next IP filter;
//   counters {records written, records lost to a full ring, frames over the record limit}.
inline constexpr std::int32_t kSimNwAttach = Zqapi::BlkCmd::kNwAttach;
inline constexpr std::int32_t kSimNwDetach = Zqapi::BlkCmd::kNwDetach;
inline constexpr std::int32_t kSimNwAllocBuffer = Zqapi::BlkCmd::kNwAllocBuffer;
inline constexpr std::int32_t kSimNwFreeBuffer = Zqapi::BlkCmd::kNwFreeBuffer;
inline constexpr std::int32_t kSimNwPipeState = Zqapi::BlkCmd::kNwPipeState;
inline constexpr std::int32_t kSimNwFlush = Zqapi::BlkCmd::kNwFlush;
inline constexpr std::int32_t kSimNwWriteOffset = Zqapi::BlkCmd::kNwWriteOffset;
inline constexpr std::int32_t kSimNwSetReadOffset = Zqapi::BlkCmd::kNwSetReadOffset;
inline constexpr std::int32_t kSimNwMacAddress = Zqapi::BlkCmd::kNwMacAddress;
inline constexpr std::int32_t kSimNwLinkState = Zqapi::BlkCmd::kNwLinkState;
inline constexpr std::int32_t kSimNwIpFilter = Zqapi::BlkCmd::kNwIpFilter;
inline constexpr std::int32_t kSimNwCounters = Zqapi::BlkCmd::kNwCounters;
inline constexpr std::int32_t kSimNwIpFilter6 = Zqapi::BlkCmd::kNwIpFilter6;
inline constexpr std::int32_t kSimNwProperties = Zqapi::BlkCmd::kNwProperties;

// A demodulator port (DEMOD capability) of a card driven through function blocks delivers its
// packet stream through function 31 (block 60 SI2166ITF "") and function 7 (DMA), or, with the
// TRPMODE capability, its transparent units through function 27 (blocks 68 TSRXFMT "", 13 CDMAC
// "" and 12 BURSTFIFO "").
// Commands of block type 57 (SDI transmit protocol): operational mode args[0] 0 idle / 2 run.
// Commands of block type 50 (SDI transmit physical layer): operational mode args[0] 0 idle /
// 1 standby / 2 run; control args[0] any value. They transmit nothing; the card logs every mode
// and control request of these blocks as it arrives, accepted or not (SimDevices::SdiBlockLog).
inline constexpr std::int32_t kSimSdiTxpOpMode = Zqapi::BlkCmd::kSdiTxpOpMode;
inline constexpr std::int32_t kSimSdiTxPhyOpMode = Zqapi::BlkCmd::kSdiTxPhyOpMode;
inline constexpr std::int32_t kSimSdiTxPhyControl = Zqapi::BlkCmd::kSdiTxPhyControl;

// An SDI port of a card driven through function blocks (a port with an <sdi> element) streams
// its frames through DMA rings in host memory, line by line, in the ring format of
// SimSdiRing.h (16-byte ring words); the card keeps no frame of them. An input port has function
// 2 with block 14 CHSDIRX "" (which owns the receive ring) and block 15; an
// output port has function 3 with blocks 56 SDITXF "", 57 SDITXP "" and 50 SDITXPHY "" (with the
// QUADLINK capability also 65 SWITCH "SDI_DEMUX_IN", 51 SDIDMX12G "" and 65 SWITCH
// "SDI_DEMUX_OUT"), and function 7 whose CDMAC channel reads the frames to send from its ring.
// Commands of block type 14 (CHSDIRX):
//   set-buffer args[0] the ring's address, args[1] its size (a multiple of 4096); release-buffer
//   stops the block and forgets the ring before it answers; configure args[0] a quarter of the
//   frame period in microseconds, args[1] HANC symbols (bits 0-31) and active symbols (32-63) of a
//   coded line, args[2] lines (bits 0-31), the SDI rate 0-4 (32-39), interlaced (bit 40) and
//   12G-to-3G (bit 41), args[3] the two driver constants (bits 0-15, 16-31) and a mask of the
//   1-based ports (bit n for port n, from bit 32); state args[0] 0 stop / 1 receive (from write
//   offset 0; "not initialised" without a ring or a configuration); word width {bits};
//   pointer {the write offset}; set-read-pointer args[0]; status {the last frame written (-1
//   none), locked 0/1, video standard, link standard}.
inline constexpr std::int32_t kSimChsdirxSetBuffer = Zqapi::BlkCmd::kChsdirxSetBuffer;
inline constexpr std::int32_t kSimChsdirxReleaseBuffer = Zqapi::BlkCmd::kChsdirxReleaseBuffer;
inline constexpr std::int32_t kSimChsdirxConfigure = Zqapi::BlkCmd::kChsdirxConfigure;
inline constexpr std::int32_t kSimChsdirxState = Zqapi::BlkCmd::kChsdirxState;
inline constexpr std::int32_t kSimChsdirxWordWidth = Zqapi::BlkCmd::kChsdirxWordWidth;
inline constexpr std::int32_t kSimChsdirxPointer = Zqapi::BlkCmd::kChsdirxPointer;
inline constexpr std::int32_t kSimChsdirxSetReadPointer = Zqapi::BlkCmd::kChsdirxSetReadPointer;
inline constexpr std::int32_t kSimChsdirxStatus = Zqapi::BlkCmd::kChsdirxStatus;
// An SDI input port's function 2 also has block 53 SDIRX "", the receiver's status: command 8 (raw
// status) answers {carrier detected 0/1, locked 0/1, video standard (-1 none), link standard, the
// ST 352 payload identifier read from the signal (byte 1 in bits 0-7; 0 none)}; the
// input is there from the moment the port has its signal, whether or not its CHSDIRX receives.
inline constexpr std::int32_t kSimSdiRxRawStatus = Zqapi::BlkCmd::kSdiRxRawStatus;
// Commands of block type 56 (SDITXF): operational mode args[0] 0 idle / 1 standby / 2 run;
// threshold args[0], args[1]; status {frames sent}; word width {bits}. Block type 51 (SDIDMX12G):
// operational mode args[0] 0 / 1 / 2. On an SDI output port the CDMAC channel's pointer answers
// the card's read offset, set-write-pointer args[0] takes the host's write offset, a start
// reads from the host's write offset on (nothing queued before it counts), and a reset
// leaves the queued frames where they are (only clear-FIFO empties the ring); block 50
// also answers status {1 when a frame period found no whole frame since the PHY last started}.
inline constexpr std::int32_t kSimSdiTxfOpMode = Zqapi::BlkCmd::kSdiTxfOpMode;
inline constexpr std::int32_t kSimSdiTxfThreshold = Zqapi::BlkCmd::kSdiTxfThreshold;
inline constexpr std::int32_t kSimSdiTxfStatus = Zqapi::BlkCmd::kSdiTxfStatus;
inline constexpr std::int32_t kSimSdiTxfWordWidth = Zqapi::BlkCmd::kSdiTxfWordWidth;
inline constexpr std::int32_t kSimSdiDmx12gOpMode = Zqapi::BlkCmd::kSdiDmx12gOpMode;
inline constexpr std::int32_t kSimCdmacSetWritePointer = Zqapi::BlkCmd::kCdmacSetWritePointer;
inline constexpr std::int32_t kSimSdiTxPhyStatus = Zqapi::BlkCmd::kSdiTxPhyStatus;

// Commands of block type 60 (packet-stream interface): operational mode args[0] 0 idle / 2 run;
// output configuration args[0] 0 or 1, args[1] any.
inline constexpr std::int32_t kSimSi2166OpMode = Zqapi::BlkCmd::kSi2166OpMode;
inline constexpr std::int32_t kSimSi2166Output = Zqapi::BlkCmd::kSi2166Output;
// Commands of block type 68 (transparent formatter): operational mode args[0] 0 idle / 1 standby
// / 2 run; raw format args[0] 0 or 1; a second mode args[0] 0, 1 or 2.
inline constexpr std::int32_t kSimTsRxFmtOpMode = Zqapi::BlkCmd::kTsRxFmtOpMode;
inline constexpr std::int32_t kSimTsRxFmtRaw = Zqapi::BlkCmd::kTsRxFmtRaw;
inline constexpr std::int32_t kSimTsRxFmtMode2 = Zqapi::BlkCmd::kTsRxFmtMode2;

// A demodulator port with IQ samples (DEMOD and RX_IQ capabilities) has function 7 (DMA) and
// function 13, the IQ processing between the ADC and the DMA channel: blocks 65 SWITCH
// "RAW_ADC_SELECT", 20 DATAC "RAW_ADC_COUPLER", 33 IQDOWNSRC "", 36 IQINV "" and 20 DATAC
// "IQ_COUPLER"; with RX_CID also function 4 (carrier ID: block 29 IOSERIN ""). Every one of these
// blocks takes an operational mode args[0] 0 idle / 1 standby / 2 run ("invalid argument" else).
// SWITCH control: args[0] the input, args[1] the output it is switched to. IQDOWNSRC ratio:
// args[0] bypass 0/1, args[1] the ratio word (output over input rate, 32 fractional bits, 0 to
// 2^32 - 1). IQINV inversion: args[0] 0/1.
inline constexpr std::int32_t kSimSwitchControl = Zqapi::BlkCmd::kSwitchControl;
inline constexpr std::int32_t kSimSwitchOpMode = Zqapi::BlkCmd::kSwitchOpMode;
inline constexpr std::int32_t kSimDataCOpMode = Zqapi::BlkCmd::kDataCOpMode;
inline constexpr std::int32_t kSimIqDownSrcRatio = Zqapi::BlkCmd::kIqDownSrcRatio;
inline constexpr std::int32_t kSimIqDownSrcOpMode = Zqapi::BlkCmd::kIqDownSrcOpMode;
inline constexpr std::int32_t kSimIqInvInversion = Zqapi::BlkCmd::kIqInvInversion;
inline constexpr std::int32_t kSimIqInvOpMode = Zqapi::BlkCmd::kIqInvOpMode;
inline constexpr std::int32_t kSimIoSerInOpMode = Zqapi::BlkCmd::kIoSerInOpMode;

}  // namespace Platform::Devices
