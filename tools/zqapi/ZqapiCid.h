#pragma once

namespace ZqapiTool {

// qv-zqapi cid SERIAL PORT FREQ [--seconds N] [--demod]
// qv-zqapi cid --file IQFILE [FREQ] [--seconds N] [--demod] [--fast] [--loop]
int Cid(int argc, char** argv);

}  // namespace ZqapiTool
