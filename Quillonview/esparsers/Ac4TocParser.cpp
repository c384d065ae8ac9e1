#include "Quillonview/esparsers/Ac4TocParser.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t Aligned(std::size_t n)
{
    return (n + 7) & ~static_cast<std::size_t>(7);
}

std::uint8_t* AlignUp(std::uint8_t* p)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + (((address + 7) & ~static_cast<std::uintptr_t>(7)) - address);
}

// Drops the first n bytes of the input area.
void DropInput(ac4_toc_parser& p, std::uint64_t n)
{
    const std::size_t drop = n > p.input_fill ? p.input_fill : static_cast<std::size_t>(n);
    std::memmove(p.input, p.input + drop, p.input_fill - drop);
    p.input_fill -= drop;
}

ac4_error_code ParseRawFrame(ac4_toc_parser& p, const std::uint8_t* data, std::size_t length, ac4_frame_result& result)
{
    ac4_frame_header& h = result.header;
    h.frame_size = length;
    if (length <= 3 || length >= 0x80000000u) {
        return AC4_UNPARSABLE;
    }
    ac4_toc_state& toc = *p.toc;
    ac4_reader_init(toc.reader, data, length);
    ac4_toc_head head;
    const int headResult = ac4_read_toc_head(toc.reader, toc.estimator, static_cast<std::uint32_t>(length), head,
                                             toc.payload_base);
    if (headResult != 0) {
        h.flags |= headResult == 2 ? std::uint32_t{AC4_FLAG_BITSTREAM_ERROR}
                 : headResult == 3 ? std::uint32_t{AC4_FLAG_UNSUPPORTED} : std::uint32_t{0};
        return AC4_UNPARSABLE;
    }
    h.bitstream_version = head.bitstream_version;
    h.fs_index = head.fs_index;
    h.frame_rate_index = head.frame_rate_index;
    h.wait_frames = head.wait_count - 1;
    h.br_code = head.br_code_stored - 16 < 0 ? -1 : head.br_code_stored - 16;
    h.bitrate_estimation_mode = head.bitrate_estimation_mode;
    h.bitrate_estimation_status = head.bitrate_estimation_status;
    h.bitrate_min = static_cast<std::int32_t>(head.bitrate_min);
    h.bitrate_max = static_cast<std::int32_t>(head.bitrate_max);
    h.b_iframe_global = head.b_iframe_global;
    h.sequence_counter = head.sequence_counter;
    h.program_id_kind = head.program_id_kind;
    h.short_program_id = head.short_program_id;
    std::memcpy(h.program_uuid, head.program_uuid, sizeof h.program_uuid);

    if (head.b_iframe_global) {
        p.iframe_interval = p.iframe_counter;
        p.iframe_counter = 1;
    } else {
        ++p.iframe_counter;
    }
    h.iframe_interval = p.iframe_interval;
    h.n_presentations = head.n_presentations;
    if (head.n_presentations > 10) {
        h.flags |= AC4_FLAG_TOO_MANY_PRESENTATIONS;
        h.n_presentations = 10;
    }
    if (!p.first_frame_done && !head.b_iframe_global) {
        h.flags |= AC4_FLAG_FIRST_NOT_IFRAME;
    }
    const std::int32_t c = head.sequence_counter;
    const std::int32_t prev = p.previous.header.sequence_counter;
    if (c > 1020) {
        h.flags |= AC4_FLAG_COUNTER_RANGE;
    }
    const bool continuous = c == prev + 1 || (prev == 1020 && c == 1) || (prev == 0 && c != 0);
    if (!continuous && p.first_frame_done) {
        h.flags |= AC4_FLAG_DISCONTINUITY;
        ac4_frame_result_reset(p.previous);
        p.frames_parsed = 0;
    }
    p.previous.header.sequence_counter = c;

    if (h.n_presentations > 0) {
        // The presentation walk is not built yet: everything up to here stands, the rest is missing.
        h.flags |= AC4_FLAG_OTHER_ERROR;
        return AC4_PARTIAL;
    }
    h.n_substreams = 0;
    ++p.frames_parsed;
    p.first_frame_done = 1;
    return AC4_OK;
}

}  // namespace

void ac4_frame_result_reset(ac4_frame_result& result)
{
    result = ac4_frame_result();
}

std::size_t ac4_toc_parser_size()
{
    return 8 + Aligned(sizeof(ac4_toc_parser)) + Aligned(kAc4SyncContextBytes) + Aligned(sizeof(ac4_toc_state)) +
           kAc4InputAreaBytes;
}

ac4_error_code ac4_toc_parser_open(ac4_toc_parser** parser, void* memory, std::size_t size,
                                   const ac4_toc_parser_options& options)
{
    if (parser == nullptr || memory == nullptr || size < ac4_toc_parser_size()) {
        return AC4_MISSING_ARGUMENT;
    }
    if (options.mode != 2 && options.mode != 3) {
        return AC4_BAD_MODE;
    }
    std::uint8_t* at = AlignUp(static_cast<std::uint8_t*>(memory));
    auto* p = new (at) ac4_toc_parser();
    at += Aligned(sizeof(ac4_toc_parser));
    p->mode = options.mode;
    p->keep_metadata = options.keep_metadata;
    p->sync = ac4_sync_open(at, kAc4SyncContextBytes);
    p->sync->max_frame_size = 131072;
    p->sync->deliver_whole_frame = 0;
    at += Aligned(kAc4SyncContextBytes);
    p->toc = new (at) ac4_toc_state();
    at += Aligned(sizeof(ac4_toc_state));
    p->input = at;
    *parser = p;
    return AC4_OK;
}

std::size_t ac4_toc_parser_append(ac4_toc_parser* parser, const std::uint8_t* data, std::size_t length)
{
    if (parser == nullptr || data == nullptr) {
        return 0;
    }
    const std::size_t room = kAc4InputAreaBytes - parser->input_fill;
    const std::size_t take = length < room ? length : room;
    std::memcpy(parser->input + parser->input_fill, data, take);
    parser->input_fill += take;
    return take;
}

ac4_error_code ac4_toc_parse_frame(ac4_toc_parser* parser, const std::uint8_t* data, std::size_t length,
                                   ac4_frame_result* result)
{
    if (parser == nullptr) {
        return AC4_NO_PARSER;
    }
    if (result == nullptr) {
        return AC4_MISSING_ARGUMENT;
    }
    ac4_frame_result_reset(*result);
    if (parser->mode == 2) {
        if (data == nullptr) {
            return AC4_MISSING_ARGUMENT;
        }
        return ParseRawFrame(*parser, data, length, *result);
    }
    const ac4_window window{parser->input, parser->input_fill};
    std::uint64_t consumed = 0;
    ac4_sync_frame frame;
    if (ac4_next_frame(*parser->sync, window, consumed, frame) != 0) {
        DropInput(*parser, consumed);
        return AC4_NEED_MORE_DATA;
    }
    result->header.crc_error = frame.frame_error;
    result->header.sync_word = frame.sync_kind == 3 ? AC4_SYNC_WORD_CRC : AC4_SYNC_WORD_NO_CRC;
    // The frame is parsed where it lies; the area is compacted only afterwards.
    const ac4_error_code code = ParseRawFrame(*parser, frame.data, static_cast<std::size_t>(frame.size), *result);
    DropInput(*parser, consumed);
    return code;
}
