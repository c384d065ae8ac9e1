#pragma once
// The Dolby decoder library's own logger: its threshold and time origin are this library's alone.

#include "filters/common/ZqDsLogger.h"

ZqDsLogger& DolbyLogger();

// Logs through the Dolby decoder's logger with the caller's source position.
#define DOLBY_LOG(level, ...) ZQDS_LOG_TO(DolbyLogger(), level, __VA_ARGS__)
