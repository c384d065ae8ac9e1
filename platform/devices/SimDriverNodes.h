#pragma once
// Simulated device nodes of the maker's four driver classes. No receiver hardware or driver is
// present here: a node is an object of this process that a test (or a simulated device) adds,
// answering device-control requests as bytes through a handler of its own. The device library's
// driver handle reaches a node by its device path as it would reach a driver's device file.
//
// What a node can do: complete a request at once or later (overlapped completion), with reply
// bytes, a driver's own error code or a system error; see its requests cancelled; refuse a
// second open while one handle holds it exclusively; arrive and be removed (its pending
// requests then fail with ENODEV and it cannot be opened again). What it cannot do: serial
// lines, reads and writes of a byte stream, memory mapping, or anything a real driver does
// beyond answering requests.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Devices {

// The device-interface classes of the four driver families, as their drivers register them.
inline constexpr const char* kClassZqa = "{9051D683-157F-44B7-9A22-6B013CCA676A}";
inline constexpr const char* kClassZqPcie = "{18AB1E49-C874-4619-B8AC-62232B4EC41B}";
inline constexpr const char* kClassZqu = "{96A04ED6-FAA1-47FB-A209-E7BEEC779E28}";
inline constexpr const char* kClassBb2 = "{F9882BF6-B32D-4098-801B-EFB0AD1135F9}";

// The outcome of a request: 0 for success, a driver's own code (bit 29 set, 0xE00000xx) or a
// system error number (ECANCELED for a cancelled request, ENODEV for a removed node).
using SimIoStatus = std::uint32_t;

class SimDriverNode;

// A reply put together where a handler answers: up to kInline bytes in place, more on the heap.
class SimReplyBytes {
public:
    static constexpr std::size_t kInline = 1024;
    SimReplyBytes() = default;
    SimReplyBytes(const SimReplyBytes&) = delete;
    SimReplyBytes& operator=(const SimReplyBytes&) = delete;

