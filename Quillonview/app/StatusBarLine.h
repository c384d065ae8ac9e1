#pragma once
// The status bar's panes as one line of text, for the program's -debug output: the state (its
// icon's name and text), then each visible pane by name. Hidden panes are left out.

#include "Quillonview/app/StatusBarModel.h"

#include <string>

struct StatusBarFields {
    StatusIcon icon = StatusIcon::Idle;
    std::u16string state;
    std::u16string rate;
    std::u16string standard;
    std::u16string detail;
    std::u16string device;
    StatusPaneVisibility visible;
};

// "good 188 Byte | rate 1.213.134bps / 100.0% | standard MPEG-TS | detail /x/a.ts | device a.ts"
std::u16string StatusBarLine(const StatusBarFields& fields);
