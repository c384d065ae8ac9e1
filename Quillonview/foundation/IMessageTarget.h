#pragma once
// Where a worker posts a window message: the main window on the GUI side (through the GUI
// platform layer, which turns the post into a queued event), a recorder in tests, stderr in
// headless runs. Messages keep their WM_APP numbers. Posting never waits for the receiver.

#include <cstdint>

class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Queues the message and returns at once; false when the receiver is gone. A payload passed
    // in lParam belongs to the receiver once the post succeeded.
    virtual bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;
};
