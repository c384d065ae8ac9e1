/*
 * Carries simulated device-control requests from submission to completion. A node turns each
 * submission into a pooled request, lists it as in flight, tries its own identity answers, and
 * otherwise passes it to the handler, which may complete it then or later. Completion happens once
 * per request and wakes waiters through a condition variable and an optional descriptor. The
 * registry holds the present nodes and tells its listeners of arrivals and removals. Handlers and
 * listeners run without the node's or the registry's main mutex held, so they can call back in.
 */
#include "platform/devices/SimDriverNodes.h"

#include "platform/devices/SimBlockPool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace Platform::Devices {

namespace {

// The drivers' own "request not supported".
constexpr SimIoStatus kSimDriverNotSupported = 0xE0000005u;

// Gives the class part of the path that Add builds for a node without one.
std::string SimClassShortName(const std::string& interfaceClass)
{
    if (interfaceClass == kClassZqa) return "zqa";
    if (interfaceClass == kClassZqPcie) return "zqpcie";
    if (interfaceClass == kClassZqu) return "zqu";
    if (interfaceClass == kClassBb2) return "bb2";
    return "other";
}

}  // namespace

SimIoRequest::SimIoRequest(std::uint64_t handleId, std::uint32_t code, std::vector<std::uint8_t> request,
                           std::uint32_t replyCapacity, int notifyFd)
    : m_handleId(handleId), m_code(code), m_request(std::move(request)), m_replyCapacity(replyCapacity),
      m_notifyFd(notifyFd)
{
}

void SimReplyBytes::Append(const void* bytes, std::size_t n)
{
    // Leaves before the pointer is used, so a null pointer with zero length is fine.
    if (n == 0)
        return;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    // The inline array is used up to its last byte: with 1000 bytes held, 24 more stay inline,
    // while 25 more move everything to the heap.
    if (m_heap.empty() && m_size + n <= kInline) {
        std::memcpy(m_inline + m_size, b, n);
        m_size += n;
        return;
    }
    // The first overflow copies the inline bytes over, because data() returns one contiguous
    // block. From then on m_heap is not empty, so later appends go there until Assign clears it.
    if (m_heap.empty())
        m_heap.assign(m_inline, m_inline + m_size);
    m_heap.insert(m_heap.end(), b, b + n);
    m_size = m_heap.size();
}

namespace {

// Requests let go of by their last holder, with their buffers, for the next ones. The pool lives
// as long as the process: a request may be let go of from a static object's destructor.
class SimIoPool {
public:
    static SimIoPool& Instance()
    {
        static SimIoPool* pool = new SimIoPool;
        return *pool;
    }
    // Returns null when nothing is free; MakeRecord then allocates a new record. The record still
    // carries its previous contents until Prepare resets it.
    SimIoRequest* Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty())
            return nullptr;
        SimIoRequest* io = m_free.back();
        m_free.pop_back();
        return io;
    }
    void Give(SimIoRequest* io)
    {
        {
            // The lock ends with this block, so a record beyond the limit is deleted without
            // holding up other threads.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_free.size() < kKeep) {
                m_free.push_back(io);
                return;
            }
        }
        delete io;
    }
    const std::shared_ptr<SimBlockPool>& Blocks() const { return m_blocks; }

private:
    static constexpr std::size_t kKeep = 256;
    // With the full room reserved here, Give can push a record without the vector reallocating.
    SimIoPool() { m_free.reserve(kKeep); }
    std::mutex m_mutex;
    std::vector<SimIoRequest*> m_free;
    const std::shared_ptr<SimBlockPool> m_blocks = std::make_shared<SimBlockPool>(kKeep);
};

// A request's buffers kept in the pool stay at most this large (a rare large reply is not held
// for ever).
constexpr std::size_t kSimIoKeepBytes = 64 * 1024;
constexpr std::size_t kSimIoUsualBytes = 256;

}  // namespace

