/*
 * Feeds receiver blocks to the FIG state and the audio slots, and turns each snapshot request into
 * an ensemble model, a service list and two trees for the control thread. The selection moves
 * through three states: 0 nothing chosen, 1 chosen but not yet decodable, 2 started. A snapshot
 * selects a service in state 0 and retries the waiting one in state 1; a FIG reset returns to 0.
 * CanDecodeSelection must succeed before StartAudio, because it sets the slot that StartAudio
 * opens. Payloads travel as raw pointers: the receiver owns one once Post returns true, otherwise
 * it is deleted here.
 */
#include "Quillonview/dab/input/DabInputAnalyzer.h"

#include "Quillonview/dab/DabTrees.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/RawByteBuffer.h"

#include <exception>
#include <memory>
#include <variant>

namespace Dab {

namespace {

// A FIB is 32 bytes on air; its two CRC bytes are not part of the blocks handled here.
constexpr std::size_t kFibDataBytes = 30;

bool IsAudio(const Component& c)
{
    return std::holds_alternative<AudioTransport>(c.transport);
}

}  // namespace

DabInputAnalyzer::DabInputAnalyzer(IMessageHandler* control, const FicDefinition& definition, Analyzer::Clock clock)
    : m_control(control), m_fig(definition, std::move(clock))
{
    m_fig.SetResetHook([this] { OnFigReset(); });
}

DabInputAnalyzer::~DabInputAnalyzer()
{
    // The hook captures this, and m_fig outlives the slots and the selection lock during
    // destruction, so it is detached before any member goes.
    m_fig.SetResetHook({});
}

bool DabInputAnalyzer::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    OnMessage(id, wParam, lParam);
    return true;
}

int32_t DabInputAnalyzer::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    OnMessage(id, wParam, lParam);
    return 0;
}

// Pushed blocks are discarded; data enters through OnFibs and OnSubChannelData.
void DabInputAnalyzer::PushData(std::vector<uint8_t>) {}

RawByteBuffer& DabInputAnalyzer::GetRingBuffer()
{
    // The interface wants a reference, so all analyzers share one zero-size buffer.
    static RawByteBuffer empty(0);
    return empty;
}

void DabInputAnalyzer::OnFibs(const std::uint8_t* data, std::size_t length)
{
    // A trailing partial block is ignored: 65 bytes give blocks at 0 and 30, and the last 5 are
    // skipped.
    for (std::size_t at = 0; at + kFibDataBytes <= length; at += kFibDataBytes)
        m_fig.ProcessFicBlock(data + at, kFibDataBytes);
}

void DabInputAnalyzer::OnSubChannelData(std::int32_t subChId, const std::uint8_t* data, std::size_t length)
{
    // Slot() masks the number with 63, so without this check 64 would feed slot 0.
    if (subChId < 0 || subChId > 63)
        return;
    Slot(subChId).OnData(data, length);
}

void DabInputAnalyzer::OnMessage(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    (void)wParam;
    switch (id) {
    case WM_APP_SNAPSHOT_REQUEST:
        // The request is just a trigger: its content is not read, so it can be freed before the
        // work starts.
        delete reinterpret_cast<SnapshotRequest*>(static_cast<uintptr_t>(lParam));
        BuildSnapshot();
        break;
    case kDabSelectServiceMessage: {
        std::unique_ptr<DabServiceEntry> entry(reinterpret_cast<DabServiceEntry*>(static_cast<uintptr_t>(lParam)));
        if (entry)
            SelectService(*entry);
        break;
    }
    case kDabAudioOnMessage: {
        std::unique_ptr<bool> on(reinterpret_cast<bool*>(static_cast<uintptr_t>(lParam)));
        if (on) {
            std::lock_guard lock(m_selectionLock);
            // The flag is kept even when no slot is decoded yet; CanDecodeSelection later copies
            // it to the slot. A muted slot goes on decoding, so switching on again needs no new
            // Setup.
            m_audioOn = *on;
            if (m_decodedSlot) {
                if (m_audioOn)
                    Slot(*m_decodedSlot).audioOutput = true;
                else
                    StopSound(*m_decodedSlot);  // what was queued stops too
            }
        }
        break;
    }
    default:
        break;
    }
}

