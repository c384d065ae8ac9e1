#pragma once
// The parameters that follow a newly opened input. When an input opens (or fails to, or only its
// kind changes), the device settings of its source become the current ones, a new input parameter
// record is made for its adapter and kind and loaded from them, the T2-MI choice starts afresh,
// and what only the input side knows of an opened file (the flow of a capture, the address of an
// ATSC 3.0 file) is asked of it. The record then goes to the control thread as the tuning record,
// and what was accepted is stored back into the device settings.
//
// Plain: the main window hands in the options (a working copy), the control thread and the T2-MI
// record, and carries out the window-side effects the results ask for.

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/GuiParamsT2Mi.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/inputs/AdapterDescription.h"
#include "Quillonview/inputs/InputParamsRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IMessageHandler;

class InputParameters {
public:
    // What was opened: the source text, the adapter that stands for it (none for no input) and
    // the application's input kind afterwards; `changed` when the source is not the one before.
    struct Opened {
        std::u16string source;
        std::shared_ptr<const Adapter::Description> adapter;
        int32_t kind = 0;
        bool changed = false;
    };

    // On `options` (the window's working copy): selects the source's device settings with the
    // kind as their standard, makes the record for the adapter and kind and loads it from those
    // settings, puts the T2-MI choice back to its defaults when the source changed or the kind is
    // not a transport-stream kind, and fills what the kind takes from elsewhere (the OTT address
    // from the recent list; a capture's flow and an ATSC 3.0 file's address from the input side,
    // asked with WM_APP+0x3E on `control`, which may be none).
    void Follow(CQvxOptions& options, const Opened& opened, GuiParamsT2Mi& t2mi, IMessageHandler* control);

    // The outcome of sending the record.
    struct SendResult {
        bool answer = false;          // what the caller reports: accepted, or nothing to send
        bool sent = false;            // a tuning record went to the control thread
        bool accepted = false;        // the control thread answered 0
        bool resetAnalysis = false;   // the analysis starts afresh on the new parameters
        bool showTabs = false;        // the panes show the tabs of the new modulation standard
    };
    // Sends the current record as the tuning record (WM_APP+0x1D) when it holds valid values,
    // and stores what was accepted into the current device settings of `options` and its
    // recent lists. `appKind` is the application's input kind (it marks the Korean ATSC 3.0).
    SendResult Send(CQvxOptions& options, int32_t appKind, IMessageHandler* control);

    // The tuning record of a parameter record; false for a kind that sends none (OTT).
    static bool MakeTuningRecord(const GuiParams& params, int32_t appKind, InputParamsRecord& record);

    // The record of the current input, none before the first input or for an adapter that
    // cannot serve the kind.
    GuiParams* Current() const { return m_params.get(); }
    const std::shared_ptr<const Adapter::Description>& AdapterDescription() const { return m_adapter; }

    // The source to open when the operator changes the input kind from `current` to `kind`:
    // leaving OTT, the source used last under a kind of the new kind's family (none: empty);
    // else the running source when its adapter (of `adapterModes`, bit n for kind n) serves the
    // new kind; else none.
    static std::u16string SourceForKind(const CQvxOptions& options, int32_t current, int32_t kind,
                                        uint32_t adapterModes, const std::u16string& source);

    // The recent files of the kind's family: the paths of the file sources among the device
    // settings, newest first, at most `limit`.
    static std::vector<std::u16string> RecentFiles(const CQvxOptions& options, int32_t kind, size_t limit = 16);

private:
    std::shared_ptr<const Adapter::Description> m_adapter;
    std::unique_ptr<GuiParams> m_params;
};
