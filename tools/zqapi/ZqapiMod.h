#pragma once
// qv-zqapi modcheck TYPE E0 E1 E2: the check of a modulation control made of a type and its three
// packed values, and the modulation kit's TS rate of its first stream.

namespace ZqapiTool {

int ModCheck(int argc, char** argv);

}  // namespace ZqapiTool