void DabInputAnalyzer::BuildSnapshot()
{
    FicSnapshot snapshot = m_fig.Snapshot();
    SubChannelAudioStatusTable audio;
    // Each slot locks itself for its own status, so the table is not a picture of one single
    // instant.
    for (std::size_t n = 0; n < audio.size(); ++n)
        audio[n] = m_slots[n].Status();
    try {
        // Built in a local so that an exception leaves the previous model and snapshot in place.
        Ensemble model;
        model.Build(snapshot, &audio);
        m_ensemble = std::move(model);
        m_snapshot = std::move(snapshot);
        // The model must not keep pointers to the locals of this function: it is aimed at the
        // member copy, and the audio table is let go.
        m_ensemble.snapshot = &m_snapshot;
        m_ensemble.audioStatus = nullptr;
    } catch (const std::exception& e) {
        // The model's error would leave through the message handling into the control thread,
        // where nothing catches it. A model that cannot be built skips this snapshot (logged);
        // the next one tries again.
        auto* log = MakeLogRecord(1, false, WideText::FromUtf8(std::string("DAB: ensemble not built: ") + e.what()));
        if (!m_control || !m_control->Post(WM_APP_LOG, 0, reinterpret_cast<uintptr_t>(log)))
            delete log;
        return;
    }
    AutoSelectService();
    auto* trees = new DabTreesMsg;
    trees->fic = std::make_unique<GenTree>(BuildFicTree(m_snapshot, m_ensemble));
    trees->ensemble = std::make_unique<GenTree>(BuildEnsembleTree(m_ensemble));
    if (!m_control || !m_control->Post(kDabTreesMessage, 0, reinterpret_cast<uintptr_t>(trees)))
        delete trees;
}

void DabInputAnalyzer::UpdateServiceList()
{
    // Runs under m_selectionLock, taken by AutoSelectService. A service with two audio components
    // gives two entries, and a changed order counts as a changed list.
    std::vector<DabServiceEntry> entries;
    for (const Service& service : m_ensemble.GetServices(0))
        for (const Component* c : service.components)
            if (IsAudio(*c) && c->subChId)
                entries.push_back({service.DisplayName(), service.sid, *c->subChId});
    if (entries == m_serviceList)
        return;
    auto* msg = new DabServiceListMsg;
    msg->entries = entries;
    msg->entriesPresent = true;
    msg->audioOn = m_audioOn;
    if (!m_control || !m_control->Post(kDabServiceListMessage, 0, reinterpret_cast<uintptr_t>(msg)))
        delete msg;
    m_serviceList = std::move(entries);
}

void DabInputAnalyzer::AutoSelectService()
{
    std::lock_guard lock(m_selectionLock);
    UpdateServiceList();
    if (m_selectionState == 0) {
        const Service* first = nullptr;
        for (const Service& s : m_ensemble.services)
            if (!s.components.empty() && IsAudio(*s.components.front())) {
                first = &s;
                break;
            }
        // A service shown under its SId has no label yet: wait for it.
        if (!first || !first->label.IsAvailable() || first->label.text.empty())
            return;
        std::int32_t subChId = 0;
        for (const Component* c : first->components)
            if (IsAudio(*c) && c->subChId) {
                subChId = *c->subChId;
                break;
            }
        // Must be set before CanDecodeSelection, which looks up this selection. The control thread
        // is told of it even if the sub-channel is not decodable yet.
        m_selection = {first->DisplayName(), first->sid, subChId};
        m_audioOn = true;
        auto* msg = new DabServiceListMsg;
        msg->selected = m_selection;
        msg->selectionPresent = true;
        msg->audioOn = true;
        if (!m_control || !m_control->Post(kDabServiceListMessage, 0, reinterpret_cast<uintptr_t>(msg)))
            delete msg;
        if (CanDecodeSelection()) {
            StartAudio();
            m_selectionState = 2;
        } else {
            m_selectionState = 1;
        }
    } else if (m_selectionState == 1 && CanDecodeSelection()) {
        StartAudio();
        m_selectionState = 2;
    }
}

