#pragma once
// What the offscreen window tests hand the main frame of the application: the options, an input
// kind the frame reads and sets, and a control thread (none when null) that never has to stop.

#include "Quillonview/app/views/MainFrame.h"

#include <cstdint>

inline CMainFrame::AppAccess TestFrameAccess(CQvxOptions& options, int32_t& kind, IMessageHandler* control)
{
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&kind] { return kind; };
    access.setInputKind = [&kind](int32_t k) { kind = k; };
    access.controlThread = [control] { return control; };
    access.stopControlThread = [] {};
    return access;
}
