#pragma once

namespace ZqapiTool {

// qv-zqapi rxfifo SERIAL PORT video|audio DST:PORT [--format N] [--frames N] [--seconds S]
//                 [--data FILE]
int RxFifo(int argc, char** argv);

}  // namespace ZqapiTool
