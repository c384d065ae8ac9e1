#pragma once
// The elementary-stream details of a PID line: the "ES Info" lines of its audio or video record
// from the elementary-stream presenters, and the raw MHAS packets of an MPEG-H stream.

#include "Quillonview/infotrees/PidDetailLines.h"

namespace TableDecoder {
class Mp2TableDecoder;
}

class PidEsDetailPresenter final : public IPidEsDetailPresenter {
public:
    // `mhasDecoder` decodes the raw MHAS packets; without one they are left out. Not owned.
    explicit PidEsDetailPresenter(TableDecoder::Mp2TableDecoder* mhasDecoder = nullptr) : m_mhasDecoder(mhasDecoder) {}

    void PresentAudio(GenTreeNode& node, const Pid& pid) override;
    void PresentVideo(GenTreeNode& node, const Pid& pid) override;
    void PresentDetail(GenTreeNode& node, Pid& pid, TsRefTime streamTime) override;

private:
    TableDecoder::Mp2TableDecoder* m_mhasDecoder;
};
