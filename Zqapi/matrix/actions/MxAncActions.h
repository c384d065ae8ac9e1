#pragma once
// The ancillary-data actions of the DMA-based engine: the parse of one link's received ANC into
// the frame's tables of contents and audio channels, the audio post-processing that turns the
// parsed channels of all links into the frame's audio (channel-status blocks, samples by the
// channel's mode, services of channel pairs), and the build of one link's ANC to transmit from
// the frame's packets, channels and services.
//
// The parse and build contexts, one per link, outlive the frames: they carry what a link's audio
// follows from frame to frame (cadence, block positions, data block numbers). The stage that runs
// a row's decoders (encoders) keeps them and hands them to its actions; one action uses a link's
// context at a time, as frames of a row pass the stage one after the other.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/sdi/MxAncBuilder.h"
#include "Zqapi/sdi/MxAncParser.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Zqapi::Dez1_0 {

// The per-link contexts of a row's input and output (link 0 for one-link standards).
struct MxAncLinkContexts {
    static constexpr std::int32_t kMaxLinks = 4;
    std::array<MxAncParseContext, kMaxLinks> m_Parse;
    std::array<MxAncBuildContext, kMaxLinks> m_Build;
};

class MxActionAncDec : public MxAction {
public:
    // The parser of the frame's timing (which must outlive the action, as the frame does).
    MxActionAncDec(IMxFrame& frame, MxAncLinkContexts* contexts);
    ~MxActionAncDec() override;

    // Parses the buffer (the link's 16-bit ANC) into the frame's common data. Without ok, or on
    // a parse error (logged), the frame's audio and auxiliary sections are switched off for this
    // frame. Result: ZQAPI_E_INVALID_BUF without ok or an ANC buffer, ZQAPI_E_INTERNAL without
    // contexts, common data or an MxRowConfig, else the parse's. Returns 0.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    IMxFrame* m_Frame;
    std::unique_ptr<MxAncParser> m_Parser;
    MxAncLinkContexts* m_Contexts;  // not owned
};

class MxActionAncEnc : public MxAction {
public:
    MxActionAncEnc(IMxFrame& frame, MxAncLinkContexts* contexts);
    ~MxActionAncEnc() override;

    // Sorts the link's packets by line and builds the buffer from the frame's common data,
    // without ST 352 identifiers (the port inserts those it was started with).
    // Result: ZQAPI_E_INTERNAL without ok, contexts, common data or a builder; ZQAPI_E_INVALID_BUF
    // without an ANC buffer; else the build's. Returns Result when ok, else 0.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    IMxFrame* m_Frame;
    std::unique_ptr<MxAncBuilder> m_Builder;
    MxAncLinkContexts* m_Contexts;  // not owned
};

class MxActionAudioPostProc : public MxAction {
public:
    explicit MxActionAudioPostProc(MxAncLinkContexts* contexts = nullptr) : MxAction(kAudioPostProc), m_Contexts(contexts)
    {
    }
    // Without ok the frame's audio is switched off (Result ZQAPI_E_INVALID_BUF); else the
    // frame's audio is finished (MxAudioPostProcess). Returns 0.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    MxAncLinkContexts* m_Contexts;  // not owned; null: no link's group state is known
};

// What the received audio of a frame becomes for the application, over the frame's audio
// channel buffers in order:
// - each channel's status block: the 192 C bits from a block start (Z, bit 3; on HD timing the
//   odd channel of a pair may take the even one's block-start sample), complete only when a
//   whole block lies in this frame;
// - its samples by the buffer's mode: 1 the words as received; 0 PCM as audio in bits 8-31 and
//   data channels emptied; 2 the other way round;
// - services: a present channel opens one, with the rate, word length and channel mode of its
//   complete status, else those of its group's control packet or the defaults, and takes as many
//   following channels as the mode holds; the cadence phase from the control packet or the
//   group's place in the cadence (links[k] the parse context of link k, or null).
void MxAudioPostProcess(IMxFrame& frame, const MxAncParseContext* const* links, std::int32_t numLinks);

}  // namespace Zqapi::Dez1_0
