#pragma once
// Shows an AC-4 stream's table of contents: the frame's own lines under "ES Info", then one
// subtree per presentation (type, language, substreams, loudness, DRC, mixing and downmix) and one
// per substream that the frame carries (layout, bit rate, language, preprocessing and dialogue
// enhancement). Every label and value comes from the AC-4 metadata presenters.

#include "Quillonview/esinfo/Ac4MetadataPresenters.h"
#include "Quillonview/esinfo/EsInfoPresenter.h"

class EsInfoPresenterAC4 : public EsInfoPresenter {
public:
    explicit EsInfoPresenterAC4(const AudioEsInfo::Ac4Toc& toc) : m_toc(toc) {}

    // Each call adds a fresh "ES Info" block.
    void Present(GenTreeNode& parent) override;

private:
    AudioEsInfo::Ac4Toc m_toc;
};

void AddPresentationSubtree(GenTreeNode& node, const Ac4Toc& toc, const AudioEsInfo::Ac4PresInfo& presentation);
void AddLoudnessSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& presentation,
                        const AudioEsInfo::Ac4LoudnessInfo& loudness);
void AddDrcSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& presentation, const AudioEsInfo::Ac4DrcInfo& drc);
void AddMixingSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& presentation,
                      const AudioEsInfo::Ac4AssocMixInfo& mixing);
void AddDownmixSubtree(GenTreeNode& node, const AudioEsInfo::Ac4PresInfo& presentation,
                       const AudioEsInfo::Ac4StereoDmxInfo& downmix);
void AddSubstreamSubtree(GenTreeNode& node, const Ac4Toc& toc, const AudioEsInfo::Ac4SubstrInfo& substream);
// "Channel configuration" with the channels of the substream's A-JOC upmix, when it has any.
void AddChannelConfigurationLine(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& substream);
void AddPreprocessingSubtree(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& substream,
                             const MetadataPresenterAc4SubstrInfo& presenter);
void AddDialogueEnhancementSubtree(GenTreeNode& node, const AudioEsInfo::Ac4SubstrInfo& substream,
                                   const MetadataPresenterAc4SubstrInfo& presenter);