// The records and control blocks of this many requests at once are made before the first
// request: a run that comes to have more requests in flight than before (a busy machine lets
// them pile up) still takes them from the pool.
constexpr std::size_t kSimIoWarmRecords = 64;

std::shared_ptr<SimIoRequest> SimIoRequest::Make(std::uint64_t handleId, std::uint32_t code, const void* request,
                                                 std::size_t length, std::uint32_t replyCapacity, int notifyFd)
{
    static std::once_flag warm;
    std::call_once(warm, [] {
        // All the warm-up records must be held at once: releasing each before making the next
        // would just reuse a single one. They go back to the pool when this vector is destroyed.
        std::vector<std::shared_ptr<SimIoRequest>> held;
        held.reserve(kSimIoWarmRecords);
        for (std::size_t i = 0; i < kSimIoWarmRecords; ++i)
            held.push_back(MakeRecord(0, 0, nullptr, 0, 0, -1));
    });
    return MakeRecord(handleId, code, request, length, replyCapacity, notifyFd);
}

std::shared_ptr<SimIoRequest> SimIoRequest::MakeRecord(std::uint64_t handleId, std::uint32_t code, const void* request,
                                                       std::size_t length, std::uint32_t replyCapacity, int notifyFd)
{
    SimIoPool& pool = SimIoPool::Instance();
    SimIoRequest* io = pool.Take();
    if (io == nullptr) {
        // Room for the requests and replies of the usual size, so that a record grows only for
        // a larger one.
        io = new SimIoRequest;
        io->m_request.reserve(kSimIoUsualBytes);
        io->m_reply.reserve(kSimIoUsualBytes);
    }
    io->Prepare(handleId, code, request, length, replyCapacity, notifyFd);
    // The deleter returns the record to the pool instead of freeing it, and the allocator serves
    // the shared pointer's control block, the other allocation a request needs.
    return std::shared_ptr<SimIoRequest>(
        io, [](SimIoRequest* done) { SimIoPool::Instance().Give(done); }, SimPoolAllocator<SimIoRequest>(pool.Blocks()));
}

// Resets every field a previous use may have left, including the mapped reply, which Submit sets
// again afterwards.
void SimIoRequest::Prepare(std::uint64_t handleId, std::uint32_t code, const void* request, std::size_t length,
                           std::uint32_t replyCapacity, int notifyFd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handleId = handleId;
    m_code = code;
    // An oversized buffer is dropped only when the new request doesn't need it: after a
    // 100000-byte request, a 200-byte one frees the buffer, while another of 100000 bytes reuses
    // it.
    if (m_request.capacity() > kSimIoKeepBytes && length <= kSimIoKeepBytes)
        std::vector<std::uint8_t>().swap(m_request);
    const auto* bytes = static_cast<const std::uint8_t*>(request);
    // A null pointer gives an empty request, whatever length was passed.
    m_request.assign(bytes, bytes + (bytes == nullptr ? 0 : length));
    m_replyCapacity = replyCapacity;
    m_notifyFd = notifyFd;
    m_mappedReply = nullptr;
    m_done = false;
    m_status = 0;
    // The size of the coming reply is unknown here, so a large reply buffer is dropped regardless
    // of the new request.
    if (m_reply.capacity() > kSimIoKeepBytes)
        std::vector<std::uint8_t>().swap(m_reply);
    m_reply.clear();
}

bool SimIoRequest::Complete(SimIoStatus status, const std::vector<std::uint8_t>& reply)
{
    return Complete(status, reply.data(), reply.size());
}

