/*
 * Builds the AC-4 tree from the presenter's own copy of the table of contents. Present writes the
 * stream's fields, then hands each presentation and each non-empty substream to a subtree
 * function, which hangs its lines under a line of its own. The subtree functions pair a record
 * with a metadata presenter bound to it and ask that presenter for texts by field address. They
 * keep no state, and the order of the calls is the order of the lines on screen.
 */
#include "Quillonview/esinfo/EsInfoPresenterAC4.h"

#include "Quillonview/foundation/TreeItemBuilders.h"

namespace {

// Adds a line with an empty value and returns its node, so that callers can hang the group's lines
// below it.
GenTreeNode* Heading(GenTreeNode& node, const std::u16string& label)
{
    return node.AddChild(MakeLabelValueExtraItem(label, std::u16string_view()));
}

// The line of one field: its label and ":", and its value.
GenTreeNode* Field(GenTreeNode& node, const IMetadataPresenter& presenter, const void* field)
{
    // The field is named only by its address, so it must be a member of the very object the
    // presenter was built on, not of a copy.
    return node.AddChild(MakeLabelValueExtraItem(presenter.GetLabel(field) + u":", presenter.GetValue(field)));
}

// A group's own line: its label and ":", and its summary.
GenTreeNode* GroupLine(GenTreeNode& node, const IMetadataPresenter& presenter)
{
    // A null field asks the presenter for the texts of the group as a whole instead of one member.
    return node.AddChild(MakeLabelValueExtraItem(presenter.GetLabel(nullptr) + u":", presenter.GetValue(nullptr)));
}

// Labels of the channel-mask bits 0..16.
constexpr const char16_t* kChannelLabels[17] = {u"L",    u"R",    u"C",   u"LFE", u"Ls", u"Rs", u"Lsr", u"Rsr", u"Lv",
                                                u"Rv",   u"Lvss", u"Rvss", u"Lvr", u"Rvr", u"Lw", u"Rw", u"LFE2"};

}  // namespace

void EsInfoPresenterAC4::Present(GenTreeNode& parent)
{
    GenTreeNode* es = Heading(parent, u"ES Info");
    const MetadataPresenterAc4Toc toc(&m_toc);
    const Ac4Toc& t = m_toc;
    // The members differ in type, and a braced list in a range-for needs one common type, hence
    // the casts to const void*. The order in the list is the order of the lines.
    for (const void* field : {static_cast<const void*>(&t.bitrate_estimation_status), static_cast<const void*>(&t.bitstream_version),
                              static_cast<const void*>(&t.frame_rate_index), static_cast<const void*>(&t.fs_index),
                              static_cast<const void*>(&t.b_iframe_global), static_cast<const void*>(&t.iframe_interval),
                              static_cast<const void*>(&t.sync_word), static_cast<const void*>(&t.error_code),
                              static_cast<const void*>(&t.crc_error), static_cast<const void*>(&t.presentations),
                              static_cast<const void*>(&t.n_substreams)}) {
        Field(*es, toc, field);
    }
    for (const AudioEsInfo::Ac4PresInfo& p : t.presentations) {
        AddPresentationSubtree(*es, t, p);
    }
    for (const AudioEsInfo::Ac4SubstrInfo& s : t.substreams) {
        // A substream with no data in this frame gets no subtree.
        if (s.data_size > 0) {
            AddSubstreamSubtree(*es, t, s);
        }
    }
}

void AddPresentationSubtree(GenTreeNode& node, const Ac4Toc& toc, const AudioEsInfo::Ac4PresInfo& p)
{
    const MetadataPresenterAc4PresInfo presenter(&toc, &p);
    GenTreeNode* line = GroupLine(node, presenter);
    for (const void* field : {static_cast<const void*>(&p.presentation_type), static_cast<const void*>(&p.dialnorm),
                              static_cast<const void*>(&p.content_types), static_cast<const void*>(&p.b_multi_pid),
                              static_cast<const void*>(&p.substream_indexes), static_cast<const void*>(&p.emdf_infos)}) {
        Field(*line, presenter, field);
    }
    // These four go under the presentation's own line. None of them tests whether its data is
    // present, so every presentation shows all four headings.
    AddLoudnessSubtree(*line, p, p.loudness_info);
    AddDrcSubtree(*line, p, p.drc_info);
    AddMixingSubtree(*line, p, p.assoc_mix_info);
    AddDownmixSubtree(*line, p, p.stereo_dmx_info);
}

void AddLoudnessSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& p, const AudioEsInfo::Ac4LoudnessInfo& l)
{
    const MetadataPresenterAc4LoudnessInfo presenter(&p, &l);
    GenTreeNode* heading = Heading(node, presenter.GetLabel(nullptr));
    // This flag belongs to the presentation, not to the loudness record the presenter is bound to,
    // so its label is written here.
    heading->AddChild(MakeLabelValueExtraItem(u"Loudness present:", p.b_further_loudness_info));
    heading->AddChild(MakeLabelValueExtraItem(presenter.GetLabel(nullptr) + u" summary:", presenter.GetValue(nullptr)));
    for (const void* field : {static_cast<const void*>(&l.loud_prac_type), static_cast<const void*>(&l.b_loudcorr_type),
                              static_cast<const void*>(&l.b_loudcorr_dialgate), static_cast<const void*>(&l.loudness_version),
                              static_cast<const void*>(&l.truepk), static_cast<const void*>(&l.loudstrm3s)}) {
        Field(*heading, presenter, field);
    }
}

void AddDrcSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& p, const AudioEsInfo::Ac4DrcInfo& drc)
{
    const MetadataPresenterAc4DrcInfo presenter(&p, &drc);
    GenTreeNode* heading = Heading(node, presenter.GetLabel(nullptr));
    Field(*heading, presenter, &drc.drc_eac3_profile);
    // One slot per decoder mode id, 0 to 7. The modes are collected here first, because they can
    // arrive in any order and can refer to each other, and are written out afterwards in id order.
    std::u16string labels[8];
    std::u16string values[8];
    for (const AudioEsInfo::Ac4DrcModeCfg& mode : drc.drc_mode_cfgs) {
        const int id = mode.drc_decoder_mode_id;
        // An id or repeat id outside the slots ends the whole loop: later modes are not read, but
        // those already stored are still shown. A negative repeat id passes, as it marks a mode
        // with settings of its own.
        if (id < 0 || id > 7 || mode.drc_repeat_id > 7) {
            break;
        }
        const MetadataPresenterAc4DrcModeCfg modePresenter(&drc, &mode);
        // With mode 0 stored first and mode 2 repeating 0, slot 2 gets its own label and a copy of
        // the value in slot 0. The order of the list therefore matters, and a later entry with the
        // same id replaces an earlier one.
        std::u16string label = modePresenter.GetValue(&mode.drc_decoder_mode_id);
        // A mode that repeats another shows what that mode's slot holds at this point.
        std::u16string value = mode.drc_repeat_id < 0 ? modePresenter.GetValue(nullptr) : values[mode.drc_repeat_id];
        labels[id] = std::move(label);
        values[id] = std::move(value);
    }
    // Only ids 0 to 3 get a line. Slots 4 to 7 serve solely as sources for modes that repeat them.
    for (int id = 0; id < 4; ++id) {
        if (labels[id].empty() && values[id].empty()) {
            // No mode filled this slot. A stand-alone configuration that carries just the id lets
            // the presenter supply the mode's name, so the line keeps its label and reads "Not
            // present".
            AudioEsInfo::Ac4DrcModeCfg only;
            only.drc_decoder_mode_id = static_cast<ac4_drc_decoder_mode>(id);
            const MetadataPresenterAc4DrcModeCfg modePresenter(&drc, &only);
            labels[id] = modePresenter.GetValue(&only.drc_decoder_mode_id);
            values[id] = u"Not present";
        }
        heading->AddChild(MakeLabelValueExtraItem(labels[id] + u":", values[id]));
    }
}

void AddMixingSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& p, const AudioEsInfo::Ac4AssocMixInfo& m)
{
    const MetadataPresenterAc4AssocMixInfo presenter(&p, &m);
    GenTreeNode* heading = Heading(node, presenter.GetLabel(nullptr));
    Field(*heading, presenter, &m.scale_main);
    Field(*heading, presenter, &m.scale_main_centre);
    Field(*heading, presenter, &m.scale_main_front);
}

void AddDownmixSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& p, const AudioEsInfo::Ac4StereoDmxInfo& d)
{
    const MetadataPresenterAc4StereoDmxInfo presenter(&p, &d);
    GenTreeNode* heading = Heading(node, presenter.GetLabel(nullptr));
    for (const void* field : {static_cast<const void*>(&d.loro_centre_mixgain), static_cast<const void*>(&d.loro_surround_mixgain),
                              static_cast<const void*>(&d.ltrt_centre_mixgain), static_cast<const void*>(&d.ltrt_surround_mixgain),
                              static_cast<const void*>(&d.b_lfe_mixinfo), static_cast<const void*>(&d.lfe_mixgain),
                              static_cast<const void*>(&d.preferred_dmx_method)}) {
        Field(*heading, presenter, field);
    }
}

void AddSubstreamSubtree(GenTreeNode& node, const Ac4Toc& toc, const AudioEsInfo::Ac4SubstrInfo& s)
{
    const MetadataPresenterAc4SubstrInfo presenter(&toc, &s);
    GenTreeNode* line = GroupLine(node, presenter);
    Field(*line, presenter, &s.channel_mode);
    AddChannelConfigurationLine(*line, s);
    Field(*line, presenter, &s.bitrate);
    Field(*line, presenter, &s.dialnorm);
    // The language is stored with the presentations, not with the substream, so the first
    // presentation that refers to this substream's slot supplies it. The default stays when none
    // does.
    std::u16string language = u"Not present";
    for (const AudioEsInfo::Ac4PresInfo& p : toc.presentations) {
        bool found = false;
        for (std::size_t k = 0; k < p.substream_indexes.size(); ++k) {
            if (p.substream_indexes[k] == s.substream_slot) {
                // Both lists run in parallel: with substream_indexes {2, 5} and slot 5, k is 1 and
                // content_types[1] gives the language. If content_types is shorter, the default
                // stays, and the search still ends here.
                if (k < p.content_types.size()) {
                    language = Ac4LanguageText(p.content_types[k]);
                }
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    line->AddChild(MakeLabelValueExtraItem(u"Language:", language));
    Field(*line, presenter, &s.object_based);
    AddPreprocessingSubtree(*line, s, presenter);
    AddDialogueEnhancementSubtree(*line, s, presenter);
}

void AddChannelConfigurationLine(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& s)
{
    std::u16string text;
    // The bound must equal the size of kChannelLabels; higher mask bits are ignored. Labels come
    // out in bit order, so a mask of 0x0B, with bits 0, 1 and 3 set, gives "L R LFE".
    for (int bit = 0; bit < 17; ++bit) {
        if (s.ajoc_upmix_mask & (1 << bit)) {
            if (!text.empty()) {
                text += u" ";
            }
            text += kChannelLabels[bit];
        }
    }
    if (!text.empty()) {
        node.AddChild(MakeLabelValueExtraItem(u"Channel configuration", text));
    }
}

void AddPreprocessingSubtree(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& s,
                             const MetadataPresenterAc4SubstrInfo& presenter)
{
    GenTreeNode* heading = Heading(node, u"Preprocessing");
    for (const void* field : {static_cast<const void*>(&s.pre_dmixtyp_2ch), static_cast<const void*>(&s.phase90_info_2ch),
                              static_cast<const void*>(&s.pre_dmixtyp_5ch), static_cast<const void*>(&s.phase90_info_mc),
                              static_cast<const void*>(&s.b_surround_attenuation_known),
                              static_cast<const void*>(&s.b_lfe_attenuation_known)}) {
        // One call returns both texts. The presenter must be bound to this same s, since the
        // fields are again named by address.
        const auto [label, value] = presenter.GetLabelAndValue(field);
        heading->AddChild(MakeLabelValueExtraItem(label + u":", value));
    }
}

void AddDialogueEnhancementSubtree(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& s,
                                   const MetadataPresenterAc4SubstrInfo& presenter)
{
    GenTreeNode* heading = Heading(node, u"Dialogue Enhancement");
    for (const void* field : {static_cast<const void*>(&s.b_de_data_present), static_cast<const void*>(&s.de_max_gain),
                              static_cast<const void*>(&s.de_channel_config)}) {
        const auto [label, value] = presenter.GetLabelAndValue(field);
        heading->AddChild(MakeLabelValueExtraItem(label + u":", value));
    }
}
