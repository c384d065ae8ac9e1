/*
 * Turns AC-4 frames into a result structure with the header, presentations, substreams and their
 * metadata. A caller opens the parser in its own memory, then either passes whole raw frames (mode
 * 2) or appends stream bytes and lets the sync layer cut frames out of them (mode 3). Both ways
 * meet in ParseRawFrame, which reads the head, walks the table of contents and has
 * ParsePresentations fill the result. The parser keeps the previous frame's result and a few
 * counters for averages and continuity checks, so the frames of one stream must be parsed in
 * order.
 */
#include "Quillonview/esparsers/Ac4TocParser.h"

#include "Quillonview/esparsers/Ac4Metadata.h"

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
    // The count is clamped to what is stored, and memmove is needed because the ranges can
    // overlap. Pointers into the input area no longer match their data after this.
    const std::size_t drop = n > p.input_fill ? p.input_fill : static_cast<std::size_t>(n);
    std::memmove(p.input, p.input + drop, p.input_fill - drop);
    p.input_fill -= drop;
}


std::uint32_t TocFlag(int code)
{
    return code == 2 ? std::uint32_t{AC4_FLAG_BITSTREAM_ERROR}
         : code == 3 ? std::uint32_t{AC4_FLAG_UNSUPPORTED} : std::uint32_t{AC4_FLAG_OTHER_ERROR};
}

// Frames per second times 1000, at frame_rate_index + 1 - fs_index.
constexpr std::int64_t kRateMilli[15] = {23976, 24000, 25000, 29970, 30000, 47950, 48000, 50000,
                                         59940, 60000, 100000, 119880, 120000, 23440, 21533};

std::int32_t FrameLengthBase(std::int32_t fsIndex, std::int32_t frameRateIndex)
{
    static constexpr std::int32_t kBase[13] = {1920, 1920, 2048, 1536, 1536, 960, 960, 1024, 768, 768, 512, 384, 384};
    if (fsIndex == 1 && frameRateIndex >= 0 && frameRateIndex < 13) {
        return kBase[frameRateIndex];
    }
    return fsIndex == 0 && frameRateIndex == 13 ? 2048 : 0;
}

// Lower-case letters up to the first hyphen, letters or digits after it, up to the first NUL.
bool WellFormedTag(const ac4_content_type& c, bool iframe)
{
    if (c.b_serialized_language_tag) {
        return false;
    }
    // The length is checked before the loop, so at most 11 bytes are read. An empty tag passes, as
    // does "en", and "en-US" passes in an iframe; "EN" and a second hyphen fail.
    if (c.n_language_tag_bytes > (iframe ? 11u : 4u)) {
        return false;
    }
    bool afterHyphen = false;
    for (std::uint64_t i = 0; i < c.n_language_tag_bytes; ++i) {
        const std::uint8_t b = c.language_tag_bytes[i];
        if (b == 0) {
            break;
        }
        if (!afterHyphen) {
            if (b == 0x2D) {
                afterHyphen = true;
            } else if (b < 'a' || b > 'z') {
                return false;
            }
        } else if (!((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))) {
            return false;
        }
    }
    return true;
}

