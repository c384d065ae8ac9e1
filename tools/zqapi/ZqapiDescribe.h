#pragma once
// qv-zqapi describe SERIAL: what a second-generation device says about itself, as one JSON
// document (see ZqapiDescribe.cpp).

namespace ZqapiTool {

int Describe(int argc, char** argv);

}  // namespace ZqapiTool
