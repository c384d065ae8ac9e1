#pragma once

namespace ZqapiTool {

// qv-zqapi recv SERIAL PORT [--mode M] [--bytes N] [--ip ADDR:PORT[@SOURCE]]
int Recv(int argc, char** argv);

}  // namespace ZqapiTool
