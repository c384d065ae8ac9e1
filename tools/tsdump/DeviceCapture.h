#pragma once
// qv-tsdump --device: what the input thread reads from a port of the maker's hardware, and
// --t2mi: the PLP the input thread's T2-MI decoder takes from a file; each spooled into a file for
// the analysis.

#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <cstdint>
#include <string>

struct DeviceCaptureResult {
    bool ok = false;
    std::string error;   // why it failed
    uint64_t bytes = 0;
    // The receiver values the input thread last reported while the port was locked (all unknown
    // without lock, as the program shows them).
    ReceiverValues receiver;
};

// Parses "SERIAL:PORT" (decimal, both above 0).
bool ParseDeviceArgument(const char* text, uint64_t& serial, int32_t& port);

// Opens the port through the input thread as the program does (a receiver then tuned with
// `tuning` when given) and writes what it delivers to `fd`: for `seconds` when it is above 0,
// else until the port has been quiet for quietMs after its first byte (a port that plays its
// stream once), giving up when nothing came within waitMs.
DeviceCaptureResult CaptureDevice(uint64_t serial, int32_t port, int seconds, int fd, uint32_t quietMs = 1000,
                                  uint32_t waitMs = 10000, const InputParamsRecord* tuning = nullptr);

// Parses "FREQ_HZ:STANDARD[:PLP]" (the program's standard codes, 13 DVB-T2) into a receiver
// tuning record with an 8 MHz bandwidth.
bool ParseTuneArgument(const char* text, InputParamsRecord& record);

// Parses "PID:PLP" (PID 0 to 8190, PLP 0 to 255).
bool ParseT2MiArgument(const char* text, int32_t& pid, int32_t& plp);

// Feeds the transport stream of `path` through the input thread's T2-MI decoder (the PID's
// companion value is the bandwidth code 4, the program's default) and writes the PLP's stream to
// `fd`; done once the file and some null packets behind it went in and nothing came out for
// quietMs.
DeviceCaptureResult CaptureT2Mi(const std::string& path, int32_t pid, int32_t plp, int fd, uint32_t quietMs = 2000);