// Steps through the reported presentations and their substreams; `immersive` is set when a
// substream had to move to the slot after an immersive stereo substream.
ac4_error_code ParsePresentations(ac4_toc_parser& p, ac4_toc_state& toc, ac4_frame_result& result, bool& immersive)
{
    ac4_frame_header& h = result.header;
    const std::uint8_t* frame = toc.reader.start;
    // first_frame_done is set only by a frame that parsed to the end, so this stays true while
    // earlier frames fail.
    const bool firstFrame = p.first_frame_done == 0;
    const std::int32_t lengthBase = FrameLengthBase(h.fs_index, h.frame_rate_index);
    const std::int32_t rateIndex = h.frame_rate_index + 1 - h.fs_index;
    const std::int64_t rate = rateIndex >= 0 && rateIndex < 15 ? kRateMilli[rateIndex] : 0;
    bool filled[32] = {};
    for (std::int32_t i = 0; i < h.n_presentations; ++i) {
        const ac4_pres_desc& d = toc.pres[i];
        ac4_presentation_result& pr = result.presentations[i];
        ac4_presentation_result& prevPr = p.previous.presentations[i];
        pr.decodable = d.decodable;
        pr.b_enable_presentation = d.b_enable_presentation;
        pr.b_alternative = d.b_alternative;
        pr.presentation_kind = d.presentation_kind;
        pr.presentation_type = static_cast<ac4_presentation_type>(d.presentation_type);
        pr.presentation_version = d.presentation_version;
        pr.mdcompat = d.mdcompat;
        pr.presentation_id = d.presentation_id;
        std::memcpy(pr.presentation_name, d.presentation_name, sizeof pr.presentation_name);
        pr.presentation_name_length = d.presentation_name_length;
        pr.presentation_substream_index = d.presentation_substream_index;
        pr.b_pres_ndot = d.b_pres_ndot;
        pr.frame_rate_fraction = d.frame_rate_fraction;
        pr.b_pres_has_lfe = d.b_pres_has_lfe;
        pr.b_multi_pid = d.b_multi_pid;
        std::uint64_t presOffset = 0;
        std::uint64_t presSize = 0;
        // Located up front but read last, since reading it needs to know whether a substream of
        // this presentation is object coded. Without one presSize stays 0 and the read is skipped.
        if (d.b_presentation_substream) {
            const int code = ac4_toc_locate_substream(toc, d.presentation_substream_index, presOffset, presSize);
            if (code != 0) {
                h.flags |= TocFlag(code);
                return AC4_UNPARSABLE;
            }
        }
        if (d.n_substreams > 32) {
            h.flags |= AC4_FLAG_TOO_MANY_SUBSTREAMS;
            return AC4_PARTIAL;
        }
        pr.n_substreams = d.n_substreams;
        // Too many EMDF infos cost only the infos, because the loop over them runs on the zeroed
        // count. Too many substreams, above, end the parse of the frame.
        if (d.n_emdf_infos > 16) {
            h.flags |= AC4_FLAG_TOO_MANY_EMDF_INFOS;
            pr.n_emdf_infos = 0;
        } else {
            pr.n_emdf_infos = d.n_emdf_infos;
        }
        bool objects = false;
        for (std::int32_t j = 0; j < d.n_substreams; ++j) {
            const ac4_substream_desc* sd = nullptr;
            const ac4_group_desc* group = nullptr;
            const ac4_content_type* content = nullptr;
            std::int32_t role = AC4_ROLE_NONE;
            int code = ac4_toc_get_substream(toc, i, j, &sd, &group, &role, &content);
            std::uint64_t offset = 0;
            std::uint64_t size = 0;
            if (code == 0) {
                code = ac4_toc_locate_substream(toc, sd->substream_index, offset, size);
            }
            if (code != 0) {
                h.flags |= TocFlag(code);
                return AC4_UNPARSABLE;
            }
            if (group != nullptr && !group->b_channel_coded) {
                objects = true;
            }
            pr.content[j] = *content;
            std::int32_t k = sd->substream_index;
            // An index with no slot in the result is still reported in substream_slot, but nothing
            // else is stored for it. Users of the result must check the range before indexing
            // substreams with it.
            if (k >= 32) {
                h.flags |= AC4_FLAG_SUBSTREAM_INDEX_RANGE;
                pr.substream_slot[j] = k;
                continue;
            }
            if (k < 0) {
                pr.substream_slot[j] = k;
                continue;
            }
            // An immersive stereo substream can be referred to twice. If slot 3 already holds one,
            // the second reference goes to slot 4, while substream_index in that slot still says
            // 3.
            if (filled[k] && (result.substreams[k].channel_mode == AC4_CH_IMMERSIVE_STEREO ||
                              result.substreams[k].channel_mode == AC4_CH_IMMERSIVE_STEREO_LFE)) {
                immersive = true;
                if (++k >= 32) {
                    h.flags |= AC4_FLAG_SUBSTREAM_INDEX_RANGE;
                    pr.substream_slot[j] = k;
                    continue;
                }
            }
            pr.substream_slot[j] = k;
            filled[k] = true;
            ac4_substream_result& sr = result.substreams[k];
            ac4_substream_result& prev = p.previous.substreams[k];
            const std::int64_t n = p.frames_parsed;
            // Rates here are in thousandths of a bit per second. The first 20 frames give a plain
            // mean, later ones weigh 1/20 each. With n = 3, a previous 200000 and 1040 bytes at 25
            // frames per second (208000), the result is (3 x 200000 + 208000) / 4 = 202000.
            const std::int64_t bits = rate * static_cast<std::int64_t>(size) * 8;
            const std::int64_t previousRate = 1000 * static_cast<std::int64_t>(prev.bitrate);
            const std::int64_t average = n < 20 ? (n * previousRate + bits) / (n + 1) : (19 * previousRate + bits) / 20;
            sr.bitrate = static_cast<std::int32_t>((average + 500) / 1000);
            prev.bitrate = sr.bitrate;
            sr.channel_mode = sd->channel_mode;
            sr.sampling_frequency = sd->sampling_frequency;
            sr.bitrate_indicator = sd->b_bitrate_info ? sd->bitrate_indicator : 0;
            sr.b_iframe = sd->b_iframe;
            sr.substream_index = sd->substream_index;
            sr.data_offset = offset;
            sr.data_size = size;
            sr.role = role + 1;
            sr.ajoc = sd->b_ajoc;
            sr.ajoc_upmix_mask = sd->b_ajoc ? sd->upmix_mask : 0;
            sr.sus_ver = sd->sus_ver;
            // Depends on the order of the enumeration: every class after
            // AC4_CLASS_IMMERSIVE_CHANNELS counts as object based.
            sr.object_based = sd->coding_class > AC4_CLASS_IMMERSIVE_CHANNELS ? 1 : 0;
            sr.b_4_back_channels_present = sd->b_4_back_channels_present;
            sr.top_channels_present = sd->top_channels_present;
            if (content->b_language_indicator && !WellFormedTag(*content, sd->b_iframe != 0)) {
                h.flags |= AC4_FLAG_LANGUAGE_TAG;
            }
            // The slot keeps its descriptor fields, but the metadata inside the substream is not
            // read in this case.
            if (d.frame_rate_fraction > 1) {
                h.flags |= AC4_FLAG_FRAME_RATE_FRACTION;
                continue;
            }
            if (size == 0) {
                continue;
            }
            ac4_bit_reader r;
            ac4_reader_init(r, frame + offset, static_cast<std::size_t>(size));
            // The metadata lies behind the audio data, so the audio size is needed to skip there.
            // It has 15 bits plus an optional extension above them: 100 with an extension of 1 is
            // 100 + 32768 = 32868 bytes. 64-bit arithmetic keeps the shift and the later factor of
            // 8 from overflowing.
            std::int64_t audioSize = ac4_read_bits(r, 15);
            if (ac4_read_flag(r)) {
                std::uint32_t more = 0;
                const int used = ac4_variable_bits(r, 7, more);
                // Tested before the count, so a substream that ends too soon is reported as an
                // overrun.
                if (r.bits_left < 0) {
                    h.flags |= AC4_FLAG_OVERRUN;
                    return AC4_PARTIAL;
                }
                if (used == 0 || used > 16) {
                    h.flags |= AC4_FLAG_VARIABLE_BITS;
                    return AC4_PARTIAL;
                }
                audioSize += static_cast<std::int64_t>(more) << 15;
            }
            if (r.bits_left < 0 || ac4_skip_bits(r, 8 * audioSize) != 0) {
                h.flags |= AC4_FLAG_OVERRUN;
                return AC4_PARTIAL;
            }
            ac4_substream_md_context mc;
            mc.b_alternative = d.b_alternative;
            mc.keep_metadata = p.keep_metadata;
            mc.frame_len_base = lengthBase;
            mc.content_classifier = content->content_classifier;
            mc.first_frame = firstFrame ? 1 : 0;
            const int md = ac4_read_substream_metadata(r, mc, sr, prev);
            // Metadata result codes double as header flag bits. These three only set their flag
            // and parsing goes on; any other non-zero code ends the frame as partial.
            if (md == AC4_MD_TOO_MANY_PAYLOADS || md == AC4_MD_NON_AJOC_ALTERNATIVE || md == AC4_MD_NO_DRC_CONFIG) {
                h.flags |= static_cast<std::uint32_t>(md);
            } else if (md != 0) {
                h.flags |= static_cast<std::uint32_t>(md);
                return AC4_PARTIAL;
            }
            if (r.bits_left < 0) {
                h.flags |= AC4_FLAG_OVERRUN;
                return AC4_PARTIAL;
            }
        }
        for (std::int32_t e = 0; e < pr.n_emdf_infos; ++e) {
            const ac4_emdf_desc& ed = d.emdf[e];
            pr.emdf_info[e] = ed.info;
            if (!ed.b_emdf_payloads_substream_info) {
                // -1 marks an info that has no payload substream of its own.
                pr.emdf_info[e].substream_index = -1;
                continue;
            }
            std::uint64_t offset = 0;
            std::uint64_t size = 0;
            const int code = ac4_toc_locate_substream(toc, ed.info.substream_index, offset, size);
            if (code != 0) {
                h.flags |= TocFlag(code);
                return AC4_UNPARSABLE;
            }
            if (ed.info.substream_index < 0 || size == 0) {
                continue;
            }
            ac4_bit_reader r;
            ac4_reader_init(r, frame + offset, static_cast<std::size_t>(size));
            const int md = ac4_read_emdf_payloads(r, pr.emdf_payloads[e], nullptr);
            if (md == AC4_MD_TOO_MANY_PAYLOADS) {
                h.flags |= static_cast<std::uint32_t>(md);
            } else if (md != 0) {
                h.flags |= static_cast<std::uint32_t>(md);
                return AC4_PARTIAL;
            }
        }
        // Runs after the substream loop because b_objects is only final then. prevPr is the entry
        // at the same position in the previous frame's result, so it is matched by position and
        // not by presentation_id.
        if (d.presentation_substream_index >= 0 && presSize > 0) {
            ac4_presentation_md_context pc;
            pc.keep_metadata = p.keep_metadata;
            pc.frame_len_base = lengthBase;
            pc.pres_ch_mode = d.pres_ch_mode;
            pc.pres_ch_mode_core = d.pres_ch_mode_core;
            pc.n_substream_groups = d.n_substream_groups;
            pc.n_substreams = d.n_substreams;
            pc.b_pres_4_back_channels_present = d.b_pres_4_back_channels_present;
            pc.pres_top_channel_pairs = d.pres_top_channel_pairs;
            pc.b_pres_has_lfe = d.b_pres_has_lfe;
            pc.b_objects = objects ? 1 : 0;
            pc.first_frame = firstFrame ? 1 : 0;
            ac4_bit_reader r;
            ac4_reader_init(r, frame + presOffset, static_cast<std::size_t>(presSize));
            const int md = ac4_read_presentation_substream(r, pc, pr, prevPr);
            if (md != 0) {
                h.flags |= static_cast<std::uint32_t>(md);
                return AC4_PARTIAL;
            }
            if (r.bits_left < 0) {
                h.flags |= AC4_FLAG_OVERRUN;
                return AC4_PARTIAL;
            }
        }
    }
    return AC4_OK;
}

