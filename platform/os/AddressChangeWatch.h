#pragma once
// Waits for changes of the machine's IPv4 addresses: a netlink route socket subscribed to the
// address group, and an event that another thread sets to end the wait. It stands in for the
// overlapped address-change notification of the original platform, which fires once per change
// of the IPv4 address table.
//
// The socket is opened in the network namespace of the thread that calls Open.

#include <atomic>

namespace Platform {

class AddressChangeWatch {
public:
    enum class Result { Changed, Stopped, Timeout, Failed };

    AddressChangeWatch() = default;
    AddressChangeWatch(const AddressChangeWatch&) = delete;
    AddressChangeWatch& operator=(const AddressChangeWatch&) = delete;
    ~AddressChangeWatch();

    // Opens the socket and the stop event. False (with errno's value in `error`) when either
    // cannot be made; then Wait answers Failed.
    bool Open(int& error);
    // Waits up to timeoutMs (negative: no limit) for an address change or the stop event. All
    // notifications waiting on the socket are consumed by one call, so a burst that arrived at
    // once counts as one change. A lost notification (the socket's buffer overran) counts as a
    // change too.
    Result Wait(int timeoutMs);
    // Sets the stop event: the current and every later Wait answers Stopped. Any thread.
    void Stop();
    void Close();

private:
    bool Drain();  // true when an address was added or removed

    int m_socket = -1;
    int m_stopEvent = -1;
    std::atomic<bool> m_stopped{false};
};

}  // namespace Platform
