#pragma once
// Shows a video record: an "ES Info" line with one child per known property, and a closed-caption
// summary with one line per caption channel telling how long ago it was last seen.

#include "Quillonview/esinfo/EsInfoPresenter.h"

class EsInfoPresenterBasicVideo : public EsInfoPresenter {
public:
    // The record is not copied: it must outlive the presenter.
    explicit EsInfoPresenterBasicVideo(const VideoEsInfo* record) : m_record(record) {}

    void Present(GenTreeNode& parent) override;

    // Colour of a caption channel lost for more than an hour, and of an absent summary on ATSC.
    static constexpr std::uint32_t kLostColour = 0x0020E0;

private:
    void PresentCaptions(GenTreeNode& esInfo) const;

    const VideoEsInfo* m_record;
};

// The texts of the colour code points ("BT.709", ...; the number for codes not listed).
std::u16string ColourPrimariesText(std::uint32_t code);
std::u16string TransferCharacteristicsText(std::uint32_t code);
std::u16string MatrixCoefficientsText(std::uint32_t code);