// Parses one complete frame for both modes. Failures before the table of contents is walked give
// AC4_UNPARSABLE, with the header filled as far as it was read. The head is read through
// toc.estimator, which lives on between calls, so even a frame that fails later has already
// changed the bit-rate estimate.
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
    // Undoes the offsets of the head, where 0 means not signalled: a wait_count of 0 becomes -1
    // and 8 becomes 7, and a br_code_stored of 0 becomes -1 and 18 becomes 2.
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

    // The interval is the distance between the last two iframes. With iframes at frames 0 and 24
    // the counter is 1 after frame 0 and 24 after frame 23, so frame 24 reports 24.
    if (head.b_iframe_global) {
        p.iframe_interval = p.iframe_counter;
        p.iframe_counter = 1;
    } else {
        ++p.iframe_counter;
    }
    h.iframe_interval = p.iframe_interval;
    h.n_presentations = head.n_presentations;
    // Only the reported number is cut to 10; the walk below still gets the full count in head.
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
    // A stored 0 means no earlier counter and accepts any non-zero value. A repeated counter is a
    // discontinuity here, although the bit-rate estimator treats it as a case of its own.
    const bool continuous = c == prev + 1 || (prev == 1020 && c == 1) || (prev == 0 && c != 0);
    if (!continuous && p.first_frame_done) {
        h.flags |= AC4_FLAG_DISCONTINUITY;
        ac4_frame_result_reset(p.previous);
        p.frames_parsed = 0;
    }
    // Must follow the reset above, which would wipe the new counter and leave the next frame
    // nothing to compare with.
    p.previous.header.sequence_counter = c;

    toc.frame_bytes = length;
    // Walk the whole TOC once; any failure there makes every presentation unreadable.
    const int walk = ac4_toc_walk(toc, head);
    // A failed walk is ignored when there are no presentations, as nothing would then be read from
    // it.
    if (walk != 0 && h.n_presentations > 0) {
        h.flags |= TocFlag(walk);
        return AC4_UNPARSABLE;
    }
    p.current = &result;
    bool immersive = false;
    const ac4_error_code code = ParsePresentations(p, toc, result, immersive);
    // Cleared before the code is looked at, so no pointer to the caller's result outlives the
    // call, even on failure.
    p.current = nullptr;
    if (code != AC4_OK) {
        return code;
    }
    std::int32_t n = 0;
    for (const ac4_substream_result& s : result.substreams) {
        // Counts slots that were given a channel mode or are A-JOC coded. When a substream was
        // moved behind an immersive stereo one, plain stereo slots are left out of the count.
        if ((s.channel_mode != 0 || s.ajoc) && !(immersive && s.channel_mode == AC4_CH_STEREO)) {
            ++n;
        }
    }
    h.n_substreams = n;
    // Reached only on success. A failed frame therefore does not add weight to the average bit
    // rate or end the first-frame state.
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
    // The extra 8 bytes cover the shift of up to 7 that AlignUp may make at the start. The terms
    // must match the blocks that ac4_toc_parser_open lays out.
    return 8 + Aligned(sizeof(ac4_toc_parser)) + Aligned(kAc4SyncContextBytes) + Aligned(sizeof(ac4_toc_state)) +
           kAc4InputAreaBytes;
}

