#pragma once
// The pixel commands of qv-zqapi: convert and transform raw frames from standard input to output.

namespace ZqapiTool {

// convert FROM TO W H; returns the exit status.
int Convert(const char* from, const char* to, const char* width, const char* height);
// transform OP W H; returns the exit status.
int Transform(const char* op, const char* width, const char* height);

}  // namespace ZqapiTool
