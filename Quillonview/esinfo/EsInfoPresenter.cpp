/*
 * Chooses the presenter that fits a stream record and runs it, and keeps the input kind that the
 * video presenter asks for. PresentEsRecords goes through the two factories, and the presenter it
 * gets lives only until Present returns.
 */
#include "Quillonview/esinfo/EsInfoPresenter.h"

#include "Quillonview/esinfo/EsInfoPresenterAC4.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicAudio.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"
#include "Quillonview/esinfo/EsInfoPresenterMpegH.h"
#include "Quillonview/esparsers/EsResult.h"

#include <atomic>

namespace {

std::atomic<int> g_inputKind{0};

}  // namespace

std::unique_ptr<EsInfoPresenter> CreateEsInfoPresenter(const AudioEsInfo& record)
{
    if (record.kind == EsStreamKind::kMpegH) {
        return std::make_unique<EsInfoPresenterMpegH>(record);
    }
    if (record.kind == EsStreamKind::kAc4) {
        return std::make_unique<EsInfoPresenterAC4>(record.ac4Toc);
    }
    return std::make_unique<EsInfoPresenterBasicAudio>(record);
}

std::unique_ptr<EsInfoPresenter> CreateVideoEsInfoPresenter(const VideoEsInfo* record)
{
    return std::make_unique<EsInfoPresenterBasicVideo>(record);
}

void PresentEsRecords(GenTreeNode& node, const AudioEsInfo* audio, const VideoEsInfo* video)
{
    if (audio != nullptr) {
        // Audio wins when both records are given; with neither, the node stays unchanged.
        CreateEsInfoPresenter(*audio)->Present(node);
    } else if (video != nullptr) {
        CreateVideoEsInfoPresenter(video)->Present(node);
    }
}

void SetEsInfoInputKind(int inputKind)
{
    // Relaxed order is enough because the value stands alone and announces no other data.
    g_inputKind.store(inputKind, std::memory_order_relaxed);
}

int GetEsInfoInputKind()
{
    return g_inputKind.load(std::memory_order_relaxed);
}
