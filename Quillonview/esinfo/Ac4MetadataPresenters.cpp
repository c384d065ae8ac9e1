/*
 * Turns AC-4 stream records into labelled rows and group headings for display. Each constructor
 * hands its record to the base and calls CreateItems, which ties record fields to labels and,
 * where a raw value is not enough, to a small formatting function that can read sibling fields
 * through its owning group. A presentation nests groups for mixing, downmix, loudness and dynamic
 * range, built on sub-records of that same presentation. Headings for presentations and substreams
 * also consult the table of contents, which links the two lists by index. Records are referred to
 * by pointer, so they must outlive the presenters and stay in place.
 */
#include "Quillonview/esinfo/Ac4MetadataPresenters.h"

#include "Quillonview/foundation/NumberFormat.h"

#include <memory>

namespace {

using Loud = AudioEsInfo::Ac4LoudnessInfo;
using Mix = AudioEsInfo::Ac4AssocMixInfo;
using Dmx = AudioEsInfo::Ac4StereoDmxInfo;
using Pres = AudioEsInfo::Ac4PresInfo;
using Substr = AudioEsInfo::Ac4SubstrInfo;

// The value is formatted only when its presence flag is set, so a leftover number in an absent
// field does not reach the screen. The unit carries its own leading space.
std::u16string Presence(bool present, double value, const char16_t* unit)
{
    return present ? FormatOneDecimal(value) + unit : u"Not present";
}

// Gives a formatting function the whole record behind its field. The cast is unchecked: Group must
// be the presenter class that registered the item, which is why the CreateItems methods pass their
// own class as Self.
template <class Group>
const auto& RecordOf(const IMetadataGroupPresenter* owner)
{
    return *static_cast<const Group*>(owner)->GetRecord();
}

// The first presentation that lists the slot, and the slot's position in its list.
const Pres* FindPresentation(const Ac4Toc& toc, std::int32_t slot, std::size_t& position)
{
    // A slot listed by several presentations resolves to the first. With index lists {0, 1} and
    // {0, 2}, slot 2 gives the second presentation and position 1. The position is written only on
    // a match, so callers test the pointer before relying on it. The pointer leads into the table
    // and is valid as long as the table is unchanged.
    for (const Pres& p : toc.presentations) {
        for (std::size_t k = 0; k < p.substream_indexes.size(); ++k) {
            if (p.substream_indexes[k] == slot) {
                position = k;
                return &p;
            }
        }
    }
    return nullptr;
}

// Running state of one pass over a presentation's substreams: whether the bed has been met, and
// how many height pairs followed it.
struct ImmersiveScan {
    bool bed = false;
    int heights = 0;
};

// A 5.0-coded object bed and the stereo-coded object height pairs after it.
void Note(ImmersiveScan& scan, const Substr& s, const AudioEsInfo::Ac4BsContentType& c)
{
    // The order of calls matters, since a stereo pair counts only once the bed has been seen. The
    // sequence stereo, 5.0, stereo, all object-based main content, ends with the bed set and one
    // height pair, because the first stereo came too early.
    const bool mainContent = c.content_classifier == 0 || c.content_classifier == 1;
    if (s.channel_mode == AC4_CH_5_0 && s.object_based && mainContent) {
        scan.bed = true;
    } else if (s.channel_mode == AC4_CH_STEREO && s.object_based && mainContent && scan.bed) {
        ++scan.heights;
    }
}

// The scan of a substream's presenter: the presentation's content types paired with the table's
// substreams in table order.
ImmersiveScan ScanForSubstream(const Ac4Toc& toc, const Pres& p)
{
    ImmersiveScan scan;
    for (std::size_t k = 0; k < p.substream_indexes.size(); ++k) {
        if (k < p.content_types.size() && k < toc.substreams.size()) {
            Note(scan, toc.substreams[k], p.content_types[k]);
        }
    }
    return scan;
}

// One height pair gives 5.1.2, any other count 5.1.4. The trailing space lets callers append the
// next word directly. Meant for scans that found a bed, which callers check first.
const char16_t* ImmersivePrefix(const ImmersiveScan& scan)
{
    return scan.heights == 1 ? u"5.1.2 " : u"5.1.4 ";
}

// A named compression curve. The ten numbers are compared by position, so they must keep the order
// of the array built in MetadataPresenterAc4DrcModeCfg::GetGroupValue.
struct Curve {
    const char16_t* name;
    int values[10];
};

// The rows all differ, so at most one can match and their order has no effect on the result.
constexpr Curve kCurves[] = {
    {u"Film standard", {0, 5, 6, -12, 0, 0, -24, 35, -5, 15}},
    {u"Music standard", {0, 5, 12, -24, 0, 0, -24, 35, -5, 15}},
    {u"Speech", {0, 5, 15, -19, 0, 0, -24, 35, -5, 15}},
    {u"None", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {u"Film light", {-10, 10, 6, -22, 0, -10, -24, 40, -5, 20}},
    {u"Music light", {-10, 10, 12, -34, 0, -10, -15, 40, 0, 10}},
};

}  // namespace

// ---- Loudness ----

MetadataPresenterAc4LoudnessInfo::MetadataPresenterAc4LoudnessInfo(const Pres* context, const Loud* record)
    : MetadataGroupPresenterAc4<Loud>(u"Loudness", record), m_context(context)
{
    // Runs in the constructor body, when the base already holds the record and m_context is set.
    CreateItems();
}

void MetadataPresenterAc4LoudnessInfo::CreateItems()
{
    using Self = MetadataPresenterAc4LoudnessInfo;
    // -1 marks a version that is not defined and must not be shown as a number.
    AddItem<MetadataItemPresenterAc4<int>>(&Loud::loudness_version, u"Loudness version",
                                           [](const int* v, const IMetadataGroupPresenter*) {
                                               return *v == -1 ? std::u16string(u"Undefined version") : FormatInt(*v);
                                           });
    AddItem<MetadataItemPresenterAc4<ac4_loud_prac>>(&Loud::loud_prac_type, u"Regulation type");
    AddItem<MetadataItemPresenterAc4<bool>>(&Loud::b_loudcorr_dialgate, u"Dialogue corrected");
    AddItem<MetadataItemPresenterAc4<bool>>(&Loud::b_loudcorr_type, u"Realtime loudness corrected",
                                            [](const bool* v, const IMetadataGroupPresenter*) { return YesNoText(*v); });
    // This and the following measurements each have a separate b_ flag in the record; the
    // formatting function pairs the value with its own flag, so a new row needs the matching one.
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::loudrelgat, u"Integrated loudness (level gated)",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_loudrelgat, *v, u" LUFS");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::loudspchgat, u"Integrated loudness (speech gated)",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_loudspchgat, *v, u" LUFS");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::loudstrm3s, u"Short-term 3 second ungated loudness",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_loudstrm3s, *v, u" LUFS");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::truepk, u"True peak",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_truepk, *v, u" dBTP");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::max_truepk, u"Maximum true peak",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_max_truepk, *v, u" dBTP");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::max_loudmntry, u"Maximum momentary loudness",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_max_loudmntry, *v, u" LUFS");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Loud::lra, u"Loudness range",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  const Loud& r = RecordOf<Self>(g);
                                                  if (!r.b_lra) {
                                                      return std::u16string(u"Not present");
                                                  }
                                                  // The practice type in brackets is obtained from the
                                                  // group through the address of the field instead of
                                                  // being worded here. The lookup happens when the
                                                  // text is asked for, so it does not matter that the
                                                  // item for that field is registered after this one.
                                                  return FormatOneDecimal(*v) + u" LU (" + g->GetValue(&r.lra_prac_type) + u")";
                                              });
    AddItem<MetadataItemPresenterAc4<ac4_lra_prac>>(&Loud::lra_prac_type, u"Practice type");
}