bool SimIoRequest::Complete(SimIoStatus status, const void* reply, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first completion wins. A handler may finish a request just as Cancel or MarkRemoved
        // does, and the later call leaves status, reply and descriptor alone.
        if (m_done) return false;
        m_done = true;
        m_status = status;
        // Cutting leaves the status as given: a 57-byte reply to a capacity of 40 stores 40 bytes,
        // with no sign that bytes were lost.
        const std::size_t n = std::min<std::size_t>(size, m_replyCapacity);
        const auto* bytes = static_cast<const std::uint8_t*>(reply);
        m_reply.assign(bytes, bytes + (bytes == nullptr ? 0 : n));
        if (m_notifyFd >= 0) {
            // The waiter owns the descriptor for as long as the request is pending, so it is
            // still open here.
            const std::uint64_t one = 1;
            ssize_t w;
            // Repeats a write interrupted by a signal. It happens under the lock, so Done() can't
            // report true before the descriptor has been signalled.
            do {
                w = write(m_notifyFd, &one, sizeof one);
            } while (w < 0 && errno == EINTR);
        }
    }
    m_doneCv.notify_all();
    return true;
}

bool SimIoRequest::Done() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

void SimIoRequest::WaitDone() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before sleeping, so a request completed earlier returns at once.
    m_doneCv.wait(lock, [this] { return m_done; });
}

// A pending request reads as 0, the same as success, so the status means something only after
// Done() or WaitDone().
SimIoStatus SimIoRequest::Status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::vector<std::uint8_t> SimIoRequest::Reply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reply;
}

std::size_t SimIoRequest::CopyReply(void* out, std::size_t capacity) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies what fits but returns the full stored size, so the caller can notice a short buffer:
    // capacity 16 with a 40-byte reply copies 16 and returns 40.
    const std::size_t n = std::min(capacity, m_reply.size());
    if (n > 0)
        std::memcpy(out, m_reply.data(), n);
    return m_reply.size();
}

bool SimDriverNode::Removed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removed;
}

bool SimDriverNode::OpenHandle(std::uint64_t handleId, bool exclusive)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed || m_exclusive) return false;
    // An exclusive open needs a node with no handles, whereas shared opens may pile up. A refused
    // open changes nothing.
    if (exclusive && !m_handles.empty()) return false;
    m_handles.push_back(handleId);
    m_exclusive = exclusive;
    return true;
}

// Removes one entry for the id and ignores an unknown one. Requests of the handle stay pending;
// ending them is the job of Cancel.
void SimDriverNode::CloseHandle(std::uint64_t handleId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_handles.begin(), m_handles.end(), handleId);
    if (it == m_handles.end()) return;
    m_handles.erase(it);
    if (m_handles.empty()) m_exclusive = false;
}

// The caller must hold m_mutex. Done() takes each request's lock inside it, so the lock order is
// node first, then request.
void SimDriverNode::Prune()
{
    m_inFlight.erase(std::remove_if(m_inFlight.begin(), m_inFlight.end(), [](const SimIoPtr& r) { return r->Done(); }),
                     m_inFlight.end());
}

SimIoPtr SimDriverNode::Submit(std::uint64_t handleId, std::uint32_t code, const std::vector<std::uint8_t>& request,
                               std::uint32_t replyCapacity, int notifyFd, void* mappedReply)
{
    return Submit(handleId, code, request.data(), request.size(), replyCapacity, notifyFd, mappedReply);
}

SimIoPtr SimDriverNode::Submit(std::uint64_t handleId, std::uint32_t code, const void* request, std::size_t length,
                               std::uint32_t replyCapacity, int notifyFd, void* mappedReply)
{
    auto io = SimIoRequest::Make(handleId, code, request, length, replyCapacity, notifyFd);
    io->SetMappedReply(mappedReply);
    {
        // Checking m_removed and listing the request under one lock leaves no gap: a removal
        // either finds the request in m_inFlight or is seen here.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_removed) {
            io->Complete(ENODEV);
            return io;
        }
        Prune();
        m_inFlight.push_back(io);
    }
    // The node's lock is released by now. AnswerIdentity locks it again for the shared block, and
    // a handler may call Pending(); either would deadlock on this non-recursive mutex.
    if (m_spec.m_AnswerIdentity && AnswerIdentity(io)) return io;
    if (m_spec.m_Handler)
        m_spec.m_Handler(io);
    else
        io->Complete(kSimDriverNotSupported);
    return io;
}