// Builds the parser, sync context, table-of-contents state and input area one after another in the
// caller's memory, which must stay valid as long as the parser is used. The returned pointer can
// lie a few bytes past the start of that memory. On an error *parser is left as it was.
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

// Copies as much as fits and returns that number, which can be less than length or 0 when the area
// is full. The caller has to offer the rest again after ac4_toc_parse_frame has made room.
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

// Parses the next frame into a result that is cleared first. Mode 2 takes data as exactly one
// frame; mode 3 ignores data and length and works on the bytes appended before, one frame per
// call, so it is called again until it returns AC4_NEED_MORE_DATA.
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
        // Bytes the sync layer has finished with are dropped even without a frame, or the area
        // could fill up and accept no more input.
        DropInput(*parser, consumed);
        return AC4_NEED_MORE_DATA;
    }
    // A checksum error is only reported; the frame is still parsed.
    result->header.crc_error = frame.frame_error;
    result->header.sync_word = frame.sync_kind == 3 ? AC4_SYNC_WORD_CRC : AC4_SYNC_WORD_NO_CRC;
    // The frame is parsed where it lies; the area is compacted only afterwards.
    const ac4_error_code code = ParseRawFrame(*parser, frame.data, static_cast<std::size_t>(frame.size), *result);
    // Done whatever the result, so a frame that could not be parsed is not met again on the next
    // call.
    DropInput(*parser, consumed);
    return code;
}
