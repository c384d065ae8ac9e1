#include "Quillonview/esinfo/EsInfoPresenter.h"

#include "Quillonview/esinfo/EsInfoPresenterBasicAudio.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"

#include <atomic>

namespace {

std::atomic<int> g_inputKind{0};

}  // namespace

std::unique_ptr<EsInfoPresenter> CreateEsInfoPresenter(const AudioEsInfo& record)
{
    return std::make_unique<EsInfoPresenterBasicAudio>(record);
}

std::unique_ptr<EsInfoPresenter> CreateVideoEsInfoPresenter(const VideoEsInfo* record)
{
    return std::make_unique<EsInfoPresenterBasicVideo>(record);
}

void SetEsInfoInputKind(int inputKind)
{
    g_inputKind.store(inputKind, std::memory_order_relaxed);
}

int GetEsInfoInputKind()
{
    return g_inputKind.load(std::memory_order_relaxed);
}
