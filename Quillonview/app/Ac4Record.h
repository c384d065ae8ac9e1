#pragma once
// The AC-4 settings record's copy of the decoded audio PID, and what the panel reads of it: whether
// it is an AC-4 stream (the panel fills its combos only then) and the presentations of its last
// table of contents, labelled as the PID's information tree labels them.

#include "Quillonview/app/DecodingCategory.h"

// Copies the PID record into the settings record; without a PID the record has none.
void FillAc4RecordFromPid(RibbonCmdParamAc4& record, const Pid* pid);
