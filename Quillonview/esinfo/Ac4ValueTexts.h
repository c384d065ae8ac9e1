#pragma once
// The texts of AC-4 values as the AC-4 metadata presenters show them: numbers, the coded values of
// the AC-4 enumerations, content classifiers, presentation configurations, languages and channel
// layouts, and the item and group presenter classes that use them.

#include "Quillonview/esinfo/MetadataPresenter.h"
#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/esparsers/AudioEsInfo.h"

#include <string>
#include <vector>

std::u16string FormatInt(int value);
// Fixed point with one decimal: "-31.0".
std::u16string FormatOneDecimal(double value);
std::u16string YesNoText(bool value);

std::u16string Ac4ChannelModeText(ac4_channel_mode value);
std::u16string Ac4DmxConfig2chText(ac4_dmx_config_2ch value);
std::u16string Ac4DmxConfig5chText(ac4_dmx_config_5ch value);
std::u16string Ac4StereoDmxGainText(ac4_stereo_dmxgain value);
std::u16string Ac4FrameRateText(ac4_frame_rate_index value);
std::u16string Ac4LoudPracText(ac4_loud_prac value);
std::u16string Ac4DrcProfileText(ac4_drc_profile value);
std::u16string Ac4DrcDecoderModeText(ac4_drc_decoder_mode value);
std::u16string Ac4DeChannelConfigText(ac4_de_channel_config value);
std::u16string Ac4ContentClassifierText(int value);
std::u16string Ac4PresentationConfigText(int value);
// The language tag bytes widened one by one, or "Not present".
std::u16string Ac4LanguageText(const AudioEsInfo::Ac4BsContentType& content);
// The layout of a presentation by its first substream.
std::u16string Ac4PresentationChannelText(const AudioEsInfo::Ac4SubstrInfo& substream);
std::u16string Ac4SubstreamChannelText(const AudioEsInfo::Ac4SubstrInfo& substream);

// The value text of each type an AC-4 item presenter shows.
std::u16string Ac4ValueText(bool value);
std::u16string Ac4ValueText(int value);
std::u16string Ac4ValueText(double value);
std::u16string Ac4ValueText(const std::vector<int>& value);
std::u16string Ac4ValueText(ac4_bitrate_estimation_status value);
std::u16string Ac4ValueText(ac4_error_code value);
std::u16string Ac4ValueText(ac4_sync_word value);
std::u16string Ac4ValueText(ac4_fs_index value);
std::u16string Ac4ValueText(ac4_frame_rate_index value);
std::u16string Ac4ValueText(ac4_presentation_type value);
std::u16string Ac4ValueText(ac4_channel_mode value);
std::u16string Ac4ValueText(ac4_dmx_config_2ch value);
std::u16string Ac4ValueText(ac4_dmx_config_5ch value);
std::u16string Ac4ValueText(ac4_phase90_info value);
std::u16string Ac4ValueText(ac4_de_channel_config value);
std::u16string Ac4ValueText(ac4_loud_prac value);
std::u16string Ac4ValueText(ac4_lra_prac value);
std::u16string Ac4ValueText(ac4_drc_profile value);
std::u16string Ac4ValueText(ac4_drc_decoder_mode value);
std::u16string Ac4ValueText(ac4_stereo_dmxgain value);
std::u16string Ac4ValueText(ac4_preferred_downmix_method value);

// The element texts of the vector items: a content type names its language; presentations and
// EMDF infos have no element text of their own.
inline std::u16string Ac4ElementText(const AudioEsInfo::Ac4BsContentType& c)
{
    return Ac4LanguageText(c);
}
inline std::u16string Ac4ElementText(const AudioEsInfo::Ac4PresInfo&)
{
    return {};
}
inline std::u16string Ac4ElementText(const AudioEsInfo::Ac4EmdfInfo&)
{
    return {};
}

template <class T>
class MetadataItemPresenterAc4 : public MetadataItemPresenter<T> {
public:
    using MetadataItemPresenter<T>::MetadataItemPresenter;
    std::u16string FormatValue(const T& value) const override { return Ac4ValueText(value); }
};

template <class T>
class MetadataItemPresenterVecAc4 : public MetadataItemPresenterVec<T> {
public:
    using MetadataItemPresenterVec<T>::MetadataItemPresenterVec;
    std::u16string FormatValue(const std::vector<T>& values) const override
    {
        return this->JoinElements(values, [](const T& v) { return Ac4ElementText(v); });
    }
};

// The base of the concrete AC-4 groups: item creation is theirs.
template <class T>
class MetadataGroupPresenterAc4 : public MetadataGroupPresenter<T> {
public:
    using MetadataGroupPresenter<T>::MetadataGroupPresenter;
    void CreateItems() override {}
};
