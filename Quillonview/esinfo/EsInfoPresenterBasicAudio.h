#pragma once
// Shows an audio record of MPEG audio, AAC (ADTS and LATM), AC-3 or E-AC-3 as a block of
// label/value lines under an "ES Info" line, one per field group the record knows.

#include "Quillonview/esinfo/EsInfoPresenter.h"

class EsInfoPresenterBasicAudio : public EsInfoPresenter {
public:
    explicit EsInfoPresenterBasicAudio(const AudioEsInfo& record) : m_record(record) {}

    // Each call adds a fresh "ES Info" block.
    void Present(GenTreeNode& parent) override;

private:
    AudioEsInfo m_record;
};
