#pragma once
// The walk through one AC-4 table of contents after its head: the presentations (ac4_presentation_info
// of the first syntax, ac4_presentation_v1_info of the second), the substream groups and substream
// infos, the EMDF infos of each presentation and the substream index table that says where each
// substream lies in the frame.
//
// The walk reads the whole TOC once per frame and keeps what the frame parse asks for afterwards in
// the TOC state: the first 10 presentations, the first 128 substream groups, their substreams, and
// the offsets of the index table. Every question after the walk is answered from those tables, so
// no part of the TOC is read twice. A walk that fails leaves the code of the failure; the frame
// parse then gives the frame up, as any question about a presentation would have failed.
//
// A TOC of the second syntax rarely changes from one frame to the next, apart from its head and the
// protection fields of its EMDF infos. After a walk the state keeps a copy of the TOC bytes up to
// the substream index table and where those protection fields lay; when the next frame's TOC is
// the same bit for bit outside them (and its head gives the same version, rates and number of
// presentations, ending at the same bit), what the walk found is kept and only the index table and
// the presentation names are read again.

#include "Quillonview/esparsers/Ac4Result.h"
#include "Quillonview/esparsers/Ac4Sync.h"
#include "Quillonview/esparsers/Ac4TocHead.h"

#include <cstddef>
#include <cstdint>

// Result codes of the walk and its questions.
enum : int {
    AC4_TOC_OK = 0,
    AC4_TOC_STRUCTURE = 1,     // a count or field out of range, too few bits, a missing item
    AC4_TOC_BITSTREAM = 2,     // variable_bits overflow or a value above its limit
    AC4_TOC_UNSUPPORTED = 3,
    AC4_TOC_NO_SUCH_ITEM = 4,  // an index beyond the TOC's lists
};

// Roles of substreams within a presentation.
enum : std::int32_t {
    AC4_ROLE_NONE = -1,
    AC4_ROLE_MAIN = 0,
    AC4_ROLE_DIALOGUE = 1,
    AC4_ROLE_ASSOCIATED = 2,
    AC4_ROLE_DE = 3,
};

// Coding classes of a substream answer.
enum : std::int32_t {
    AC4_CLASS_CHANNELS = 1,            // first syntax, or channel coded up to 7.1: 3/2/2.1
    AC4_CLASS_IMMERSIVE_CHANNELS = 2,  // channel coded immersive stereo, 7.0.4 and wider
    AC4_CLASS_OBJECTS = 3,
    AC4_CLASS_AJOC_STATIC = 4,
    AC4_CLASS_AJOC_DYNAMIC = 5,
};

// One substream's information.
struct ac4_substream_desc {
    std::int32_t b_lfe = 0;
    std::int32_t coding_kind = 1;      // 1 channels, 2 dynamic objects, 3 bed objects, 4 ISF, 5/6 A-JOC
    std::int32_t coding_class = AC4_CLASS_CHANNELS;
    std::int32_t n_objects = 0;
    std::int32_t channel_mask = 0;
    std::int32_t assigned_mask = 0;
    std::int32_t speaker_mask = 0;
    std::int32_t isf_config = -1;
    std::int32_t b_ajoc = 0;
    std::int32_t b_static_dmx = 0;
    std::int32_t n_fullband_upmix_signals = 0;
    std::int32_t upmix_mask = 0;
    std::int32_t b_oamd_common_data_present = 0;
    std::int64_t oamd_common_data_position = 0;
    std::int32_t b_4_back_channels_present = 0;
    std::int32_t top_channels_present = 0;
    std::int32_t group_index = -1;
    std::int32_t channel_mode = 0;
    std::int32_t sampling_frequency = 0;
    std::int32_t b_bitrate_info = 0;
    std::int32_t bitrate_indicator = 0;
    std::int32_t sus_ver = 1;
    std::int32_t b_iframe = 0;
    std::int32_t substream_index = -1;
    std::int32_t hsf_substream_index = -1;
    std::int64_t index_position = 0;
};

struct ac4_group_desc {
    std::int32_t read = 0;
    std::int32_t b_substreams_present = 0;
    std::int32_t b_hsf_ext = 0;
    std::int32_t n_lf_substreams = 0;
    std::int32_t b_channel_coded = 0;
    std::int32_t mask = 0;                     // merged speaker masks
    std::int32_t b_4_back_channels_present = 0;
    std::int32_t pres_top_channel_pairs = 0;
    std::int32_t has_objects = 0;
    std::int32_t oamd_substream_index = -1;
    std::int32_t b_oamd_ndot = 0;
    std::int64_t oamd_position = 0;
    ac4_content_type content;
    std::int32_t role = AC4_ROLE_MAIN;
    std::int32_t first_desc = 0;               // its substreams in the TOC state's pool
    std::int32_t n_desc = 0;                   // of which this many are kept there
};

struct ac4_emdf_desc {
    ac4_emdf_info_result info;
    std::int32_t b_emdf_payloads_substream_info = 0;
    std::int64_t protection_position_primary = 0;
    std::int64_t protection_position_secondary = 0;
};

