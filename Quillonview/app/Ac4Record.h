#pragma once
// What the AC-4 settings record carries of the decoded audio PID: its stream types (the panel
// fills its combos only for an AC-4 stream) and the presentations of its last table of contents,
// labelled as the PID's information tree labels them.

#include "Quillonview/app/DecodingCategory.h"

class Pid;

// Copies the PID's facts into the record; without a PID the record says it has none.
void FillAc4RecordFromPid(RibbonCmdParamAc4& record, const Pid* pid);