// Picks one integrated loudness for the heading: the preferred gating if its value is present,
// else the other one, else a fixed text.
std::u16string MetadataPresenterAc4LoudnessInfo::GetGroupValue() const
{
    const Loud& r = *m_record;
    // Speech gating is preferred when the practice type is 0 or the correction was dialogue-gated;
    // otherwise level gating is.
    const bool speechFirst = r.loud_prac_type == 0 || r.b_loudcorr_dialgate;
    const double* value = nullptr;
    const char16_t* gating = nullptr;
    // Both branches read the flag, value and wording for the same gating, and these three must
    // stay in step. With practice type 3, no dialogue gating and only a speech-gated value of -24,
    // the first test fails on b_loudrelgat, and the second branch shows -24 LUFS marked as
    // speech-gated.
    if (speechFirst ? r.b_loudspchgat : r.b_loudrelgat) {
        value = speechFirst ? &r.loudspchgat : &r.loudrelgat;
        gating = speechFirst ? u"speech-gated" : u"level-gated";
    } else if (speechFirst ? r.b_loudrelgat : r.b_loudspchgat) {
        value = speechFirst ? &r.loudrelgat : &r.loudspchgat;
        gating = speechFirst ? u"level-gated" : u"speech-gated";
    }
    // Still null when neither measurement is present.
    if (value == nullptr) {
        return u"Not indicated";
    }
    // Presence is passed true because the branches above have already tested the flag.
    return Presence(true, *value, u" LUFS") + u" (" + gating + u")";
}

