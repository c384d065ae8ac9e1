#pragma once
// The SDI commands of qv-zqapi: video-standard detection and the classic ancillary-data builder
// and parser on word files (see ZqapiSdi.cpp).

namespace ZqapiTool {

// sdi ...; returns the exit status.
int Sdi(int argc, char** argv);
// anc ...; returns the exit status.
int Anc(int argc, char** argv);
// anc mx-embed|mx-deembed ... (ZqapiMxAnc.cpp).
int MxAnc(int argc, char** argv);
// vbi vitc|teletext|index|line21|wss ... (ZqapiMxAnc.cpp).
int Vbi(int argc, char** argv);
// sdi read ... and sdi write ... on an SDI port of a PCIe card (ZqapiSdiFrames.cpp).
int SdiRead(int argc, char** argv);
int SdiWrite(int argc, char** argv);
// mx fill|rx|tx ...: matrix frames (ZqapiMxFrames.cpp).
int MxFrames(int argc, char** argv);
// mx receive ...: one input row of a public matrix process (ZqapiMxReceive.cpp).
int MxReceive(int argc, char** argv);

}  // namespace ZqapiTool
