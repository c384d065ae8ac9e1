#pragma once
// The function-block requests of a card driven through function blocks: the four device-control
// codes the function layer sends through the card's driver handle, their little-endian records,
// and the command codes of each block type (the command word of a block command, by block type;
// the block type ids in the comments). The arguments and replies of each command are described
// where the block proxies send them.

#include <cstdint>

namespace Zqapi {

namespace BlkReq {

inline constexpr std::uint32_t kBase = 0x5A510800u;
// No request data, no reply: succeeds on a card driven through function blocks.
inline constexpr std::uint32_t kCard = kBase + 0x00;
// Request: int32 0-based port, int32 function type. Reply: int32 count, then count ZqWireBlock.
inline constexpr std::uint32_t kFunction = kBase + 0x04;
// Request: ZqWireBlockRef, int32 command (1 acquire, 2 release, 3 and 4 probe).
inline constexpr std::uint32_t kExclusive = kBase + 0x08;
// Request: ZqWireBlockCmd. Reply: int64 values, as many as the command gives.
inline constexpr std::uint32_t kCommand = kBase + 0x0C;

}  // namespace BlkReq

// One block of a function: its type, its id on the card and its role name.
struct ZqWireBlock {
    std::int32_t m_TypeId;
    std::int32_t m_BlockId;
    char m_Role[16];  // ended by a zero
};
static_assert(sizeof(ZqWireBlock) == 24);

struct ZqWireBlockRef {
    std::int32_t m_Port;  // 0-based
    std::int32_t m_TypeId;
    std::int32_t m_BlockId;
    std::int32_t m_Unit;  // the unit of the block a command is for: a network block's pipe type
};
static_assert(sizeof(ZqWireBlockRef) == 16);

struct ZqWireBlockCmd {
    ZqWireBlockRef m_Block;
    std::int32_t m_Command;
    std::int32_t m_Reserved;
    std::int64_t m_Args[4];
};
static_assert(sizeof(ZqWireBlockCmd) == 56);

}  // namespace Zqapi

namespace Zqapi::BlkCmd {

// ASIRX (block type 9): status {packet-size code, clock detect, lock, inversion code}, rate {bit/s},
// one 32-bit value, and the setters: operational mode 0/2, raw reception 0/1, polarity 0/2/3, a
// setting 0/1/2.
inline constexpr std::int32_t kAsiRxStatus = 3;
inline constexpr std::int32_t kAsiRxRate = 5;
inline constexpr std::int32_t kAsiRxValue = 6;
inline constexpr std::int32_t kAsiRxOpMode = 7;
inline constexpr std::int32_t kAsiRxRaw = 8;
inline constexpr std::int32_t kAsiRxPolarity = 9;
inline constexpr std::int32_t kAsiRxSetting = 10;

// BURSTFIFO (block type 12): operational mode 0 idle / 1 standby / 2 run, configuration, status.
inline constexpr std::int32_t kBurstFifoOpMode = 1;
inline constexpr std::int32_t kBurstFifoConfigure = 2;
inline constexpr std::int32_t kBurstFifoStatus = 3;

// CDMAC (block type 13): the DMA ring in host memory and its pointers.
inline constexpr std::int32_t kCdmacSetBuffer = 1;
inline constexpr std::int32_t kCdmacReleaseBuffer = 2;
inline constexpr std::int32_t kCdmacState = 3;
inline constexpr std::int32_t kCdmacReset = 4;
inline constexpr std::int32_t kCdmacClearFifo = 5;
inline constexpr std::int32_t kCdmacPointer = 6;
inline constexpr std::int32_t kCdmacSetReadPointer = 7;
inline constexpr std::int32_t kCdmacSetWritePointer = 8;

// CHSDIRXPHYONLY (block type 15): operational mode 0/2, rate code 0-4.
inline constexpr std::int32_t kChSdiOpMode = 1;
inline constexpr std::int32_t kChSdiRate = 2;

// NW (block type 46): a network pipe (the reference's unit is the pipe type).
inline constexpr std::int32_t kNwAttach = 1;
inline constexpr std::int32_t kNwDetach = 2;
inline constexpr std::int32_t kNwAllocBuffer = 3;
inline constexpr std::int32_t kNwFreeBuffer = 4;
inline constexpr std::int32_t kNwPipeState = 5;
inline constexpr std::int32_t kNwFlush = 6;
inline constexpr std::int32_t kNwWriteOffset = 7;
inline constexpr std::int32_t kNwSetReadOffset = 8;
inline constexpr std::int32_t kNwMacAddress = 9;
inline constexpr std::int32_t kNwLinkState = 10;
inline constexpr std::int32_t kNwIpFilter = 11;
inline constexpr std::int32_t kNwCounters = 12;
inline constexpr std::int32_t kNwIpFilter6 = 13;
inline constexpr std::int32_t kNwProperties = 14;

// SDITXP (block type 57) and SDITXPHY (block type 50): the SDI transmit protocol and physical layer.
inline constexpr std::int32_t kSdiTxpOpMode = 1;
inline constexpr std::int32_t kSdiTxPhyOpMode = 1;
inline constexpr std::int32_t kSdiTxPhyControl = 2;
inline constexpr std::int32_t kSdiTxPhyStatus = 8;

// CHSDIRX (block type 14): the SDI receive ring, its configuration and status.
inline constexpr std::int32_t kChsdirxSetBuffer = 1;
inline constexpr std::int32_t kChsdirxReleaseBuffer = 2;
inline constexpr std::int32_t kChsdirxConfigure = 3;
inline constexpr std::int32_t kChsdirxState = 4;
inline constexpr std::int32_t kChsdirxWordWidth = 5;
inline constexpr std::int32_t kChsdirxPointer = 6;
inline constexpr std::int32_t kChsdirxSetReadPointer = 7;
inline constexpr std::int32_t kChsdirxStatus = 8;

// SDIRX (block type 53): the SDI receiver's raw status.
inline constexpr std::int32_t kSdiRxRawStatus = 8;

// SDITXF (block type 56) and SDIDMX12G (block type 51).
inline constexpr std::int32_t kSdiTxfOpMode = 1;
inline constexpr std::int32_t kSdiTxfThreshold = 2;
inline constexpr std::int32_t kSdiTxfStatus = 4;
inline constexpr std::int32_t kSdiTxfWordWidth = 6;
inline constexpr std::int32_t kSdiDmx12gOpMode = 1;

// SI2166ITF (block type 60): operational mode 0/2, output configuration {flag 0/1, value}.
inline constexpr std::int32_t kSi2166OpMode = 1;
inline constexpr std::int32_t kSi2166Output = 3;

// TSRXFMT (block type 68): operational mode 0/1/2, raw flag 0/1, a second mode 0/1/2.
inline constexpr std::int32_t kTsRxFmtOpMode = 4;
inline constexpr std::int32_t kTsRxFmtRaw = 5;
inline constexpr std::int32_t kTsRxFmtMode2 = 6;

// The IQ processing blocks: SWITCH (65), DATAC (20), IQDOWNSRC (33), IQINV (36), IOSERIN (29).
inline constexpr std::int32_t kSwitchControl = 2;
inline constexpr std::int32_t kSwitchOpMode = 5;
inline constexpr std::int32_t kDataCOpMode = 1;
inline constexpr std::int32_t kIqDownSrcRatio = 2;
inline constexpr std::int32_t kIqDownSrcOpMode = 3;
inline constexpr std::int32_t kIqInvInversion = 2;
inline constexpr std::int32_t kIqInvOpMode = 3;
inline constexpr std::int32_t kIoSerInOpMode = 1;

}  // namespace Zqapi::BlkCmd