// ---- DRC ----

MetadataPresenterAc4DrcInfo::MetadataPresenterAc4DrcInfo(const Pres* context, const AudioEsInfo::Ac4DrcInfo* record)
    : MetadataGroupPresenterAc4<AudioEsInfo::Ac4DrcInfo>(u"Dynamic range control", record), m_context(context)
{
    CreateItems();
}

void MetadataPresenterAc4DrcInfo::CreateItems()
{
    AddItem<MetadataItemPresenterAc4<ac4_drc_profile>>(
        &AudioEsInfo::Ac4DrcInfo::drc_eac3_profile, u"E-AC-3 DRC profile",
        [](const ac4_drc_profile* v, const IMetadataGroupPresenter*) { return Ac4DrcProfileText(*v); });
}

// The context is the DRC record that holds the default profile; it may be null. The label is
// empty, so what identifies the group is its value and its ID row.
MetadataPresenterAc4DrcModeCfg::MetadataPresenterAc4DrcModeCfg(const AudioEsInfo::Ac4DrcInfo* context,
                                                               const AudioEsInfo::Ac4DrcModeCfg* record)
    : MetadataGroupPresenterAc4<AudioEsInfo::Ac4DrcModeCfg>(u"", record), m_context(context)
{
    CreateItems();
}

void MetadataPresenterAc4DrcModeCfg::CreateItems()
{
    AddItem<MetadataItemPresenterAc4<ac4_drc_decoder_mode>>(&AudioEsInfo::Ac4DrcModeCfg::drc_decoder_mode_id, u"ID");
}

