#pragma once
// What the offscreen window tests hand the main frame of the application: the options, an input
// kind the frame reads and sets, a control thread (none when null) that never has to stop, and an
// operator who picks the system's temporary folder whenever a folder is asked for.

#include "Quillonview/app/views/MainFrame.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

inline CMainFrame::AppAccess TestFrameAccess(CQvxOptions& options, int32_t& kind, IMessageHandler* control)
{
    CMainFrame::AppAccess access;
    access.options = &options;
    access.inputKind = [&kind] { return kind; };
    access.setInputKind = [&kind](int32_t k) { kind = k; };
    access.controlThread = [control] { return control; };
    access.stopControlThread = [] {};
    access.chooseFolder = [](const std::u16string&, const std::u16string&) -> std::optional<std::u16string> {
        return std::filesystem::temp_directory_path().u16string();
    };
    return access;
}
