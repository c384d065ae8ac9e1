#pragma once
// qv-zqapi scan [--nic] [--network]: a line per port of the port scan.

namespace ZqapiTool {

int Scan(int argc, char** argv);

}  // namespace ZqapiTool