// Names the curve of one decoder mode. The tests go from general to specific: a default profile
// makes the curve fields irrelevant, and so does a mode without a curve, so the fields are
// compared only after both are ruled out.
std::u16string MetadataPresenterAc4DrcModeCfg::GetGroupValue() const
{
    const AudioEsInfo::Ac4DrcModeCfg& m = *m_record;
    if (m.drc_default_profile_flag != 0) {
        // Without a context there is no profile to look up, and the text for no profile is used.
        return Ac4DrcProfileText(m_context != nullptr ? m_context->drc_eac3_profile : AC4_DRC_PROFILE_NONE);
    }
    if (m.drc_compression_curve_flag == 0) {
        return u"Gains";
    }
    // Same order as Curve::values: null band, then boost, then cut. Moving an entry here without
    // moving it in the table would make standard curves show up as user defined.
    const int values[10] = {m.drc_lev_nullband_low, m.drc_lev_nullband_high, m.drc_gain_max_boost,
                            m.drc_lev_max_boost,    m.drc_gain_section_boost, m.drc_lev_section_boost,
                            m.drc_gain_max_cut,     m.drc_lev_max_cut,       m.drc_gain_section_cut,
                            m.drc_lev_section_cut};
    for (const Curve& c : kCurves) {
        bool same = true;
        // Stops at the first difference. The numbers 0, 5, 6, -12, 0, 0, -24, 35, -5, 15 match the
        // first row in all ten places and give "Film standard"; with 7 in place of 6 that row
        // fails at the third number, no other row fits, and the result is "User Defined". Ten
        // zeros match "None".
        for (int k = 0; k < 10 && same; ++k) {
            same = c.values[k] == values[k];
        }
        if (same) {
            return c.name;
        }
    }
    return u"User Defined";
}

// ---- Mixing and downmix ----

MetadataPresenterAc4AssocMixInfo::MetadataPresenterAc4AssocMixInfo(const Pres* context, const Mix* record)
    : MetadataGroupPresenterAc4<Mix>(u"Mixing metadata", record), m_context(context)
{
    CreateItems();
}

// The three ducking levels are independent: each has its own flag, so one can show a value while
// the others read "Not present".
void MetadataPresenterAc4AssocMixInfo::CreateItems()
{
    using Self = MetadataPresenterAc4AssocMixInfo;
    AddItem<MetadataItemPresenterAc4<double>>(&Mix::scale_main, u"Main audio ducking level",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_scale_main, *v, u" dB");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Mix::scale_main_centre, u"Main audio ducking level, center",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_scale_main_centre, *v, u" dB");
                                              });
    AddItem<MetadataItemPresenterAc4<double>>(&Mix::scale_main_front, u"Main audio ducking level, front",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  return Presence(RecordOf<Self>(g).b_scale_main_front, *v, u" dB");
                                              });
}

MetadataPresenterAc4StereoDmxInfo::MetadataPresenterAc4StereoDmxInfo(const Pres* context, const Dmx* record)
    : MetadataGroupPresenterAc4<Dmx>(u"Downmix", record), m_context(context)
{
    CreateItems();
}

void MetadataPresenterAc4StereoDmxInfo::CreateItems()
{
    using Self = MetadataPresenterAc4StereoDmxInfo;
    AddItem<MetadataItemPresenterAc4<ac4_stereo_dmxgain>>(&Dmx::loro_centre_mixgain, u"Lo/Ro Center Mix Gain");
    AddItem<MetadataItemPresenterAc4<ac4_stereo_dmxgain>>(&Dmx::loro_surround_mixgain, u"Lo/Ro Surround Mix Gain");
    AddItem<MetadataItemPresenterAc4<ac4_stereo_dmxgain>>(&Dmx::ltrt_centre_mixgain, u"Lt/Rt Center Mix Gain");
    AddItem<MetadataItemPresenterAc4<ac4_stereo_dmxgain>>(&Dmx::ltrt_surround_mixgain, u"Lt/Rt Surround Mix Gain");
    AddItem<MetadataItemPresenterAc4<bool>>(&Dmx::b_lfe_mixinfo, u"LFE Mix Info");
    // The flag that tells whether the gain is there is also a row of its own, just above. The
    // value is signed by hand for the positive case: 3 gets a plus, while 0 gets no sign.
    AddItem<MetadataItemPresenterAc4<double>>(&Dmx::lfe_mixgain, u"LFE Mix Gain",
                                              [](const double* v, const IMetadataGroupPresenter* g) {
                                                  if (!RecordOf<Self>(g).b_lfe_mixinfo) {
                                                      return std::u16string(u"Not present");
                                                  }
                                                  return (*v > 0 ? u"+" : u"") + FormatOneDecimal(*v) + u" dB";
                                              });
    AddItem<MetadataItemPresenterAc4<ac4_preferred_downmix_method>>(&Dmx::preferred_dmx_method, u"Preferred Downmix");
}

