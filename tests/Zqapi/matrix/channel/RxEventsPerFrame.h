#pragma once
// The frame events a receive channel gives per frame of its device: collected over real time on
// a simulated device, checked against what a block with quarter-period events gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Zqapi/matrix/channel/MxChannelMemless.h"

namespace MxChannelTest {

using namespace Zqapi;

// The second values of the events of each frame (by extended frame number), in order, until
// `frames` frames have had events or a minute passed (a guard against a hang only).
inline std::map<std::uint64_t, std::vector<std::uint32_t>> CollectRxEventsPerFrame(MxChannelMemlessRx& ch,
                                                                                  std::size_t frames)
{
    std::map<std::uint64_t, std::vector<std::uint32_t>> byFrame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (byFrame.size() < frames && std::chrono::steady_clock::now() < deadline) {
        MxFrameEvent event;
        const ZQAPI_RESULT r = ch.WaitFrameEvent(event, 100);
        if (r == ZQAPI_E_TIMEOUT)
            continue;
        EXPECT_EQ(r, ZQAPI_OK);
        if (r != ZQAPI_OK)
            break;
        byFrame[event.m_FrameNumber].push_back(event.m_Second);
    }
    return byFrame;
}

// Each frame's events begin with its start (second value 0), which comes once; at most one
// middle (2); at most four in all. A host that looks late may see fewer, never more.
inline void ExpectRxEventsOfDeviceFrames(const std::map<std::uint64_t, std::vector<std::uint32_t>>& byFrame)
{
    for (const auto& [frame, seconds] : byFrame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_FALSE(seconds.empty());
        EXPECT_LE(seconds.size(), 4u);
        EXPECT_EQ(seconds.front(), 0u);
        EXPECT_EQ(std::count(seconds.begin(), seconds.end(), 0u), 1);
        EXPECT_LE(std::count(seconds.begin(), seconds.end(), 2u), 1);
    }
}

}  // namespace MxChannelTest
