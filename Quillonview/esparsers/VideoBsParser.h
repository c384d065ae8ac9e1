#pragma once
// The video bitstream parsers: one stateful object per elementary stream, handed one buffer at a
// time (a PES payload or an access unit). A parser reads what the stream says about itself into
// its working record and merges that into the caller's record; it never owns the buffer.
//
// All parsers but the JPEG 2000 one move through a buffer by its 00 00 01 start codes: the current
// unit runs from its prefix to the next prefix (or the buffer end), and `m_code` is the byte that
// follows the prefix.

#include "Quillonview/esparsers/EsResult.h"
#include "Quillonview/esparsers/VideoEsInfo.h"

#include <cstdint>
#include <memory>

namespace Ves {

class VideoBsParser {
public:
    explicit VideoBsParser(std::uint32_t kind) : m_kind(kind) {}
    VideoBsParser(const VideoBsParser&) = delete;
    VideoBsParser& operator=(const VideoBsParser&) = delete;
    virtual ~VideoBsParser() = default;

    std::uint32_t GetKind() const { return m_kind; }

    // Parses one buffer and, on success (0), merges the working record into *out. A failure leaves
    // *out untouched; what was read stays in the working record for the next success.
    virtual std::int32_t Parse(const std::uint8_t* data, std::int32_t length, VideoEsInfo* out);
    // How many bytes from the start of `data`, a buffer holding one access unit, a Parse of it
    // would read. A parser whose units of interest all come before a point of the access unit
    // (AVC: its first slice) gives less than `length` once that point lies in the buffer: any
    // longer buffer of one access unit that starts with those bytes parses as they do, so a holder
    // collecting one unit may keep just them. `length` where it may read everything (the
    // default). Changes nothing that the next Parse reads.
    virtual std::size_t ReadExtent(const std::uint8_t* data, std::size_t length);

    // Start-code scanning over the current buffer.
    std::int32_t FindFirstStartCode();
    // The prefix after the current unit (searched from 4 bytes after the current prefix).
    std::int32_t FindNextStartCode();
    // The current or a later unit whose code is `code`.
    std::int32_t FindStartCode(std::int32_t code);
    std::int32_t FindUnitEnd();

    // The working record (for tests and for holders that want the raw state).
    const VideoEsInfo& Info() const { return m_info; }

    // The time of the data of the next Parse calls on the holder's own clock, in seconds (above
    // 0): caption channels are timed by it and the records carry it as their caption clock. 0 (the
    // start) times them by the wall clock.
    void SetCaptionClock(std::int64_t seconds) { m_info.ccClock = seconds > 0 ? seconds : 0; }

protected:
    // Reads the buffer set by Parse into m_info; 0 when the parser found what it needs.
    virtual std::int32_t ParseFrame() = 0;

    // As FindNextStartCode, without looking for the unit's end (m_unitEnd null): for units a
    // parser passes over without reading, so that their bytes are not scanned.
    std::int32_t FindNextPrefix();
    std::int32_t FindFirstPrefix();

    // First byte of the scan at or after `from` where a prefix starts, or null.
    const std::uint8_t* ScanPrefix(const std::uint8_t* from) const;

    const std::uint32_t m_kind;
    const std::uint8_t* m_data = nullptr;
    std::int32_t m_length = 0;
    const std::uint8_t* m_unitStart = nullptr;
    const std::uint8_t* m_unitEnd = nullptr;
    std::int32_t m_code = 0;
    VideoEsInfo m_info;
};

// The parser of a video kind: MPEG-2 video (9), AVC (10), VC-1 (11), HEVC (12), JPEG 2000 (13),
// AVS (16) and AVS2 (17). Other kinds: null.
std::unique_ptr<VideoBsParser> MakeVideoParser(std::uint32_t kind);
// As MakeVideoParser, in the result-code form: 0 and the parser in *out, or 4096 with *out as it was.
std::int32_t CreateVideoParser(std::uint32_t kind, std::unique_ptr<VideoBsParser>* out);

}  // namespace Ves