// ---- Table of contents ----

MetadataPresenterAc4Toc::MetadataPresenterAc4Toc(const Ac4Toc* record) : MetadataGroupPresenterAc4<Ac4Toc>(u"", record)
{
    CreateItems();
}

void MetadataPresenterAc4Toc::CreateItems()
{
    using Self = MetadataPresenterAc4Toc;
    AddItem<MetadataItemPresenterAc4<int>>(&Ac4Toc::bitstream_version, u"Bitstream version");
    AddItem<MetadataItemPresenterAc4<ac4_fs_index>>(&Ac4Toc::fs_index, u"Sample rate");
    AddItem<MetadataItemPresenterAc4<ac4_frame_rate_index>>(&Ac4Toc::frame_rate_index, u"Frame rate");
    AddItem<MetadataItemPresenterAc4<ac4_bitrate_estimation_status>>(
        &Ac4Toc::bitrate_estimation_status, u"Bitrate",
        [](const ac4_bitrate_estimation_status* v, const IMetadataGroupPresenter* g) {
            // Compared as unsigned, so a negative status lands above 1 too and reads as
            // unavailable; 0 and 1 go on to show a rate.
            if (static_cast<std::uint32_t>(*v) > 1) {
                return std::u16string(u"Unavailable");
            }
            const Ac4Toc& t = RecordOf<Self>(g);
            // Shows the middle of the estimated range: 128000 and 192000 add up to 320000, and
            // half of that is 160000. The addition is done unsigned because overflow of signed
            // integers is undefined.
            const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.bitrate_min) +
                                                       static_cast<std::uint32_t>(t.bitrate_max));
            return FormatBitrateRounded(static_cast<double>(sum) * 0.5);
        });
    AddItem<MetadataItemPresenterAc4<bool>>(&Ac4Toc::b_iframe_global, u"I-Frame");
    AddItem<MetadataItemPresenterAc4<int>>(&Ac4Toc::iframe_interval, u"I-Frame interval",
                                           [](const int* v, const IMetadataGroupPresenter*) {
                                               return FormatInt(*v) + u" frames";
                                           });
    AddItem<MetadataItemPresenterAc4<int>>(&Ac4Toc::n_substreams, u"Number of audio substreams");
    // The row shows how many entries the vector holds; the presentations themselves have their own
    // presenter class.
    AddItem<MetadataItemPresenterVecAc4<Pres>>(&Ac4Toc::presentations, u"Number of presentations",
                                               [](const std::vector<Pres>* v, const IMetadataGroupPresenter*) {
                                                   return FormatInt(static_cast<int>(v->size()));
                                               });
    AddItem<MetadataItemPresenterAc4<ac4_error_code>>(&Ac4Toc::error_code, u"AC-4 frame errors");
    AddItem<MetadataItemPresenterAc4<ac4_sync_word>>(&Ac4Toc::sync_word, u"AC-4 sync word");
    AddItem<MetadataItemPresenterAc4<bool>>(&Ac4Toc::crc_error, u"CRC errors",
                                            [](const bool* v, const IMetadataGroupPresenter*) { return YesNoText(*v); });
}

// ---- Presentation ----

MetadataPresenterAc4PresInfo::MetadataPresenterAc4PresInfo(const Ac4Toc* context, const Pres* record)
    : MetadataGroupPresenterAc4<Pres>(u"Presentation", record), m_context(context)
{
    CreateItems();
}