void DabInputAnalyzer::SelectService(const DabServiceEntry& entry)
{
    std::lock_guard lock(m_selectionLock);
    // A choice made while the previous one still waits for its sub-channel would be ignored:
    // with a service whose sub-channel never becomes decodable the operator could then select
    // nothing else for as long as the input runs. A choice still waiting is replaced instead.
    if (entry == m_selection)
        return;
    // In state 1 there is nothing to close, since the earlier slot was already stopped when it was
    // left.
    if (m_selectionState == 2 && m_decodedSlot) {
        // The service left is not heard after the switch, also while the new one is pending.
        StopSound(*m_decodedSlot);
        PostSubChannel(false, *m_decodedSlot);
    }
    m_selection = entry;
    if (CanDecodeSelection()) {
        StartAudio();
        m_selectionState = 2;
    } else {
        m_selectionState = 1;
    }
}

// More than a test: on success it silences the old slot and makes the new one m_decodedSlot. On
// failure both stay as they were. The caller holds m_selectionLock.
bool DabInputAnalyzer::CanDecodeSelection()
{
    const Component* found = nullptr;
    for (const Service& s : m_ensemble.services) {
        if (s.sid != m_selection.sid)
            continue;
        for (const Component* c : s.components)
            if (IsAudio(*c) && c->subChId) {
                if (*c->subChId == m_selection.subChId)
                    found = c;
                break;
            }
        break;
    }
    if (!found)
        return false;
    const std::int32_t n = *found->subChId;
    if (n < 0 || n > 63)
        return false;
    const SubChannel& sub = m_ensemble.subChannels[static_cast<std::size_t>(n)];
    // The bit rate sizes the DAB+ super frame in Setup: 64 kbit/s gives 110 * 8 = 880 bytes.
    if (!sub.IsDefined() || !sub.audio || sub.bitRate <= 0)
        return false;
    if (m_decodedSlot)
        StopSound(*m_decodedSlot);
    m_decodedSlot = n;
    Slot(n).audioOutput = m_audioOn;
    return true;
}

void DabInputAnalyzer::StartAudio()
{
    const std::int32_t n = *m_decodedSlot;
    // Setup comes before the open request, so the slot knows its format and output when data
    // arrives. It also forgets the opened rate, so the next PCM reopens the output.
    Slot(n).Setup(m_ensemble.subChannels[static_cast<std::size_t>(n)], m_audioOutput);
    PostSubChannel(true, n);
}

void DabInputAnalyzer::StopSound(std::int32_t subChId)
{
    // The order matters: clearing first would let a block still being decoded queue sound after
    // the clear. Locks are taken selection first, then slot.
    Slot(subChId).StopOutput();
    if (m_audioOutput)
        m_audioOutput->ClearAudio();
}

void DabInputAnalyzer::OnFigReset()
{
    // Runs on the thread that resets the FIG state. The mutex is not recursive, so a reset must
    // not be started while holding it.
    std::lock_guard lock(m_selectionLock);
    if (m_decodedSlot) {
        StopSound(*m_decodedSlot);
        PostSubChannel(false, *m_decodedSlot);
    }
    // State 0 lets a later snapshot select a service again, which also turns audio back on.
    m_selectionState = 0;
    m_decodedSlot.reset();
    m_audioOn = false;
    m_selection = {};
}

void DabInputAnalyzer::PostSubChannel(bool open, std::int32_t subChId)
{
    // Both values travel in the parameters, with no payload to free: opening sub-channel 5 posts 1
    // and 5.
    if (m_control)
        m_control->Post(kDabSubChannelMessage, open ? 1 : 0, static_cast<uint64_t>(subChId));
}

std::int32_t DabInputAnalyzer::SelectionState() const
{
    std::lock_guard lock(m_selectionLock);
    return m_selectionState;
}

std::optional<std::int32_t> DabInputAnalyzer::DecodedSlot() const
{
    std::lock_guard lock(m_selectionLock);
    return m_decodedSlot;
}

bool DabInputAnalyzer::AudioOn() const
{
    std::lock_guard lock(m_selectionLock);
    return m_audioOn;
}

// Returns a copy, so the caller can use it after the lock is released.
DabServiceEntry DabInputAnalyzer::Selection() const
{
    std::lock_guard lock(m_selectionLock);
    return m_selection;
}

}  // namespace Dab
