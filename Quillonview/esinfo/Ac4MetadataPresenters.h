#pragma once
// The group presenters of the AC-4 records: the table of contents, a presentation with its
// loudness, DRC, mixing and downmix records, a DRC decoder-mode configuration and a substream.
// Each points into its record and into the record that encloses it (its context); both must stay
// alive and unchanged while the presenter is used.

#include "Quillonview/esinfo/Ac4ValueTexts.h"

using Ac4Toc = AudioEsInfo::Ac4Toc;

class MetadataPresenterAc4LoudnessInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4LoudnessInfo> {
public:
    MetadataPresenterAc4LoudnessInfo(const AudioEsInfo::Ac4PresInfo* context, const AudioEsInfo::Ac4LoudnessInfo* record);
    void CreateItems() override;
    // One integrated loudness with its gating, or "Not indicated".
    std::u16string GetGroupValue() const override;
    const AudioEsInfo::Ac4PresInfo* m_context;
};

class MetadataPresenterAc4DrcInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4DrcInfo> {
public:
    MetadataPresenterAc4DrcInfo(const AudioEsInfo::Ac4PresInfo* context, const AudioEsInfo::Ac4DrcInfo* record);
    void CreateItems() override;
    const AudioEsInfo::Ac4PresInfo* m_context;
};

class MetadataPresenterAc4DrcModeCfg : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4DrcModeCfg> {
public:
    MetadataPresenterAc4DrcModeCfg(const AudioEsInfo::Ac4DrcInfo* context, const AudioEsInfo::Ac4DrcModeCfg* record);
    void CreateItems() override;
    // The profile the mode follows: the stream's E-AC-3 profile, "Gains", a known curve or
    // "User Defined".
    std::u16string GetGroupValue() const override;
    const AudioEsInfo::Ac4DrcInfo* m_context;
};

class MetadataPresenterAc4AssocMixInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4AssocMixInfo> {
public:
    MetadataPresenterAc4AssocMixInfo(const AudioEsInfo::Ac4PresInfo* context, const AudioEsInfo::Ac4AssocMixInfo* record);
    void CreateItems() override;
    const AudioEsInfo::Ac4PresInfo* m_context;
};

class MetadataPresenterAc4StereoDmxInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4StereoDmxInfo> {
public:
    MetadataPresenterAc4StereoDmxInfo(const AudioEsInfo::Ac4PresInfo* context, const AudioEsInfo::Ac4StereoDmxInfo* record);
    void CreateItems() override;
    const AudioEsInfo::Ac4PresInfo* m_context;
};

class MetadataPresenterAc4Toc : public MetadataGroupPresenterAc4<Ac4Toc> {
public:
    explicit MetadataPresenterAc4Toc(const Ac4Toc* record);
    void CreateItems() override;
};

class MetadataPresenterAc4PresInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4PresInfo> {
public:
    MetadataPresenterAc4PresInfo(const Ac4Toc* context, const AudioEsInfo::Ac4PresInfo* record);
    void CreateItems() override;
    // "Presentation" and its identifier (or its position in the table of contents).
    std::u16string GetGroupLabel() const override;
    // Channel layout, configuration and language.
    std::u16string GetGroupValue() const override;
    const Ac4Toc* m_context;
};

class MetadataPresenterAc4SubstrInfo : public MetadataGroupPresenterAc4<AudioEsInfo::Ac4SubstrInfo> {
public:
    MetadataPresenterAc4SubstrInfo(const Ac4Toc* context, const AudioEsInfo::Ac4SubstrInfo* record);
    void CreateItems() override;
    // "Audio substream" and its slot.
    std::u16string GetGroupLabel() const override;
    // Layout (or its part of an immersive pair), content class and language.
    std::u16string GetGroupValue() const override;
    const Ac4Toc* m_context;
};