// The nested groups need a record that is not null, since addresses inside it are taken during
// construction.
void MetadataPresenterAc4PresInfo::CreateItems()
{
    AddItem<MetadataItemPresenterAc4<ac4_presentation_type>>(&Pres::presentation_type, u"Type");
    AddItem<MetadataItemPresenterAc4<std::vector<int>>>(&Pres::substream_indexes, u"Audio substreams");
    AddItem<MetadataItemPresenterVecAc4<AudioEsInfo::Ac4BsContentType>>(
        &Pres::content_types, u"Language",
        [](const std::vector<AudioEsInfo::Ac4BsContentType>* v, const IMetadataGroupPresenter*) {
            // Shows the first content type that yields a language and skips those without one. The
            // heading in GetGroupValue differs: there a later language replaces an earlier one.
            for (const AudioEsInfo::Ac4BsContentType& c : *v) {
                std::u16string text = Ac4LanguageText(c);
                // The comparison is with display text, so it depends on Ac4LanguageText returning
                // exactly this wording when there is no language. A change to the wording there
                // has to be made here as well.
                if (text != u"Not present") {
                    return text;
                }
            }
            return std::u16string(u"Not present");
        });
    AddItem<MetadataItemPresenterAc4<double>>(&Pres::dialnorm, u"Dialogue normalization",
                                              [](const double* v, const IMetadataGroupPresenter*) {
                                                  return FormatOneDecimal(*v) + u" dBFS";
                                              });
    AddItem<MetadataItemPresenterVecAc4<AudioEsInfo::Ac4EmdfInfo>>(
        &Pres::emdf_infos, u"Metadata authentication ID",
        [](const std::vector<AudioEsInfo::Ac4EmdfInfo>* v, const IMetadataGroupPresenter*) {
            if (v->empty()) {
                return std::u16string(u"Not present");
            }
            // Only the first entry is looked at, and the check above guarantees there is one. Key
            // ids other than 0 and 1 read as unknown.
            const int key = v->front().key_id;
            return std::u16string(key == 0 ? u"Dolby" : key == 1 ? u"Third party" : u"Unknown");
        });
    AddItem<MetadataItemPresenterAc4<bool>>(&Pres::b_multi_pid, u"Multi-PID",
                                            [](const bool* v, const IMetadataGroupPresenter*) { return YesNoText(*v); });
    // The sub-records are members of the presentation, so their addresses are tied to it: moving
    // the presentation, for instance when its vector grows, would leave these groups pointing at
    // old memory.
    AddGroup(&Pres::assoc_mix_info, std::make_unique<MetadataPresenterAc4AssocMixInfo>(m_record, &m_record->assoc_mix_info));
    AddGroup(&Pres::stereo_dmx_info,
             std::make_unique<MetadataPresenterAc4StereoDmxInfo>(m_record, &m_record->stereo_dmx_info));
    AddGroup(&Pres::loudness_info, std::make_unique<MetadataPresenterAc4LoudnessInfo>(m_record, &m_record->loudness_info));
    AddGroup(&Pres::drc_info, std::make_unique<MetadataPresenterAc4DrcInfo>(m_record, &m_record->drc_info));
}

std::u16string MetadataPresenterAc4PresInfo::GetGroupLabel() const
{
    const Pres& p = *m_record;
    // A negative id means that none is given, and the index stands in: id -1 with index 2 is
    // labelled with 2, while id 0 is a real id and is used.
    return m_label + u" " + FormatInt(p.presentation_id >= 0 ? p.presentation_id : p.presentation_index);
}