void SimDriverNode::Cancel(std::uint64_t handleId)
{
    // Victims are gathered under the lock and completed after it. One that the handler finishes in
    // between keeps its own result, since Complete then returns false.
    std::vector<SimIoPtr> victims;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& r : m_inFlight)
            if (r->HandleId() == handleId) victims.push_back(r);
        Prune();
    }
    for (const auto& r : victims) r->Complete(ECANCELED);
}

std::vector<SimIoPtr> SimDriverNode::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SimIoPtr> out;
    for (const auto& r : m_inFlight)
        if (!r->Done()) out.push_back(r);
    return out;
}

bool SimDriverNode::AnswerIdentity(const SimIoPtr& io)
{
    const auto& cls = m_spec.m_InterfaceClass;
    const auto serial = static_cast<std::uint64_t>(m_spec.m_Serial);
    // Builds a zeroed reply with the 8 serial bytes at the given offset; with size 40 and offset
    // 32 they fill bytes 32 to 39, exactly the end.
    auto replyWithSerial = [&](std::size_t size, std::size_t at) {
        std::vector<std::uint8_t> reply(size, 0);
        std::memcpy(reply.data() + at, &serial, sizeof serial);
        io->Complete(0, reply);
    };
    const std::uint32_t code = io->Code();
    if (cls == kClassZqa && code == kSimIdentZqa) {
        replyWithSerial(40, 32);
        return true;
    }
    if (cls == kClassZqu && code == kSimIdentZqu) {
        replyWithSerial(40, 32);
        return true;
    }
    if (cls == kClassZqPcie && code == kSimIdentZqPcie) {
        replyWithSerial(96, 16);
        return true;
    }
    if (cls == kClassBb2 && code == kSimDeviceBb2 && io->Request().size() == 1 && io->Request()[0] == 2) {
        // The serial takes bytes 1 to 8, an unaligned place, hence the memcpy; the remaining 48
        // bytes stay zero.
        std::vector<std::uint8_t> reply(57, 0);
        reply[0] = 1;  // the record's format
        std::memcpy(reply.data() + 1, &serial, sizeof serial);
        io->Complete(0, reply);
        return true;
    }
    if (cls != kClassZqa) return false;
    if (code == kSimPropertyZqa) {
        // The property exists on sub-devices only; the driver's "not found" otherwise.
        const auto& in = io->Request();
        const char name[] = "SUBDVC_PORT_MAP";
        // The name starts at byte 24 and is compared with its terminator, 16 bytes in all, so a
        // request needs at least 40 bytes and a longer name with this prefix doesn't match. Other
        // properties go to the handler.
        const bool asked = in.size() >= 24 + sizeof name && std::memcmp(in.data() + 24, name, sizeof name) == 0;
        if (!asked) return false;
        io->Complete(m_spec.m_GroupKey != 0 ? 0 : 0xE0000006u, std::vector<std::uint8_t>(328, 0));
        return true;
    }
    if (code == kSimMapShared) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Built on the first mapping and not resized afterwards, so each mapping returns the
            // same address for as long as the node lives.
            if (m_sharedBlock.empty()) {
                m_sharedBlock.assign(512 / 4, 0);
                const auto key = static_cast<std::uint64_t>(m_spec.m_GroupKey);
                // The key is stored high half first: 0x100000002 puts 1 in word 65 (byte 260) and
                // 2 in word 66 (byte 264).
                m_sharedBlock[260 / 4] = static_cast<std::uint32_t>(key >> 32);
                m_sharedBlock[264 / 4] = static_cast<std::uint32_t>(key);
            }
        }
        std::vector<std::uint8_t> reply(16, 0);
        const auto address = reinterpret_cast<std::uint64_t>(m_sharedBlock.data());
        std::memcpy(reply.data() + 8, &address, sizeof address);
        io->Complete(0, reply);
        return true;
    }
    if (code == kSimUnmapShared) {
        // The block itself stays, and a later mapping finds it again.
        io->Complete(0);
        return true;
    }
    return false;
}

