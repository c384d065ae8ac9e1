#pragma once
// The document's OTT part: the OTT engine of the current analysis (a new one with every new
// document), the copies of what it published that the views read (the manifest list and the
// elementary-stream descriptions), the DASH decoding service built from the first DASH manifest,
// and the decoding selection by Representation. GUI thread only; the engine takes its own locks.

#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/ott/download/OttEngine.h"
#include "Quillonview/ott/service/DashDecService.h"
#include "Quillonview/ott/tree/DashManifestTree.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IMessageTarget;
struct RibbonCmdParamOttDecode;

class OttDocumentState {
public:
    // Makes the engine with the options given (tests hand in their own client).
    using EngineFactory = std::function<std::unique_ptr<Ott::OttEngine>(IMessageTarget*)>;

    explicit OttDocumentState(EngineFactory factory = {});
    ~OttDocumentState();

    // Where the engine posts its messages; takes effect with the next engine.
    void SetMainWindow(IMessageTarget* target) { m_mainWindow = target; }
    // A new engine for a new document; the previous one is stopped and destroyed first, after the
    // observer (if any) was told that it goes.
    void NewEngine();
    void SetEngineGoingObserver(std::function<void()> observer) { m_engineGoing = std::move(observer); }
    // The decoder that presents the raw MPEG-H packets under the decoded audio Representation
    // (without one they are left out). Not owned.
    void SetMhasDecoder(TableDecoder::Mp2TableDecoder* decoder) { m_mhasDecoder = decoder; }
    Ott::OttEngine* Engine() { return m_engine.get(); }

    // The engine's manifests changed: copies the list, rebuilds the decoding service (keeping the
    // chosen Representations where they still exist). Returns true when the first manifest's
    // address changed (decoding must then stop).
    bool OnManifestsChanged();
    // Copies the engine's descriptions that were replaced since the last call; true when any was.
    bool TakeResults();
    // Drops the copied descriptions (decoding stopped).
    void DropResults();

    const std::vector<Ott::OttManifest>& Manifests() const { return m_manifests; }
    Ott::Dash::DecService* Service() { return m_service.get(); }
    // What the manifest tree shows under the decoded Representations; the pointers stay valid
    // until the next TakeResults or DropResults.
    OttTree::DecodedStreams Decoded() const;

    // The ribbon's record: the Representation names and the selected positions.
    void FillDecodeParam(RibbonCmdParamOttDecode& param) const;
    // Chooses by position in the service's lists (negative: keep the current one).
    void Choose(int32_t videoPosition, int32_t audioPosition);

    // The video view's context menu for the OTT input: "Fullscreen" (ticked when `fullScreen`),
    // "No decoding" (greyed while not decoding), the video entries (their ids as item data,
    // ticked while decoding the selected one), the audio entries likewise; at most 23 video and
    // 25 audio entries.
    static constexpr uint32_t kMenuNoDecoding = 2051;
    static constexpr uint32_t kMenuVideoFirst = 2052;
    static constexpr uint32_t kMenuVideoLast = 2074;
    static constexpr uint32_t kMenuAudioFirst = 2075;
    static constexpr uint32_t kMenuAudioLast = 2099;
    std::vector<DecodeMenuItem> DecodeMenu(bool fullScreen) const;
    // A video (or audio) entry of that menu chosen: its stream id is selected, the other kept.
    // False for an id that is not an entry's.
    bool ChooseMenuEntry(uint32_t id, int32_t itemData);
    // Starts decoding the selected Representations: the engine downloads them. False when nothing
    // is selected.
    bool StartDecoding();
    // Stops the download (detached) and forgets the descriptions.
    void StopDecoding();
    bool Decoding() const { return m_decoding; }

private:
    EngineFactory m_factory;
    std::function<void()> m_engineGoing;
    IMessageTarget* m_mainWindow = nullptr;
    std::unique_ptr<Ott::OttEngine> m_engine;
    std::mutex m_ottLock;  // around the copies below
    std::vector<Ott::OttManifest> m_manifests;
    std::shared_ptr<const VideoEsInfo> m_video;
    std::shared_ptr<const AudioEsInfo> m_audio;
    std::shared_ptr<const RawMhasEsInfo> m_rawMhas;
    std::vector<std::int32_t> m_nonMainPreselections;
    std::unique_ptr<Ott::Dash::DecService> m_service;
    bool m_decoding = false;
    TableDecoder::Mp2TableDecoder* m_mhasDecoder = nullptr;
};