    void Append(const void* bytes, std::size_t n);
    template <typename T>
    void Put(const T& v)
    {
        Append(&v, sizeof v);
    }
    void Assign(const void* bytes, std::size_t n)
    {
        m_size = 0;
        m_heap.clear();
        Append(bytes, n);
    }
    const std::uint8_t* data() const { return m_heap.empty() ? m_inline : m_heap.data(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    std::uint8_t m_inline[kInline];
    std::vector<std::uint8_t> m_heap;  // once the reply outgrew the inline bytes
    std::size_t m_size = 0;
};

// One device-control request on its way through a node. The node's handler gets it and either
// completes it at once or keeps it and completes it later from any thread. A node's requests
// come from a pool: a request whose last holder lets go of it goes back there with its buffers,
// so that a steady flow of requests allocates nothing.
class SimIoRequest {
public:
    SimIoRequest(std::uint64_t handleId, std::uint32_t code, std::vector<std::uint8_t> request,
                 std::uint32_t replyCapacity, int notifyFd);
    SimIoRequest(const SimIoRequest&) = delete;
    SimIoRequest& operator=(const SimIoRequest&) = delete;

    std::uint32_t Code() const { return m_code; }
    const std::vector<std::uint8_t>& Request() const { return m_request; }
    std::uint32_t ReplyCapacity() const { return m_replyCapacity; }
    std::uint64_t HandleId() const { return m_handleId; }
    // The caller's own reply buffer of a synchronous request (null for an overlapped one): the
    // memory a driver maps for DMA when a request hands it over as its reply buffer.
    void* MappedReply() const { return m_mappedReply; }
    void SetMappedReply(void* buffer) { m_mappedReply = buffer; }

    // Completes the request once (later calls change nothing and return false). A reply longer
    // than the capacity is cut to it.
    bool Complete(SimIoStatus status, const std::vector<std::uint8_t>& reply = {});
    bool Complete(SimIoStatus status, const void* reply, std::size_t size);
    bool Complete(SimIoStatus status, const SimReplyBytes& reply) { return Complete(status, reply.data(), reply.size()); }
    bool Done() const;
    // Waits without limit for the completion.
    void WaitDone() const;
    SimIoStatus Status() const;
    std::vector<std::uint8_t> Reply() const;
    // The reply into `out` (at most `capacity` bytes); returns the reply's size.
    std::size_t CopyReply(void* out, std::size_t capacity) const;

    // A request from the pool (or a new one), made ready as the constructor makes one.
    static std::shared_ptr<SimIoRequest> Make(std::uint64_t handleId, std::uint32_t code, const void* request,
                                              std::size_t length, std::uint32_t replyCapacity, int notifyFd);

private:
    SimIoRequest() = default;
    static std::shared_ptr<SimIoRequest> MakeRecord(std::uint64_t handleId, std::uint32_t code, const void* request,
                                                    std::size_t length, std::uint32_t replyCapacity, int notifyFd);
    void Prepare(std::uint64_t handleId, std::uint32_t code, const void* request, std::size_t length,
                 std::uint32_t replyCapacity, int notifyFd);

    std::uint64_t m_handleId = 0;
    std::uint32_t m_code = 0;
    std::vector<std::uint8_t> m_request;
    std::uint32_t m_replyCapacity = 0;
    int m_notifyFd = -1;  // an eventfd written on completion, -1 for none
    void* m_mappedReply = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_doneCv;
    bool m_done = false;
    SimIoStatus m_status = 0;
    std::vector<std::uint8_t> m_reply;
};

using SimIoPtr = std::shared_ptr<SimIoRequest>;
// A node's answer to its requests; runs on the thread that issued the request.
using SimIoHandler = std::function<void(const SimIoPtr&)>;

// The identification requests every family's driver answers itself (unless a node leaves them
// to its handler): the serial number, and for a card of several sub-devices the key that groups
// them, read from a block of the driver's shared data.
inline constexpr std::uint32_t kSimIdentZqa = 0xB02C7076;     // 40-byte reply, serial at 32
inline constexpr std::uint32_t kSimIdentZqPcie = 0xAFC86EE6;  // 96-byte reply, serial at 16
inline constexpr std::uint32_t kSimIdentZqu = 0xB1BC76B6;     // 40-byte reply, serial at 32
inline constexpr std::uint32_t kSimPropertyZqa = 0xB02C7132;  // named property, "SUBDVC_PORT_MAP"
inline constexpr std::uint32_t kSimMapShared = 0xB02C7086;    // maps the shared data block
inline constexpr std::uint32_t kSimUnmapShared = 0xB02C708A;  // releases it
inline constexpr std::uint32_t kSimDeviceBb2 = 0xB0917526;    // Bb2 device requests: [2] reads the
                                                              // 57-byte information record, format 1
                                                              // at 0, serial at 1

// What a node tells about itself: its class, its name, a serial number and, for a sub-device of
// a card that shows several devices, the key of its group (0: none).
struct SimNodeSpec {
    std::string m_InterfaceClass;
    std::string m_FriendlyName;
    std::string m_Path;  // empty: the registry names it
    std::int64_t m_Serial = 0;
    std::int64_t m_GroupKey = 0;
    bool m_AnswerIdentity = true;  // false: the identification requests go to the handler too
    SimIoHandler m_Handler;        // null: every other request fails with "not supported"
};

class SimDriverNode {
public:
    explicit SimDriverNode(SimNodeSpec spec) : m_spec(std::move(spec)) {}

    const std::string& Path() const { return m_spec.m_Path; }
    const std::string& InterfaceClass() const { return m_spec.m_InterfaceClass; }
    const std::string& FriendlyName() const { return m_spec.m_FriendlyName; }
    std::int64_t Serial() const { return m_spec.m_Serial; }
    std::int64_t GroupKey() const { return m_spec.m_GroupKey; }
    bool Removed() const;

    // Opens a handle: false when removed, when an exclusive handle holds the node, or when an
    // exclusive open meets another handle. Every successful open is closed once.
    bool OpenHandle(std::uint64_t handleId, bool exclusive);
    void CloseHandle(std::uint64_t handleId);

    // Hands a request to the handler and returns it (done or not). A removed node completes it
    // with ENODEV at once.
    SimIoPtr Submit(std::uint64_t handleId, std::uint32_t code, const std::vector<std::uint8_t>& request,
                    std::uint32_t replyCapacity, int notifyFd, void* mappedReply = nullptr);
    // The same with the request's bytes where they lie (the request is taken from the pool).
    SimIoPtr Submit(std::uint64_t handleId, std::uint32_t code, const void* request, std::size_t length,
                    std::uint32_t replyCapacity, int notifyFd, void* mappedReply = nullptr);
    // Completes every unfinished request of the handle with ECANCELED and no reply.
    void Cancel(std::uint64_t handleId);
    // The requests the handler kept and has not completed yet, oldest first.
    std::vector<SimIoPtr> Pending() const;

private:
    friend class SimDriverNodes;
    void MarkRemoved();
    void Prune();
    // Answers the family's identification requests; false for any other request.
    bool AnswerIdentity(const SimIoPtr& io);

    SimNodeSpec m_spec;
    mutable std::mutex m_mutex;
    bool m_removed = false;
    std::vector<std::uint64_t> m_handles;
    bool m_exclusive = false;
    std::vector<SimIoPtr> m_inFlight;
    // The driver's shared data block of a sub-device, mapped by kSimMapShared.
    std::vector<std::uint32_t> m_sharedBlock;
};

using SimNodePtr = std::shared_ptr<SimDriverNode>;

// Arrival (true) or removal (false) of a node.
using SimNodeListener = std::function<void(const SimNodePtr& node, bool arrived)>;

// The process's simulated nodes. Empty unless a test or a simulated device adds some.
class SimDriverNodes {
public:
    static SimDriverNodes& Instance();

    // Adds a node and tells the listeners of its arrival. A node without a path is named
    // "/dev/zqsim/<class>/<n>".
    SimNodePtr Add(SimNodeSpec spec);
    // Removes a node: its pending requests fail with ENODEV, its path no longer opens, and the
    // listeners hear of the removal.
    void Remove(const SimNodePtr& node);
    // Removes every node (a test's clean-up).
    void Clear();

    // The present node at the path, or null.
    SimNodePtr Find(const std::string& path) const;
    // The present nodes of a class in order of arrival.
    std::vector<SimNodePtr> List(const std::string& interfaceClass) const;

    // Listeners are called on the thread that adds or removes, outside the registry's lock.
    // Unsubscribe waits for a call in progress on another thread.
    int Subscribe(SimNodeListener listener);
    void Unsubscribe(int id);

private:
    struct Listener {
        int m_Id;
        std::shared_ptr<SimNodeListener> m_Call;
    };
    void Notify(const SimNodePtr& node, bool arrived);

    mutable std::mutex m_mutex;
    std::vector<SimNodePtr> m_nodes;
    std::vector<Listener> m_listeners;
    int m_nextListener = 1;
    unsigned m_nextName = 0;
    std::recursive_mutex m_notifyMutex;  // held while listeners run, so that Unsubscribe can wait
};

}  // namespace Platform::Devices
