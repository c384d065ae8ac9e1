#pragma once
// Around the DMA engine's frames: a process that gives a row an input stage, an encoder and
// output stages on fake channels, a source of stand-in ancillary actions, and a describer that
// writes a frame's graphs as text (one line per action: its kind, what it converts, how it gets
// its memory and which actions it waits for).

#include "Zqapi/matrix/actions/Mx4kActions.h"
#include "Zqapi/matrix/actions/MxRaw4kSplit.h"
#include "Zqapi/matrix/actions/MxTransformAction.h"
#include "Zqapi/matrix/dma/MxAncActionSource.h"
#include "Zqapi/matrix/dma/MxDmaFrame.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DmaFrameFakes {

using namespace DmaStageFakes;
using Zqapi::Dez1_0::MxFrameCollection;
using Zqapi::Dez1_0::MxFrameImpl;

// The parse, audio and build actions the other stages give; they only record their runs.
class StandInAction : public MxAction {
public:
    explicit StandInAction(std::int32_t type, std::int32_t link) : MxAction(type), m_Link(link) {}
    ZQAPI_RESULT Execute(IMxFrame&, bool ok) override { return Finish(ok ? ZQAPI_OK : ZQAPI_E_INTERNAL); }
    std::int32_t m_Link;
};

class StandInAncSource : public IMxAncActionSource {
public:
    MxAction* NewAncDec(IMxFrame&, std::int32_t link) override { return new StandInAction(MxAction::kAncDec, link); }
    MxAction* NewAudioPostProc(IMxFrame&) override { return new StandInAction(MxAction::kAudioPostProc, 0); }
    MxAction* NewAncEnc(IMxFrame&, std::int32_t link) override { return new StandInAction(MxAction::kAncEnc, link); }
};

// One row: an input on a fake PCIe channel with `decodeThreads`, and optionally an encoder with
// `encodeThreads` and one output stage.
class Process : public IMxDmaFrameHost {
public:
    Process(std::int32_t code, std::int32_t linkStd, std::int32_t decodeThreads, bool withInput = true,
            std::int32_t encodeThreads = -1)
    {
        if (withInput) {
            m_Input.SetStandard(code, linkStd);
            m_Input.Add(false, 2172);
            m_Input.Bind(&m_Host, 0);
            m_Input.SetAncActionSource(&m_Source);
            m_Input.StartThreads(1, decodeThreads);
        }
        if (encodeThreads >= 0) {
            m_Output.SetStandard(code, linkStd);
            m_Output.Add(true, 2172);
            m_Output.Bind(&m_Host, 0);
            m_Encoder.Bind(&m_Host, 0);
            m_Encoder.SetAncActionSource(&m_Source);
            m_Encoder.StartThreads(encodeThreads);
            m_HasOutput = true;
        }
        m_HasInput = withInput;
    }
    ~Process() override
    {
        if (m_HasInput)
            m_Input.StopThreads();
        if (m_HasOutput)
            m_Encoder.StopThreads();
    }
    MxPreProcess* GetRowPreProcess(std::uint32_t) override { return m_HasInput ? &m_Input : nullptr; }
    MxEncoder* GetRowEncoder(std::uint32_t) override { return m_HasOutput ? &m_Encoder : nullptr; }
    std::vector<MxOutpDma*> GetRowOutpDmas(std::uint32_t) override
    {
        return m_HasOutput ? std::vector<MxOutpDma*>{&m_Output} : std::vector<MxOutpDma*>{};
    }

    FakeHost m_Host;
    StandInAncSource m_Source;
    OnFakes<MxPreProcess> m_Input;
    OnFakes<MxOutpDma> m_Output;
    MxEncoder m_Encoder;
    bool m_HasInput = false;
    bool m_HasOutput = false;
};

inline MxRowConfig* NewRow(const std::function<void(MxRowConfig&)>& set)
{
    auto* c = new MxRowConfig;
    c->m_Enable = true;
    set(*c);
    return c;
}

// A collection of one frame of the row (the row's reference is handed over).
inline MxFrameCollection* NewCollection(Process& process, MxRowConfig* row, std::int32_t code, std::int32_t linkStd,
                                        std::int32_t kind, MxFrameCollCacheRecord* owner = nullptr,
                                        std::uint32_t generation = 0)
{
    auto* c = new MxFrameCollection(&process, kind, {{row, 0}}, owner, generation, ZqVideoStandard{code, 0}, linkStd);
    row->Release();
    return c;
}

