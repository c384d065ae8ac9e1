#pragma once
// qv-zqapi mx send and mx loop: an output row, and a row with an input and an output, of a
// matrix process on SDI ports: the memoryless engine on a second-generation device, the DMA-based
// one on a card with frame memory (ZqapiMxSend.cpp).

namespace ZqapiTool {

int MxSend(int argc, char** argv);
int MxLoop(int argc, char** argv);

}  // namespace ZqapiTool