// Builds the heading from the channel layout, the configuration text and, if known, the language
// in brackets.
std::u16string MetadataPresenterAc4PresInfo::GetGroupValue() const
{
    const Pres& p = *m_record;
    const Ac4Toc& toc = *m_context;
    const std::int32_t count = static_cast<std::int32_t>(toc.substreams.size());
    // The first substream decides the layout, so an empty list or a first index outside the table
    // gives an empty heading. The emptiness test has to come before the element is read.
    if (p.substream_indexes.empty() || p.substream_indexes[0] < 0 || p.substream_indexes[0] >= count) {
        return {};
    }
    const Substr& first = toc.substreams[static_cast<std::size_t>(p.substream_indexes[0])];
    ImmersiveScan scan;
    const AudioEsInfo::Ac4BsContentType* language = nullptr;
    // Index k links a substream index to its content type; if the lists differ in length, the
    // surplus entries are ignored.
    for (std::size_t k = 0; k < p.substream_indexes.size() && k < p.content_types.size(); ++k) {
        const std::int32_t index = p.substream_indexes[k];
        // A later index outside the table is skipped, so the rest of the presentation still
        // counts.
        if (index < 0 || index >= count) {
            continue;
        }
        Note(scan, toc.substreams[static_cast<std::size_t>(index)], p.content_types[k]);
        if (p.content_types[k].b_language_indicator) {
            // Each content type with a language replaces the one before, so the last wins.
            language = &p.content_types[k];
        }
    }
    std::u16string out;
    // Needs both the scan's bed and a first substream coded as 5.0. With indexes {0, 1}, a 5.0
    // object bed and one stereo object pair, both with classifier 0, the scan ends with one height
    // pair and the heading starts with "5.1.2 ".
    if (first.channel_mode == AC4_CH_5_0 && scan.bed) {
        out = ImmersivePrefix(scan) + Ac4PresentationConfigText(p.presentation_kind);
    } else {
        const std::u16string channels = Ac4PresentationChannelText(first);
        // An unknown layout is left out, not printed. The test relies on the exact word returned
        // by Ac4PresentationChannelText.
        out = channels == u"Undefined" ? Ac4PresentationConfigText(p.presentation_kind)
                                       : channels + u" " + Ac4PresentationConfigText(p.presentation_kind);
    }
    if (language != nullptr) {
        out += u" (" + Ac4LanguageText(*language) + u")";
    }
    return out;
}

// ---- Substream ----

MetadataPresenterAc4SubstrInfo::MetadataPresenterAc4SubstrInfo(const Ac4Toc* context, const Substr* record)
    : MetadataGroupPresenterAc4<Substr>(u"Audio substream", record), m_context(context)
{
    CreateItems();
}

void MetadataPresenterAc4SubstrInfo::CreateItems()
{
    using Self = MetadataPresenterAc4SubstrInfo;
    AddItem<MetadataItemPresenterAc4<ac4_channel_mode>>(
        &Substr::channel_mode, u"Channel mode", [](const ac4_channel_mode*, const IMetadataGroupPresenter* g) {
            // The channel mode alone is not enough here: the formatter goes from the substream's
            // slot to the presentation listing it and scans that for an immersive layout. A slot
            // that no presentation lists gets an empty scan, without a bed, and so falls through
            // to the plain layout text.
            const auto* self = static_cast<const Self*>(g);
            const Substr& s = *self->GetRecord();
            std::size_t position = 0;
            const Pres* p = FindPresentation(*self->m_context, s.substream_slot, position);
            const ImmersiveScan scan = p != nullptr ? ScanForSubstream(*self->m_context, *p) : ImmersiveScan{};
            // Substreams with another role, or in a presentation without a bed, keep their
            // ordinary layout text.
            if (s.role == 1 && scan.bed) {
                if (scan.heights != 1) {
                    return std::u16string();
                }
                // With one height pair, the stereo substream is described as the ".2 part" and the
                // 5.0 one as the "5.1 part"; other modes give an empty text.
                return std::u16string(s.channel_mode == AC4_CH_STEREO ? u".2 part of 5.1.2"
                                      : s.channel_mode == AC4_CH_5_0  ? u"5.1 part of 5.1.2"
                                                                      : u"");
            }
            return Ac4SubstreamChannelText(s);
        });
    // Negative rates are shown as 0; converted to unsigned as they are, -1 would become the
    // largest 64-bit number.
    AddItem<MetadataItemPresenterAc4<int>>(&Substr::bitrate, u"Bitrate", [](const int* v, const IMetadataGroupPresenter*) {
        return FormatBitrate(*v > 0 ? static_cast<std::uint64_t>(*v) : 0);
    });
    AddItem<MetadataItemPresenterAc4<bool>>(&Substr::object_based, u"Object coded");
    AddItem<MetadataItemPresenterAc4<double>>(&Substr::dialnorm, u"Dialogue normalization",
                                              [](const double* v, const IMetadataGroupPresenter*) {
                                                  return FormatOneDecimal(*v) + u" dBFS";
                                              });
    AddItem<MetadataItemPresenterAc4<ac4_dmx_config_2ch>>(&Substr::pre_dmixtyp_2ch, u"Previous Mix Type 2-ch");
    AddItem<MetadataItemPresenterAc4<ac4_phase90_info>>(&Substr::phase90_info_2ch, u"Phase 90 Filter Info 2-ch");
    AddItem<MetadataItemPresenterAc4<ac4_dmx_config_5ch>>(&Substr::pre_dmixtyp_5ch, u"Previous Downmix Type 5-ch");
    AddItem<MetadataItemPresenterAc4<ac4_phase90_info>>(&Substr::phase90_info_mc, u"Phase 90 Filter Info");
    AddItem<MetadataItemPresenterAc4<bool>>(&Substr::b_surround_attenuation_known, u"Surround Attenuation Known");
    AddItem<MetadataItemPresenterAc4<bool>>(&Substr::b_lfe_attenuation_known, u"LFE Attenuation Known");
    AddItem<MetadataItemPresenterAc4<bool>>(&Substr::b_de_data_present, u"Enabled");
    AddItem<MetadataItemPresenterAc4<int>>(&Substr::de_max_gain, u"Max gain", [](const int* v, const IMetadataGroupPresenter*) {
        return FormatOneDecimal(static_cast<double>(*v)) + u" dB";
    });
    AddItem<MetadataItemPresenterAc4<ac4_de_channel_config>>(&Substr::de_channel_config, u"Channel configuration");
}

