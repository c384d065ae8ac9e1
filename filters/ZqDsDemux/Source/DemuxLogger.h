#pragma once
// The demultiplexer library's own logger: its threshold and time origin are this library's alone.

#include "filters/common/ZqDsLogger.h"

ZqDsLogger& DemuxLogger();

// Logs through the demultiplexer's logger with the caller's source position.
#define DEMUX_LOG(level, ...) ZQDS_LOG_TO(DemuxLogger(), level, __VA_ARGS__)
