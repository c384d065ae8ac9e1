#pragma once
// The caller's side of the filter libraries the decoding graph loads: their class ids, library
// file names and the private interfaces it calls, with the operations in the order the filters
// implement them (a call goes through the slot, so the order is what matters).

#include "filters/common/IZqDsDolbyDec.h"
#include "filters/common/IZqDsVidDecControl.h"
#include "filters/common/IZqOttFilter.h"
#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <vector>

namespace DecoderGraph {

inline constexpr CLSID kClsidFifoFilter = MakeGuid("{9CAC6B60-B4B2-42F5-9BFA-313F33A65B04}");
inline constexpr CLSID kClsidOttFilter = MakeGuid("{5C0359D0-82D7-4389-9AC9-888630736577}");
inline constexpr CLSID kClsidDemux = MakeGuid("{5E76A038-99A8-4FA7-8AD2-3A32DCB35193}");
inline constexpr CLSID kClsidAudioDec = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620B}");
inline constexpr CLSID kClsidDolbyDec = MakeGuid("{7E326AC2-0A60-402C-BBBC-C1CD90C76693}");
inline constexpr CLSID kClsidMpegHDec = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620A}");
inline constexpr CLSID kClsidVidDec = MakeGuid("{0C2974F2-53B1-4133-8D53-9DB79C577547}");
// The program's own MPEG audio decoder and audio renderer (no library file; see SystemFilters.h).
inline constexpr CLSID kClsidMpegAudioCodec = MakeGuid("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID kClsidAudioRenderer = MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");

// Library file names in the filter folder.
inline constexpr const char* kFifoLibrary = "libZqFifoFilter.so";
inline constexpr const char* kOttLibrary = "libZqOttFilter.so";
inline constexpr const char* kDemuxLibrary = "libZqDsDemux.so";
inline constexpr const char* kAudioDecLibrary = "libZqDsAudioDec.so";
inline constexpr const char* kDolbyDecLibrary = "libZqDsDolbyDec.so";
inline constexpr const char* kMpegHDecLibrary = "libZqDsMpegHDec.so";
inline constexpr const char* kVidDecLibrary = "libZqDsVidDec.so";

// Subtypes of the decoder inputs not declared by the media platform.
inline constexpr GUID kSubtypeDolbyAc3 = MakeGuid("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID kSubtypeAc4 = FourCcSubtype(MakeFourCc('A', 'C', '4', ' '));
inline constexpr GUID kSubtypeMp4a = FourCcSubtype(MakeFourCc('M', 'P', '4', 'A'));
inline constexpr GUID kSubtypeLatm = MakeGuid("{000001FF-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeMpegH = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B5536214}");
inline constexpr GUID kSubtypeWvc1 = FourCcSubtype(MakeFourCc('W', 'V', 'C', '1'));
inline constexpr GUID kSubtypeMpeg1Payload = MakeGuid("{E436EB81-524F-11CE-9F53-0020AF0BA770}");
// The suite's own HEVC and JPEG 2000 subtypes, the ones the video decoder filter accepts.
inline constexpr GUID kSubtypeHevc = MakeGuid("{11660B21-38D0-41A2-8A1E-A65CD706990D}");
inline constexpr GUID kSubtypeJpeg2000 = MakeGuid("{15ED08E8-57B3-4EA7-A3A0-6FDAC9569399}");
inline constexpr GUID kSubtypeAvs = FourCcSubtype(MakeFourCc('A', 'V', 'S', 'V'));
inline constexpr GUID kDolbyDecoderType = MakeGuid("{B49BD8EC-786F-47DA-9F3C-6D02268C76BF}");

// The filters' own interfaces, as the filter libraries declare them.
using IVidDecControl = ::IZqDsVidDecControl;
using IDolbyDec = ::IZqDsDolbyDec;
using IDolbyDecAc4 = ::IZqDsDolbyDecAc4;
using IOttFilter = ::IZqOttFilter;



}  // namespace DecoderGraph