std::u16string MetadataPresenterAc4SubstrInfo::GetGroupLabel() const
{
    // Labelled by the same slot number that the presentations' index lists refer to, so the two
    // can be matched on screen.
    return m_label + u" " + FormatInt(m_record->substream_slot);
}

// Describes what the substream carries, which is known only through the presentation that lists
// it: the position found there selects the content type.
std::u16string MetadataPresenterAc4SubstrInfo::GetGroupValue() const
{
    const Substr& s = *m_record;
    std::size_t position = 0;
    const Pres* p = FindPresentation(*m_context, s.substream_slot, position);
    // The null test comes first because p is read in the second half. The position can lie past
    // the end when a presentation has fewer content types than substream indexes.
    if (p == nullptr || position >= p->content_types.size()) {
        // Nothing says what the substream carries: its layout alone.
        return Ac4SubstreamChannelText(s);
    }
    const ImmersiveScan scan = ScanForSubstream(*m_context, *p);
    const AudioEsInfo::Ac4BsContentType& c = p->content_types[position];
    const std::u16string cls = Ac4ContentClassifierText(c.content_classifier);
    std::u16string out;
    // Stays null unless the substream is one part of an immersive layout; this one pointer decides
    // both the prefix and the suffix below.
    const char16_t* part = nullptr;
    if (s.channel_mode == AC4_CH_5_0 && scan.bed) {
        part = u"(Front and Surround)";
    } else if (s.channel_mode == AC4_CH_STEREO && scan.bed) {
        part = u"(Height)";
    }
    // An immersive part takes the name of the whole layout instead of its own channels: a stereo
    // substream beside a bed with one height pair starts with "5.1.2 ", not with its stereo
    // layout.
    out = part != nullptr ? ImmersivePrefix(scan) + cls : Ac4SubstreamChannelText(s) + u" " + cls;
    if (c.b_language_indicator) {
        out += u" (" + Ac4LanguageText(c) + u")";
    }
    // Appended after the language, so the part comes last: prefix, classifier, language in
    // brackets, then for example "(Height)".
    if (part != nullptr) {
        out += u" ";
        out += part;
    }
    return out;
}
