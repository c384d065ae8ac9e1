#pragma once
// The command codes of the device's function blocks: the command word of a block request, by
// block type (the block type ids in the comments). The arguments and replies of each command are
// described where the block proxies send them.

#include <cstdint>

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
