#pragma once
// The processing object of the DAB input. It has no thread: the receiver's delivery thread runs
// the FIC processing and the audio slots through the reader's data call-back, the reader thread
// runs the expiry, and the control thread's Post and Send run the snapshots and the service
// selection on the calling thread.
//
// A snapshot builds the ensemble model from a copy of the FIG state, posts the list of decodable
// audio services when it changed (WM_APP+0x39) and selects a service to play when none is
// selected; opening and closing a sub-channel is asked of the reader through the control thread
// (WM_APP+0x3C). Selection state, decoded slot and audio flag share one lock. Whenever the decoded
// slot stops playing (another service, audio off, another ensemble), the sound the output has
// queued for it is dropped, so that the service left is not heard after it.
// Each snapshot also posts the two information trees (WM_APP+0x38).

#include "Quillonview/dab/Analyzer.h"
#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/input/DabAudioSlot.h"
#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Dab {

inline constexpr std::uint32_t kDabTreesMessage = 0x8038;
inline constexpr std::uint32_t kDabServiceListMessage = 0x8039;
inline constexpr std::uint32_t kDabSelectServiceMessage = 0x803A;
inline constexpr std::uint32_t kDabAudioOnMessage = 0x803B;
inline constexpr std::uint32_t kDabSubChannelMessage = 0x803C;

class DabInputAnalyzer : public InputAnalyzer {
public:
    // control: receives the service list and the sub-channel requests (not owned).
    explicit DabInputAnalyzer(IMessageHandler* control, const FicDefinition& definition = FicDefinition::Instance(),
                              Analyzer::Clock clock = {});
    ~DabInputAnalyzer() override;

    // Both handle the message at once on the calling thread.
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    void PushData(std::vector<uint8_t> block) override;
    RawByteBuffer& GetRingBuffer() override;

    // The receiver's blocks: the FIB stream (the 30 data bytes of each FIB, any number of FIBs)
    // and the data of sub-channel n.
    void OnFibs(const std::uint8_t* data, std::size_t length);
    void OnSubChannelData(std::int32_t subChId, const std::uint8_t* data, std::size_t length);
    void PurgeFigDatabase() { m_fig.PurgeFigDatabase(); }
    // Empties the FIG state, which also drops the selection (see OnFigReset).
    void Reset() { m_fig.Reset(); }

    // Where the decoded slot's sound goes (not owned; set before streaming starts).
    void SetAudioOutput(PcmSink* output) { m_audioOutput = output; }
    // The same, owned by the analyzer (the program's sound output).
    void SetAudioOutput(std::unique_ptr<PcmSink> output)
    {
        m_ownedOutput = std::move(output);
        m_audioOutput = m_ownedOutput.get();
    }

    DabAudioSlot& Slot(std::int32_t subChId) { return m_slots[static_cast<std::size_t>(subChId & 63)]; }
    Analyzer& FigState() { return m_fig; }
    // The model of the last snapshot (control thread).
    const Ensemble& Model() const { return m_ensemble; }
    std::int32_t SelectionState() const;
    std::optional<std::int32_t> DecodedSlot() const;
    bool AudioOn() const;
    DabServiceEntry Selection() const;

private:
    void OnMessage(uint32_t id, uint64_t wParam, uint64_t lParam);
    void BuildSnapshot();
    void UpdateServiceList();
    void AutoSelectService();
    void SelectService(const DabServiceEntry& entry);
    bool CanDecodeSelection();
    void StartAudio();
    // The slot's sound stops at once: its output flag is cleared, a block it is decoding is
    // waited for, and the sound the output still holds for playback is dropped.
    void StopSound(std::int32_t subChId);
    void OnFigReset();
    void PostSubChannel(bool open, std::int32_t subChId);

    IMessageHandler* m_control;
    PcmSink* m_audioOutput = nullptr;
    std::unique_ptr<PcmSink> m_ownedOutput;
    Analyzer m_fig;
    std::array<DabAudioSlot, 64> m_slots;
    Ensemble m_ensemble;
    FicSnapshot m_snapshot;  // the copy the model refers to
    std::vector<DabServiceEntry> m_serviceList;

    mutable std::mutex m_selectionLock;
    std::int32_t m_selectionState = 0;
    std::optional<std::int32_t> m_decodedSlot;
    bool m_audioOn = false;
    DabServiceEntry m_selection;
};

}  // namespace Dab
