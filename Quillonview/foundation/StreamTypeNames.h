#pragma once
// Words and icons for what a PID carries, as the PID grid, the service records and the
// information trees show them. Icons are image numbers of the trees' and the grid's image list.

#include <cstdint>
#include <string>

// Bits of the stream description word that the stream-type functions take (typeAndFlags); the low
// 16 bits are the MPEG-2 stream_type of the PID.
inline constexpr std::uint32_t kStreamTypeMask = 0xFFFF;
inline constexpr std::uint32_t kStreamFlagPcr = 1u << 28;  // the PID carries PCR
inline constexpr std::uint32_t kStreamFlagNcr = 1u << 29;  // a second reference on the PID ("NCR")

// PES stream_id values that name private PES data.
inline constexpr std::int32_t kStreamIdPrivate1 = 189;
inline constexpr std::int32_t kStreamIdPrivate2 = 191;

// What the descriptors of a PMT entry say about the stream (descriptorKind).
enum StreamDescriptorKind : std::int32_t {
    kDescriptorKindNone = 0,
    kDescriptorKindAc3 = 1,
    kDescriptorKindTeletext = 2,
    kDescriptorKindMpe = 4,  // multiprotocol encapsulation
    kDescriptorKindEac3 = 16,
    kDescriptorKindAc4 = 32,
    kDescriptorKindT2mi = 64,
    kDescriptorKindAvsPlus = 128,
    kDescriptorKindDvbSubtitling = 256,
    kDescriptorKindInt = 0x10000,  // IP/MAC notification
};

// Analysis standards as the stream-type functions tell them apart: ATSC uses its own table;
// the DVB ones (DVB, DVB-RCS, ISDB) use the DVB descriptor hints.
inline constexpr std::int32_t kStandardAtsc = 1;

// Table-type flags of a PID (FormatPidTableTypes); the others depend on the standard.
inline constexpr std::uint32_t kTableTypePat = 0x1;
inline constexpr std::uint32_t kTableTypeCat = 0x2;
inline constexpr std::uint32_t kTableTypePmt = 0x4;
inline constexpr std::uint32_t kTableTypeEcm = 0x40000;

// The tables seen on a PID, joined by ", " ("PAT, PMT, SDT-actual"); "Unknown" when none is named.
std::u16string FormatPidTableTypes(std::uint32_t flags, std::int32_t standard);

// "AVC/H.264 Video", "AC-3 Audio", "Teletext Data", "PCR", ... for a PID.
std::u16string GetStreamTypeLongName(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind,
                                     std::int32_t standard);
// "AVC", "AC-3", "Teletext Data", "PCR", ... for narrow columns.
std::u16string GetStreamTypeShortName(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind,
                                      std::int32_t standard);
// The icon of a PID: video 9, audio 13, data 17, and so on.
std::int32_t GetStreamTypeIcon(std::uint32_t typeAndFlags, std::int32_t descriptorKind, std::int32_t standard);

// The icon of a DVB service_type: television 33, radio 35, teletext 37, NVOD 39, mosaic 41, data 43.
std::int32_t GetServiceTypeIcon(std::int32_t serviceType);
// The variant of an icon that shows a PID's or service's state (0 to 3); state 0 is the icon itself.
std::int32_t GetStateIcon(std::int32_t icon, std::int32_t state);

// ISDB-T layer flags as "A, B, C, NULL-TPS, IIP, Others" (those set); "?" for none.
std::u16string FormatIsdbLayers(std::uint32_t flags);