void SimDriverNode::MarkRemoved()
{
    std::vector<SimIoPtr> victims;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed = true;
        // Taking the whole list along with setting the flag means no request can be added behind
        // it. Completion follows outside the lock.
        victims.swap(m_inFlight);
    }
    for (const auto& r : victims) r->Complete(ENODEV);
}

SimDriverNodes& SimDriverNodes::Instance()
{
    static SimDriverNodes instance;
    return instance;
}

SimNodePtr SimDriverNodes::Add(SimNodeSpec spec)
{
    SimNodePtr node;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One counter serves all classes and isn't wound back on removal: a first unnamed zqu node
        // gets "/dev/zqsim/zqu/0", and a bb2 node after it "/dev/zqsim/bb2/1".
        if (spec.m_Path.empty())
            spec.m_Path = "/dev/zqsim/" + SimClassShortName(spec.m_InterfaceClass) + "/" + std::to_string(m_nextName++);
        node = std::make_shared<SimDriverNode>(std::move(spec));
        m_nodes.push_back(node);
    }
    Notify(node, true);
    return node;
}

void SimDriverNodes::Remove(const SimNodePtr& node)
{
    if (!node) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
        // Only the caller that takes the node off the list goes on, so a repeated or concurrent
        // Remove neither fails requests nor notifies twice.
        if (it == m_nodes.end()) return;
        m_nodes.erase(it);
    }
    node->MarkRemoved();
    Notify(node, false);
}

void SimDriverNodes::Clear()
{
    std::vector<SimNodePtr> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy because Remove locks the same mutex and edits m_nodes. A node that a
        // listener adds meanwhile isn't in the copy and stays.
        all = m_nodes;
    }
    for (const auto& n : all) Remove(n);
}

SimNodePtr SimDriverNodes::Find(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Add doesn't check for duplicate paths; of two nodes with the same path, the earlier one is
    // found.
    for (const auto& n : m_nodes)
        if (n->Path() == path) return n;
    return nullptr;
}

std::vector<SimNodePtr> SimDriverNodes::List(const std::string& interfaceClass) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SimNodePtr> out;
    for (const auto& n : m_nodes)
        if (n->InterfaceClass() == interfaceClass) out.push_back(n);
    return out;
}

int SimDriverNodes::Subscribe(SimNodeListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextListener++;
    // The callable is shared so that the copy of the list in Notify keeps it alive, even when a
    // listener unsubscribes itself during its own call.
    m_listeners.push_back({id, std::make_shared<SimNodeListener>(std::move(listener))});
    return id;
}

void SimDriverNodes::Unsubscribe(int id)
{
    // Waits for a running notification; being recursive, it also lets a listener unsubscribe from
    // within its call. It is taken before m_mutex, in the same order as in Notify.
    std::lock_guard<std::recursive_mutex> wait(m_notifyMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const Listener& l) { return l.m_Id == id; }),
                      m_listeners.end());
}

void SimDriverNodes::Notify(const SimNodePtr& node, bool arrived)
{
    std::lock_guard<std::recursive_mutex> calling(m_notifyMutex);
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A listener added during this round hears only of later events. If a listener adds a
        // second node during its call, the nested round finishes first, so listeners after it hear
        // of the second node before the first.
        listeners = m_listeners;
    }
    for (const auto& l : listeners) {
        bool still;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checked anew before each call, because an earlier listener in this round may have
            // unsubscribed a later one.
            still = std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener& x) { return x.m_Id == l.m_Id; });
        }
        if (still) (*l.m_Call)(node, arrived);
    }
}

}  // namespace Platform::Devices