inline std::string Kind(const MxAction& a)
{
    switch (a.m_Type) {
    case MxAction::kAncDec: return "ancdec";
    case MxAction::kAudioPostProc: return "audio";
    case MxAction::kAncEnc: return "ancenc";
    case MxAction::kDma: return "dma";
    case MxAction::kTf: return "tf";
    case MxAction::kInit: return "init";
    case MxAction::kSplit4k: return "split4k";
    case MxAction::kCombine4k: return "combine4k";
    case MxActionSplit4kRaw::kSplit4kRaw: return "split4kraw";
    case MxAction::kCombine4kRaw: return "combine4kraw";
    case MxAction::kWssDec: return "wssdec";
    case MxAction::kWssEnc: return "wssenc";
    case MxAction::kLine21Dec: return "line21dec";
    case MxAction::kLine21Enc: return "line21enc";
    default: return "?";
    }
}

// What a buffer is, as the tables write it: "video f1 fmt 1", "raw fmt 1", "anc fmt 2", "line f2".
inline std::string BufName(const MxFrameBuffers* data, const MxDataBuf* b)
{
    if (b == nullptr)
        return "none";
    if (data != nullptr)
        for (int i = 0; i < 4; ++i)
            if (b == data->m_LineBufs[i])
                return "line" + std::to_string(i);
    switch (b->m_BufType) {
    case MX_DATABUF_VIDEO: {
        const auto* v = static_cast<const MxDataBufVideo*>(b);
        return "video f" + std::to_string(v->m_FieldSelector) + " fmt " + std::to_string(v->m_Desc->m_PxFmt);
    }
    case MX_DATABUF_RAWSDI: return "raw fmt " + std::to_string(static_cast<const MxDataBufRawSdi*>(b)->m_Desc->m_Format);
    case MX_DATABUF_ANC: return "anc fmt " + std::to_string(static_cast<const MxDataBufAnc*>(b)->m_PxFmt);
    default: return "buf";
    }
}

// The lists as "L<list>: <kind> [<source> -> ]<buffer> [shared|own] <- <prerequisites>"; the
// transfers are named "in<i>" (input) and "out<i>" (output), the actions "L<list>.<pos>".
inline std::vector<std::string> Describe(const MxActionLists& lists, const MxFrameBuffers* data,
                                         const std::vector<MxActionDma*>& input,
                                         const std::vector<MxActionDma*>& output = {})
{
    std::map<const MxAction*, std::string> names;
    for (std::size_t i = 0; i < input.size(); ++i)
        names[input[i]] = "in" + std::to_string(i);
    for (std::size_t i = 0; i < output.size(); ++i)
        names[output[i]] = "out" + std::to_string(i);
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (std::size_t p = 0; p < lists[l].size(); ++p)
            names[lists[l][p]] = "L" + std::to_string(l) + "." + std::to_string(p);
    std::vector<std::string> out;
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (const MxAction* a : lists[l]) {
            std::string s = "L" + std::to_string(l) + ": " + Kind(*a);
            if (a->m_Type == MxAction::kTf) {
                const auto* tf = static_cast<const MxActionTf*>(a);
                s += " " + BufName(data, tf->m_SrcBuf) + " -> " + BufName(data, a->m_Buf) +
                     (tf->m_Shared ? " shared" : " own");
            } else if (a->m_Type == MxAction::kCombine4k) {
                s += " " + std::to_string(static_cast<const MxActionCombine4k*>(a)->m_Links.m_Bufs.size()) + " links";
            } else if (a->m_Type == MxAction::kCombine4kRaw) {
                s += " " + std::to_string(static_cast<const MxActionCombine4kRaw*>(a)->m_Links.m_Bufs.size()) +
                     " links";
            } else if (a->m_Type == MxAction::kSplit4k) {
                const auto* sp = static_cast<const MxActionSplit4k*>(a);
                s += " " + std::to_string(sp->m_FirstLine) + "+" + std::to_string(sp->m_NumLines) + " " +
                     std::to_string(sp->m_Links.m_Bufs.size()) + " links";
            } else if (a->m_Buf != nullptr) {
                s += " " + BufName(data, a->m_Buf);
            }
            if (!a->m_Prerequisites.empty()) {
                s += " <-";
                for (const MxAction* p : a->m_Prerequisites)
                    s += " " + (names.count(p) ? names[p] : std::string("?"));
            }
            out.push_back(s);
        }
    return out;
}

inline const std::vector<MxActionDma*>& InputActions(const MxFrameImpl& f)
{
    static const std::vector<MxActionDma*> none;
    return f.m_InputDma != nullptr ? f.m_InputDma->m_Actions : none;
}

}  // namespace DmaFrameFakes
