#pragma once
// qv-zqapi mx send and mx loop: an output row, and a row with an input and an output, of the
// memoryless matrix process on SDI ports of a second-generation device (ZqapiMxSend.cpp).

namespace ZqapiTool {

int MxSend(int argc, char** argv);
int MxLoop(int argc, char** argv);

}  // namespace ZqapiTool
