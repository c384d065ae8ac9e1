#pragma once
// The service commands of qv-zqapi: one request of a device-service client per invocation.

namespace ZqapiTool {

// svc global|zqe|demod REQUEST [ARGUMENTS]; returns the exit status.
int Service(int argc, char** argv);

}  // namespace ZqapiTool
