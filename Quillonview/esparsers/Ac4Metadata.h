#pragma once
// The metadata of an AC-4 frame that lies outside its TOC: at the start of every audio substream,
// after the audio data (basic and extended metadata, DRC, dialogue enhancement, EMDF payloads), and
// in the presentation substream of each presentation of the second TOC syntax (name, loudness,
// DRC, mixing of associated audio, custom downmix, loudness corrections).
//
// Audio data, DRC gains and dialogue-enhancement parameters are passed over, not decoded: DRC gain
// sets are skipped by their own sizes and the rest of the tools metadata by its size. Values that
// a frame leaves out (non-I-frames) come from the same slot of the previous result when the parser
// keeps metadata, and every value read is kept there for later frames.

#include "Quillonview/esparsers/Ac4Result.h"
#include "Quillonview/esparsers/Ac4Sync.h"

#include <cstdint>

// Codes of the metadata readers; they are also the frame flags they set.
enum : int {
    AC4_MD_TOO_MANY_PAYLOADS = 0x20,
    AC4_MD_NON_AJOC_ALTERNATIVE = 0x40,
    AC4_MD_NO_DRC_CONFIG = 0x100,
    AC4_MD_NO_DE_CONFIG = 0x200,    // absorbed inside the substream reader
    AC4_MD_OVERRUN = 0x2000,
    AC4_MD_VARIABLE_BITS = 0x3000,
};

struct ac4_substream_md_context {
    std::int32_t b_alternative = 0;
    std::int32_t keep_metadata = 1;
    std::int32_t frame_len_base = 0;
    std::int32_t content_classifier = -1;
    std::int32_t first_frame = 0;
};

// Reads metadata() of the substream in `slot` (its channel mode, sus_ver, b_iframe, role and A-JOC
// flag already set) from a reader that stands after the audio data. `previous` is the same slot of
// the previous frame's result. 0 or a code above.
int ac4_read_substream_metadata(ac4_bit_reader& reader, const ac4_substream_md_context& context,
                                ac4_substream_result& slot, ac4_substream_result& previous);

// emdf_payloads_substream(): the EMDF payloads into the list; payload 18 into payload18 when it is
// given. 0, 0x20, 0x2000 or 0x3000.
int ac4_read_emdf_payloads(ac4_bit_reader& reader, ac4_emdf_payload_list& list, std::int32_t* payload18);

// What the presentation substream reader needs from the TOC walk.
struct ac4_presentation_md_context {
    std::int32_t keep_metadata = 1;
    std::int32_t frame_len_base = 0;
    std::int32_t pres_ch_mode = 0;
    std::int32_t pres_ch_mode_core = 0;
    std::int32_t n_substream_groups = 0;
    std::int32_t n_substreams = 0;
    std::int32_t b_pres_4_back_channels_present = 0;
    std::int32_t pres_top_channel_pairs = 0;
    std::int32_t b_pres_has_lfe = 0;
    std::int32_t b_objects = 0;
    std::int32_t first_frame = 0;
};

// Reads ac4_presentation_substream() (the reader covers exactly that substream) into the
// presentation's metadata members; `previous` is the same presentation of the previous frame.
// 0 or a code (0x2000, 0x3000).
int ac4_read_presentation_substream(ac4_bit_reader& reader, const ac4_presentation_md_context& context,
                                    ac4_presentation_result& presentation, ac4_presentation_result& previous);
