#pragma once
// qv-zqapi flash SERIAL write FILE [--offset BYTES]: a file programmed into a card's CFI flash,
// read back, and the identity of what was read ("0x" and its MD5 digest text) with the commands
// the simulated flash accepted. qv-zqapi modlimit SERIAL PORT CODE [TYPE E0 E1 E2 FREQ]: a limit
// of a modulator port, for given modulation parameters when they follow.

namespace ZqapiTool {

int Flash(int argc, char** argv);
int ModLimit(int argc, char** argv);

}  // namespace ZqapiTool
