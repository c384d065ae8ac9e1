#pragma once
// The frame-buffer and input-status commands of qv-zqapi (ZqapiFrameBuf.cpp, ZqapiAvStatus.cpp).

namespace ZqapiTool {

// avstatus SERIAL:PORT; returns the exit status.
int AvStatus(int argc, char** argv);
// framebuf SERIAL:PORT ...; returns the exit status.
int FrameBuf(int argc, char** argv);

}  // namespace ZqapiTool
