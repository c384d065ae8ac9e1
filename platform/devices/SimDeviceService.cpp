/*
 * Plays a request-and-reply service over a local pipe with canned answers, so that a client can be
 * run against set results, delays and refusals. Serve logs each request and hands it to Answer,
 * which picks the reply by the 32-bit code that opens the body and by which of two pipe names it
 * serves. A registration request makes ConnectBack open a second pipe to the client, and events
 * travel there, so a scan's progress reaches only clients registered before it. One mutex guards
 * the log, the open streams, the stored records and the event descriptors, which are shared
 * between threads.
 */
#include "platform/devices/SimDeviceService.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Devices {

namespace {

// Appends text as UTF-16LE by following each byte with a zero, which holds for ASCII only, then a
// two-byte terminator. "AB" becomes 41 00 42 00 00 00.
void SimPutWide(std::vector<std::uint8_t>& b, const std::string& text)
{
    for (char c : text) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

std::string SimHex(const std::uint8_t* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// A registration's pipe name: 64 UTF-16 characters at offset 4.
std::string SimWideName(const std::vector<std::uint8_t>& body)
{
    std::string name;
    for (std::size_t i = 0; i < 64 && 5 + 2 * i < body.size(); ++i) {
        // Both bytes of a unit must lie inside the body, so a name cut off mid-unit ends at the
        // last whole one.
        const char16_t c = static_cast<char16_t>(body[4 + 2 * i] | (body[5 + 2 * i] << 8));
        if (c == 0) break;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// A request's text (UTF-16LE from offset 4 up to its zero) as narrow text; the forms are ASCII.
std::string SimRequestText(const std::vector<std::uint8_t>& body)
{
    std::string text;
    for (std::size_t i = 4; i + 1 < body.size(); i += 2) {
        const unsigned c = body[i] | (body[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

// The decimal text of a value element <Name>value</Name>, empty when there is none.
std::string SimElementText(const std::string& text, const std::string& name)
{
    const std::size_t open = text.find("<" + name + ">");
    if (open == std::string::npos) return {};
    // The 2 skips the angle brackets around the name. An element without its closing tag counts as
    // absent.
    const std::size_t begin = open + name.size() + 2;
    const std::size_t end = text.find("</" + name + ">", begin);
    return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

}  // namespace

SimDeviceService::SimDeviceService(std::string pipe, SimServiceState state) : m_pipe(std::move(pipe)), m_state(std::move(state)) {}

// Stopping comes first, while the members still exist: the spawned event senders capture this and
// use them.
SimDeviceService::~SimDeviceService() { Stop(); }

bool SimDeviceService::Start() { return StartServer(m_pipe, 8); }

void SimDeviceService::Stop() { StopServer(); }

// Returns a copy taken under the lock, since serving may append at the same time.
std::vector<std::string> SimDeviceService::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void SimDeviceService::Serve(int fd)
{
    ServeFrames(fd, [this](const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& body,
                           std::vector<std::uint8_t>& reply, bool& hugeLength) {
        {
            // Logged before answering, so requests that get no reply show up too. The inner scope
            // releases the mutex before Answer, which locks it again itself; a std::mutex held
            // twice by one thread would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back(m_pipe + " " + SimHex(header.data(), header.size()) + " " + SimHex(body.data(), body.size()));
        }
        if (!Answer(body, reply)) return false;
        hugeLength = m_state.m_HugeLength && SimPipeGet32(body, 0) != 0;  // the version request is answered right
        return true;
    });
}

bool SimDeviceService::Answer(const std::vector<std::uint8_t>& body, std::vector<std::uint8_t>& reply)
{
    const std::int32_t code = SimPipeGet32(body, 0);
    reply.clear();
    // The version reply carries four numbers at offsets 8, 12, 16 and 20 and a zero result
    // whatever m_Result says. It is tested before the mute code, so a mute code of 0 silences
    // nothing.
    if (code == 0) {
        reply.assign(24, 0);
        for (int i = 0; i < 4; ++i) SimPipePut32(reply, 8 + 4 * static_cast<std::size_t>(i), m_state.m_Version[i]);
        return true;
    }
    if (code == -1 || code == m_state.m_MuteCode) return false;
    // Common head of the other replies: a zero word, then the configured result at offset 4. The
    // branches below append from offset 8; a code none of them knows gets the head alone.
    reply.assign(8, 0);
    SimPipePut32(reply, 4, m_state.m_Result);
    if (m_pipe == "ZqeRecvPipe") {
        if (code == 3) {
            // The mask follows the 64-character name: 4 + 128 = 132. A zero mask does not use up
            // the single connect-back, while the first nonzero one does, so repeated registrations
            // open no further pipe.
            const std::int32_t mask = SimPipeGet32(body, 132);
            if (mask != 0 && !m_connectedBack.exchange(true)) ConnectBack(SimWideName(body));
        } else if (code == 1) {
            // The shift needs the 64-bit operand, as it would overflow an int. The low half of the
            // value is zero, so a reader that takes only 32 bits sees 0.
            SimPipePut64(reply, 8, std::int64_t{1} << 40);
            SimPipePut32(reply, 16, 2);
            SimPipePut32(reply, 20, 3);
        } else if (code == 2 || code == 11) {
            if (m_state.m_ListDelayMs > 0) {
                // Waits on the stop descriptor instead of sleeping: a timeout returns 0 and the
                // answer follows, anything else gives up without a reply, so a long delay does not
                // hold up the stop.
                pollfd p{StopFd(), POLLIN, 0};
                if (poll(&p, 1, m_state.m_ListDelayMs) != 0) return false;
            }
            if (code == 11) {
                SimPipePut32(reply, 4, m_state.m_RefreshResult);
            } else {
                // Two fields of 100 UTF-16 units, at 8 and 208, after the 8-byte head: 8 + 2 * 200
                // = 408. Copying at most 99 characters leaves each field its zero terminator.
                reply.resize(408, 0);
                const std::string& a = m_state.m_ListMutexName;
                const std::string& b = m_state.m_ListMemoryName;
                for (std::size_t i = 0; i < a.size() && i < 99; ++i) reply[8 + 2 * i] = static_cast<std::uint8_t>(a[i]);
                for (std::size_t i = 0; i < b.size() && i < 99; ++i) reply[208 + 2 * i] = static_cast<std::uint8_t>(b[i]);
            }
        } else if (code == 4) {
            SimPipePut32(reply, 8, 11);
            SimPipePut32(reply, 12, 12);
        } else if (code == 7) {
            // Sized before the memcpy, which cannot grow the vector. Offset 8 holds the length,
            // the bytes start at 12.
            reply.resize(108, 0);
            SimPipePut32(reply, 8, 5);
            std::memcpy(reply.data() + 12, "hello", 5);
        } else if (code == 9) {
            reply.resize(268, 0);
            SimPipePut32(reply, 8, 256);
            // Each byte equals its index, so a shifted or shortened copy is noticeable.
            for (int i = 0; i < 256; ++i) reply[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
    } else if (m_pipe == "DemodRecvPipe") {
        auto text = [&](const std::string& t) {
            // Cuts the reply back to its head before appending, so an empty text still yields a
            // terminator, 10 bytes in all.
            reply.resize(8);
            SimPutWide(reply, t);
        };
        // Record forms are kept as they come and given back by the matching get request.
        static const std::pair<std::int32_t, std::int32_t> storeFor[] = {{36, 35}, {42, 41}, {40, 39}, {61, 60}};
        // A unique_lock rather than a guard, because it has to be released halfway down.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Streams: opened (57), closed by identifier (58), listed in the order opened (59).
        if (code == 57) {
            m_openStreams.push_back(SimRequestText(body));
            return true;
        }
        if (code == 58) {
            const std::string id = SimElementText(SimRequestText(body), "StreamId");
            for (auto it = m_openStreams.begin(); it != m_openStreams.end();) {
                // The leading space keeps attributes that merely end in id, such as sid, from
                // matching, and the closing quote keeps 1 from matching 12. An empty identifier
                // closes nothing, and the request succeeds either way.
                if (!id.empty() && it->find(" id=\"" + id + "\"") != std::string::npos)
                    it = m_openStreams.erase(it);
                else
                    ++it;
            }
            return true;
        }
        if (code == 59) {
            std::string list;
            for (const auto& form : m_openStreams) list += form;
            text(list);
            return true;
        }
        for (const auto& [set, get] : storeFor) {
            if (code == set) {
                // At most one record is kept per get code, so a new one replaces the old. The
                // break is required, as erase invalidates the iterator.
                for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
                    if (it->first == get) {
                        m_stored.erase(it);
                        break;
                    }
                m_stored.push_back({get, std::vector<std::uint8_t>(body.begin() + 4, body.end())});
                return true;
            }
            if (code == get) {
                // With nothing stored yet, the reply is the bare head.
                for (const auto& [c, bytes] : m_stored)
                    if (c == get) reply.insert(reply.end(), bytes.begin(), bytes.end());
                return true;
            }
        }
        // Released here because the scan branch and ConnectBack below take the same mutex.
        lock.unlock();
        if (code == 38) {
            // The request's statistics back (one short when asked), as UTF-16 text.
            std::vector<std::uint8_t> t(body.begin() + 4, body.end());
            if (m_state.m_DropLastStatistic) {
                const std::string open = "<zqstat";
                // Searches backwards for the last "<zqstat" in UTF-16, 14 bytes, at an even offset
                // so that it starts on a character. The text is cut there and terminated again:
                // two statistics come back as one, a single one as empty text.
                for (std::size_t i = t.size(); i-- > 0;) {
                    bool match = i + 2 * open.size() <= t.size();
                    for (std::size_t k = 0; match && k < open.size(); ++k)
                        match = t[i + 2 * k] == static_cast<std::uint8_t>(open[k]) && t[i + 2 * k + 1] == 0;
                    if (match && i % 2 == 0) {
                        t.resize(i);
                        t.push_back(0);
                        t.push_back(0);
                        break;
                    }
                }
            }
            reply.insert(reply.end(), t.begin(), t.end());
            return true;
        }
        if (code == 54) {
            // What the receiver supports: identifiers, value types and empty values (a record
            // type without its record).
            const char* forms =
                "<zqstat res=\"0\" sid=\"262\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"0\"/>\r\n"
                "<zqstat res=\"0\" sid=\"263\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"2\" dbl=\"0\"/>\r\n"
                "<zqstat res=\"0\" sid=\"781\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"17\"/>\r\n";
            text(forms);
            return true;
        }
        // With a failing configured result the scan sends no event and falls through to the plain
        // head carrying that result.
        if ((code == 50 || code == 52) && m_state.m_Result == 0) {
            // One progress event of the scan: a blind scan's "BSprog", a spectrum scan's "SPSprog".
            std::vector<std::uint8_t> event;
            SimPipePut32(event, 0, code == 50 ? 2 : 3);
            event.resize(24, 0);
            SimPutWide(event, code == 50 ? "<BSprog evnt=\"2\" chf=\"1\" res=\"0\" frq=\"474000000\"/>"
                                         : "<SPSprog evnt=\"1\" res=\"0\" frq=\"474000000\" lvl=\"-42\"/>");
            // Events are framed by a two-byte little-endian length that does not count itself: 300
            // bytes give 44, 1.
            std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(event.size()),
                                                static_cast<std::uint8_t>(event.size() >> 8)};
            framed.insert(framed.end(), event.begin(), event.end());
            std::lock_guard<std::mutex> sending(m_mutex);
            // Scans are counted per kind and only while refusal is configured: the first blind
            // scan and the first spectrum scan pass, the second of either is refused.
            if (m_state.m_RefuseRepeatScan && ++m_scans[code == 50 ? 0 : 1] > 1) {
                // Refused; a late progress event of the scan before comes after the refusal.
                SimPipePut32(reply, 4, 4119);
                // The frame is captured by copy because it outlives this call. A stop within the
                // 200 ms drops the late event.
                Spawn([this, framed] {
                    pollfd p{StopFd(), POLLIN, 0};
                    if (poll(&p, 1, 200) != 0) return;
                    std::lock_guard<std::mutex> late(m_mutex);
                    for (int fd : m_eventFds) send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
                });
                return true;
            }
            // MSG_NOSIGNAL turns a client that has closed its end into a failed send; otherwise
            // SIGPIPE could end the process.
            for (int fd : m_eventFds) send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
            return true;
        }
        if (code == 26) {
            // Unlike code 3 on the other pipe, every registration here connects again and adds
            // another descriptor that scan events go to.
            m_connectedBack = false;
            ConnectBack(SimWideName(body));
        } else if (code == 6) {
            for (int i = 0; i < 4; ++i) SimPipePut32(reply, 8 + 4 * static_cast<std::size_t>(i), 7 + i);
        } else if (code == 11 || code == 12) {
            reply.resize(44);
            for (int i = 0; i < 36; ++i) reply[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        } else if (code == 20) {
            const std::int32_t length = SimPipeGet32(body, 8);
            std::vector<std::uint8_t> data;
            // Gives the data back reversed, 1 2 3 as 3 2 1, with its length at offset 8. The walk
            // starts at the last byte, so a length beyond the body ends it at once and returns no
            // data, as a length of 0 does.
            for (std::int32_t i = length - 1; i >= 0 && 12 + static_cast<std::size_t>(i) < body.size(); --i)
                data.push_back(body[12 + static_cast<std::size_t>(i)]);
            SimPipePut32(reply, 8, static_cast<std::int32_t>(data.size()));
            reply.insert(reply.end(), data.begin(), data.end());
        } else if (code == 55) {
            text("<Value>77</Value>\r\n");
        } else if (code == 45) {
            text("<FreqHz>474000000</FreqHz>\r\n");
        } else if (code == 62 || code == 63) {
            // The value follows the code, 62000 or 63000, so the two requests can be told apart by
            // their answers.
            text("<FeRate>" + std::to_string(code * 1000) + "</FeRate>\r\n");
        } else if (code == 56) {
            std::string points;
            for (int i = 0; i < m_state.m_Points; ++i)
                points += "<ZqConstPoint X=\"" + std::to_string(i) + "\" Y=\"" + std::to_string(-i) + "\"/>\r\n";
            text(points);
        }
    }
    // Forces a configured size by cutting or zero-filling; a negative one leaves the reply alone.
    // Branches that returned above, such as version, streams, stored records and scans, keep their
    // own size.
    if (m_state.m_ReplySize >= 0) reply.resize(static_cast<std::size_t>(m_state.m_ReplySize), 0);
    return true;
}

void SimDeviceService::ConnectBack(std::string name)
{
    if (!m_state.m_ConnectBack) return;
    // The event pipe is connected before the registration is answered, so that an event sent
    // after the answer always finds it; only the configured events follow on a thread.
    const int fd = ConnectTo(name);
    // A failed connection is not reported: the registration is still answered with the configured
    // result, but no events follow.
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eventFds.push_back(fd);
    }
    // The pipe stays connected; without configured events there is nothing to send on it.
    if (m_state.m_Events.empty()) return;
    Spawn([this, fd] {
        // A pause the stop can cut short.
        pollfd p{StopFd(), POLLIN, 0};
        if (poll(&p, 1, m_state.m_EventDelayMs) != 0) return;
        for (const auto& [type, size] : m_state.m_Events) {
            std::vector<std::uint8_t> event;
            // The layouts differ by pipe: here 20 bytes with fixed numbers at 8 and 16, on the
            // other a 24-byte head with its payload behind it. There, type 1 carries 1001 and
            // 2001, and types 2 and 3 carry text.
            if (m_pipe == "ZqeRecvPipe") {
                SimPipePut32(event, 0, type);
                SimPipePut64(event, 8, 4242);
                SimPipePut32(event, 16, 7);
            } else {
                SimPipePut32(event, 0, type);
                event.resize(24, 0);
                if (type == 0 || type == 1) {
                    SimPipePut64(event, 24, 1000 + type);
                    SimPipePut64(event, 32, 2000 + type);
                } else if (type == 2 || type == 3) {
                    SimPutWide(event, "<BSprog Progress=\"50\"/>");
                }
            }
            // The configured size has the last word, cutting the event or padding it with zeros;
            // the length prefix counts the result.
            event.resize(static_cast<std::size_t>(size), 0);
            std::vector<std::uint8_t> framed = {static_cast<std::uint8_t>(event.size()),
                                                static_cast<std::uint8_t>(event.size() >> 8)};
            framed.insert(framed.end(), event.begin(), event.end());
            send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
        }
    });
}

}  // namespace Platform::Devices
