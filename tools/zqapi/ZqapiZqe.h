#pragma once

namespace ZqapiTool {

// qv-zqapi zqe ADDR describe|call SERVICE:OPERATION [NAME=VALUE]...|read PORT [--mode N] --bytes N
int Zqe(int argc, char** argv);

}  // namespace ZqapiTool