// What the walk keeps of one presentation.
struct ac4_pres_desc {
    std::int32_t decodable = 0;
    std::int32_t b_enable_presentation = 1;
    std::int32_t b_alternative = 0;
    std::int32_t presentation_kind = 0;
    std::int32_t presentation_type = AC4_PRESENTATION_UNDEFINED;
    std::int32_t presentation_version = -1;
    std::int32_t mdcompat = -1;
    std::int32_t presentation_id = -1;
    std::int32_t n_substreams = 0;
    std::int32_t n_emdf_infos = 0;
    char presentation_name[33] = {};
    std::int32_t presentation_name_length = 0;
    std::int32_t b_presentation_substream = 0;
    std::int32_t presentation_substream_index = -1;
    std::int32_t b_pres_ndot = 0;
    // Second syntax: the group references (at most 3 kept) with their roles.
    std::int32_t n_refs = 0;
    std::int32_t ref_group[3] = {};
    std::int32_t ref_role[3] = {AC4_ROLE_NONE, AC4_ROLE_NONE, AC4_ROLE_NONE};
    std::int32_t n_sgi = 0;
    std::int32_t n_substream_groups = 0;
    std::int32_t frame_rate_factor = 1;
    std::int32_t frame_rate_fraction = 1;
    std::int32_t b_multi_pid = 0;
    std::int32_t b_pre_virtualized = 0;
    std::int32_t oamd_substream_index[3] = {-1, -1, -1};   // per role main, dialogue, associated
    std::int32_t b_oamd_ndot[3] = {};
    std::int32_t pres_ch_mode = 0;
    std::int32_t pres_ch_mode_core = 0;
    std::int32_t b_pres_4_back_channels_present = 0;
    std::int32_t b_pres_has_lfe = 0;
    std::int32_t pres_top_channel_pairs = 0;
    std::int32_t has_objects = 0;
    // First syntax: the substreams listed by the presentation itself.
    std::int32_t n_own = 0;
    ac4_substream_desc own[3];
    ac4_content_type own_content[3];
    std::int32_t own_role[3] = {};
    // EMDF infos: the presentation's own first (unless EMDF only), then the additional ones.
    ac4_emdf_desc emdf[16];
};

struct ac4_bit_range {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

inline constexpr int kAc4MaxGroups = 128;
inline constexpr int kAc4MaxProtectionRanges = 511;
inline constexpr std::size_t kAc4TocCopyBytes = 131072;
inline constexpr int kAc4SubstreamPool = 512;
inline constexpr int kAc4MaxTableSubstreams = 1024;

struct ac4_toc_state {
    ac4_bit_reader reader;                   // over the current raw frame
    std::uint32_t payload_base = 0;
    ac4_bitrate_estimator estimator;
    std::uint64_t frame_bytes = 0;
    std::int32_t bitstream_version = 0;
    std::int32_t fs_index = 0;
    std::int32_t frame_rate_index = 0;
    std::int32_t n_presentations = 0;        // in the TOC, not only the reported ones
    std::int32_t walk_code = 0;
    ac4_pres_desc pres[10];
    std::int32_t total_groups = 0;
    std::int32_t group_frame_rate_factor[kAc4MaxGroups] = {};
    std::int32_t group_alternative[kAc4MaxGroups] = {};
    std::int32_t group_pres_version[kAc4MaxGroups] = {};
    std::int32_t group_single[kAc4MaxGroups] = {};
    ac4_group_desc groups[kAc4MaxGroups];
    ac4_substream_desc pool[kAc4SubstreamPool];
    std::int32_t pool_used = 0;
    std::int64_t index_table_position = 0;
    std::int32_t table_code = 0;             // result of reading the index table
    std::int32_t table_substreams = 0;
    std::int32_t b_size_present = 1;
    std::uint64_t table_end = 0;             // byte after the aligned table
    std::uint32_t table_offsets[kAc4MaxTableSubstreams + 1] = {};
    // EMDF protection fields met by the last walk (second syntax), in reading order; counted beyond
    // the table's room.
    ac4_bit_range protection_ranges[kAc4MaxProtectionRanges];
    std::int32_t n_protection_ranges = 0;
    // The last walked TOC, from the frame's first byte up to index_table_position.
    std::int32_t toc_copy_valid = 0;
    std::int64_t toc_copy_head_end = 0;     // bit where its presentations began
    std::uint8_t toc_copy[kAc4TocCopyBytes] = {};
    std::uint64_t walks = 0;                // full walks made
};

// Walks the TOC from the reader's position (right after the head) to the end of the substream
// index table and fills the TOC state. 0 or a result code.
int ac4_toc_walk(ac4_toc_state& state, const ac4_toc_head& head);

// What an object-coded substream without A-JOC and those before it in its group carry: their
// dynamic objects, their ISF objects, the ISF configuration + 1 (0 for none) and the bed masks
// of their bed substreams, in order (at most 8 kept).
struct ac4_object_summary {
    std::int32_t n_dynamic_objects = 0;
    std::int32_t n_isf_objects = 0;
    std::int32_t isf_config_plus1 = 0;
    std::int32_t n_bed_masks = 0;
    std::int32_t bed_masks[8] = {};
};

// Substream j of presentation i (of the first 10): its information, its group (null in the first
// syntax), its role and its content type; with `objects`, also its object summary (all zero for
// other substreams). 0, 1 when the substream is not kept or when its group holds more than 8 bed
// masks up to it, 4 when i or j lies beyond the presentation.
int ac4_toc_get_substream(const ac4_toc_state& state, int i, int j, const ac4_substream_desc** substream,
                          const ac4_group_desc** group, std::int32_t* role, const ac4_content_type** content,
                          ac4_object_summary* objects = nullptr);

// Offset (from the start of the raw frame) and size in bytes of the substream with index k; both 0
// for k < 0. 0 or a result code (2 when the substream would end after the frame).
int ac4_toc_locate_substream(const ac4_toc_state& state, std::int32_t k, std::uint64_t& offset,
                             std::uint64_t& size);

// The channel mode of a presentation-wide speaker mask (0 for a mask that names no mode).
std::int32_t ac4_channel_mode_of_mask(std::int32_t mask);
