#pragma once
// qv-zqapi mx row: a row configuration checked as an input or output stage checks it, then
// completed for the standard (ZqapiMxRow.cpp).

namespace ZqapiTool {

int MxRow(int argc, char** argv);

}  // namespace ZqapiTool
