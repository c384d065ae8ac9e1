#pragma once
// qv-zqapi demod SERIAL PORT TYPE FREQ [--stream TYPE VALUES...] [--stats] [--seconds N]
// qv-zqapi t2mi PID PLP < IN > OUT

namespace ZqapiTool {

int Demod(int argc, char** argv);
int T2Mi(int argc, char** argv);

}  // namespace ZqapiTool
