/*
 * Simulates network devices at loopback addresses 127.77.0.x that answer SOAP requests on two
 * ports and exchange stream blocks of 1024 bytes over UDP. Installing a catalogue locks the
 * addresses, starts the devices and then the optional service and discovery responder; clearing
 * takes them down in the opposite order. Each device runs one thread per SOAP server and one per
 * data socket, and the data threads share port state under the device's mutex. Input peers send a
 * file's blocks at the port's rate and answer resend requests, while output peers put arriving
 * blocks back in order, write them to a file and report the FIFO's load.
 */
#include "platform/devices/network/SimNetworkDevices.h"
#include "platform/devices/network/SimZqeService.h"

#include "platform/devices/network/SimNetworkPort.h"

#include "Zqapi/rpc/RtxpChannel.h"
#include "Zqapi/rpc/ZqeSoap.h"
#include "platform/os/FileBytes.h"

#include "soapH.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform::Devices {

namespace {

bool SimContains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The 32-bit header fields go most significant byte first: 0x01020304 is stored as 01 02 03 04.
// Flags and status words are written the other way round, low byte first.
void SimPutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

namespace {

// An exclusive lock on the file that stands for 127.77.0.host, waited for two minutes at most;
// the descriptor that holds it, or -1 with a reason.
int SimLockAddress(int host, std::string& error)
{
    // The addresses are the network namespace's, so their locks lie in the machine's /tmp, named
    // for the namespace: a process with a private TMPDIR (a test's own work directory) must still
    // meet the others' locks, and one in a namespace of its own has the addresses to itself.
    std::string space;
    struct stat ns {};
    // If the namespace cannot be read, the name simply goes without that part and the lock still
    // works.
    if (::stat("/proc/self/ns/net", &ns) == 0)
        space = "net" + std::to_string(static_cast<unsigned long long>(ns.st_ino)) + "-";
    const std::string path = "/tmp/qv-simnet-" + space + "127.77.0." + std::to_string(host) + ".lock";
    // The lock is the flock on the descriptor, not the file's existence, so a file left behind
    // blocks nobody. O_CLOEXEC matters because a copy inherited by a started program would keep
    // the address locked after this process closed its own.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path;
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A blocking flock knows no time limit, so the lock is tried without waiting, every 20 ms,
    // until the deadline. An interrupted call counts as a failed try, not as an error.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "cannot lock " + path;
            ::close(fd);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "127.77.0." + std::to_string(host) + " stayed in use by another process";
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

}  // namespace

// ---- The collection ----

SimNetworkDevices& SimNetworkDevices::Instance()
{
    // Built on first use; its destructor at program exit stops whatever threads still run.
    static SimNetworkDevices devices;
    return devices;
}

SimNetworkDevices::~SimNetworkDevices()
{
    Clear();
}

// Replaces whatever was installed before. On false, error holds the reason and nothing stays
// installed, neither the old devices nor part of the new ones.
bool SimNetworkDevices::Install(const SimCatalogue& catalogue, std::string& error, const SimNetworkPorts& ports)
{
    // This must come before the locking: flock also refuses a second descriptor of the same
    // process, so installing again at the same address would wait two minutes for itself.
    Clear();
    // The addresses are the machine's: another process simulating a device at one of them (a
    // test's other shard, another copy) has it until it lets go, and this one waits for it.
    {
        std::vector<int> hosts;
        int n = 0;
        for (const auto& config : catalogue.m_Devices)
            if (config.m_Family == "network") {
                ++n;
                // A device without a host of its own gets its position among the network devices,
                // so the third one lands on 127.77.0.3. The start loop below counts the same way;
                // if the two differed, a device would run at an address that is not locked.
                hosts.push_back(config.m_LoopbackHost > 0 ? config.m_LoopbackHost : n);
            }
        // All processes take the locks in ascending order. Otherwise one could hold host 1 and
        // wait for 2 while another holds 2 and waits for 1, and both would run into the deadline.
        std::sort(hosts.begin(), hosts.end());
        // A host named twice must be locked once, since the second try would be refused by the
        // first.
        hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
        std::vector<int> locks;
        for (int host : hosts) {
            const int fd = SimLockAddress(host, error);
            if (fd < 0) {
                // A partial set is given back at once, so other processes do not wait for
                // addresses that stay unused here.
                for (int held : locks) ::close(held);
                return false;
            }
            locks.push_back(fd);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here on the member owns the descriptors, and every later failure must hand them
        // back through ReleaseAddresses or Clear.
        m_addressLocks = std::move(locks);
    }
    std::vector<std::shared_ptr<SimNetworkDevice>> devices;
    int index = 0;
    for (const auto& config : catalogue.m_Devices) {
        if (config.m_Family != "network") continue;
        // The position may serve as the address's last number, so counting stops at 254, even for
        // devices that name their own host.
        if (++index > 254) {
            error = "more than 254 network devices";
            ReleaseAddresses();
            return false;
        }
        auto device = std::make_shared<SimNetworkDevice>(config, config.m_LoopbackHost > 0 ? config.m_LoopbackHost : index,
                                                         ports);
        if (!device->Start(error)) {
            // The devices go before the locks: their destructors join the threads and close the
            // sockets, so the next process to get an address finds its ports free.
            devices.clear();
            device.reset();
            ReleaseAddresses();
            return false;
        }
        devices.push_back(device);
    }
    std::unique_ptr<SimZqeService> service;
    if (catalogue.m_ZqeService) {
        SimZqeListConfig list;
        for (const auto& d : devices) {
            Zqapi::ZqeDeviceInfo info;
            const SimDeviceConfig& c = d->Config();
            info.m_Serial = c.m_Serial;
            info.m_TypeNumber = c.m_TypeNumber;
            info.m_FirmwareVersion = c.m_FirmwareVersion;
            info.m_FirmwareVariant = c.m_FirmwareVariant;
            std::memcpy(info.m_Ip, d->Ip().data(), 4);
            // The first port's MAC stands for the whole device; without ports the field keeps its
            // initial value.
            if (!c.m_Ports.empty()) std::memcpy(info.m_Mac, c.m_Ports.front().m_Mac.data(), 6);
            info.m_Port = ports.m_Service;
            list.m_Entries.push_back(info);
        }
        service = std::make_unique<SimZqeService>(list);
        if (!service->Start(error)) {
            // Stopped explicitly, because the local vector would destroy the devices only after
            // the locks were gone.
            for (auto& d : devices) d->Stop();
            ReleaseAddresses();
            return false;
        }
    }
    {
        // The devices are published only once all of them and the service run, so Find never hands
        // out one whose start failed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = devices;
        m_service = std::move(service);
    }
    if (catalogue.m_DiscoveryResponder) {
        std::string why, link;
        // An empty link after a refusal means that the links could not be listed; otherwise it
        // names the one that reaches a network.
        if (!LinksReachNoNetwork(&link))
            why = "the discovery responder runs only in a network namespace of its own, whose links reach no "
                  "network (" + (link.empty() ? std::string("its links cannot be listed") : "here " + link + " does") +
                  ")";
        else if (!StartDiscoveryResponder({}, why))
            why = "the discovery responder cannot run: " + why;
        if (!why.empty()) {
            // The mutex is not held here, which Clear needs since it locks it itself.
            Clear();
            error = why;
            return false;
        }
    }
    return true;
}

void SimNetworkDevices::Clear()
{
    StopDiscoveryResponder();
    std::vector<std::shared_ptr<SimNetworkDevice>> devices;
    std::unique_ptr<SimZqeService> service;
    {
        // The lists are emptied under the mutex but stopped outside it, because stopping joins
        // threads and would block Find meanwhile. A caller that still holds a device from Find
        // keeps the object, though a stopped one.
        std::lock_guard<std::mutex> lock(m_mutex);
        devices.swap(m_devices);
        service.swap(m_service);
    }
    if (service) service->Stop();
    for (auto& d : devices) d->Stop();
    devices.clear();
    // Last, when the sockets are closed, so that the next holder of an address can bind to it.
    ReleaseAddresses();
}

// Closing a descriptor drops its flock. The swap makes a second call find an empty list and do
// nothing.
void SimNetworkDevices::ReleaseAddresses()
{
    std::vector<int> locks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        locks.swap(m_addressLocks);
    }
    for (int fd : locks) ::close(fd);
}

// The shared pointer keeps the device alive even if Clear runs right after. With a serial used
// twice the first device wins; an unknown serial gives null.
std::shared_ptr<SimNetworkDevice> SimNetworkDevices::Find(std::int64_t serial) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& d : m_devices)
        if (d->Config().m_Serial == serial) return d;
    return nullptr;
}

void LoadEnvironmentNetworkDevicesOnce()
{
    static std::once_flag once;
    // Callers arriving at the same time wait until the first has finished. A failure is printed
    // and not tried again, because the flag is set by a normal return.
    std::call_once(once, [] {
        const char* path = std::getenv("QUILLONVIEW_SIMULATED_DEVICES");
        if (path == nullptr || *path == '\0') return;
        SimCatalogue catalogue;
        std::string error;
        if (!SimDevices::ReadCatalogueFile(path, catalogue, error)) {
            std::fprintf(stderr, "simulated network devices: %s\n", error.c_str());
            return;
        }
        if (SimNetworkDevices::Instance().Install(catalogue, error)) return;
        std::fprintf(stderr, "simulated network devices: %s\n", error.c_str());
        // A catalogue that runs the network-device service never lets a scan fall back to the
        // discovery Probes on the host's adapters: when its devices cannot start, the service
        // still runs and lists none of them.
        if (!catalogue.m_ZqeService) return;
        SimCatalogue serviceAlone = catalogue;
        // With no network device left, the second Install locks no address and binds no device
        // port, so neither can make it fail again.
        std::erase_if(serviceAlone.m_Devices, [](const SimDeviceConfig& c) { return c.m_Family == "network"; });
        if (!SimNetworkDevices::Instance().Install(serviceAlone, error))
            std::fprintf(stderr, "simulated network devices: %s\n", error.c_str());
    });
}

// ---- One device ----

SimNetworkDevice::SimNetworkDevice(const SimDeviceConfig& config, int index, const SimNetworkPorts& ports)
    : m_config(config), m_ports(ports)
{
    // The index becomes the last number of the address, the same one that Install locked.
    m_ip = {127, 77, 0, static_cast<std::uint8_t>(index)};
    m_deviceId = 0;
    m_vpd = config.m_Vpd;
    m_displayName = "ZQE-" + std::to_string(config.m_TypeNumber);
    int number = 0;
    for (const auto& p : config.m_Ports) {
        auto port = std::make_unique<InpPort>();
        // Numbers run from 1 without gaps in catalogue order; PortView relies on this when it
        // takes entry number - 1.
        port->m_Number = ++number;
        port->m_Input = p.m_Input;
        if (p.m_Demod.m_Present) port->m_Demod = std::make_shared<SimDemodPort>(p.m_Demod);
        if (!p.m_Input.m_TsFile.empty()) {
            Platform::ReadFileBytes(p.m_Input.m_TsFile, port->m_Ts);
            // Only whole blocks are streamed, so a tail is cut off: 2500 bytes become 2048, two
            // blocks. The senders can then copy 1024 bytes from any index without a length check.
            port->m_Ts.resize(port->m_Ts.size() / 1024 * 1024);
        }
        m_inp.push_back(std::move(port));
        // The port's I/O direction as the device codes it, from the catalogue's IODIR group.
        int code = p.m_OutputFile.empty() ? 1 : 2;
        for (const auto& io : p.m_Io) {
            if (io.m_Group != 0) continue;
            code = io.m_Value == 20 ? 0 : io.m_Value == 21 ? 1 : io.m_SubValue == 27 ? 3 : io.m_SubValue == 30 ? 7 : 2;
        }
        m_ioCodes[number] = {code, -1};
        // Such a port is in both lists under the same number and gets two sockets, one counted
        // from m_DataBase and one from m_OutBase.
        if (!p.m_OutputFile.empty()) {
            auto out = std::make_unique<OutPort>();
            out->m_Number = number;
            out->m_File = p.m_OutputFile;
            out->m_Resend = p.m_OutputResend;
            m_out.push_back(std::move(out));
        }
    }
}

SimNetworkDevice::~SimNetworkDevice()
{
    Stop();
}

std::string SimNetworkDevice::Address() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", m_ip[0], m_ip[1], m_ip[2], m_ip[3]);
    return text;
}

// Binds every socket first and starts the threads last. Each failure path calls Stop, which copes
// with a half-built state, and leaves the reason in error.
bool SimNetworkDevice::Start(std::string& error)
{
    // An earlier Stop leaves the flag set, and the new threads would end at once.
    m_stop = false;
    const std::string host = Address();
    for (int port : {m_ports.m_Service, m_ports.m_Debug}) {
        Zqapi::ZqeSoapLimits limits;
        limits.m_TimeoutS = 5;
        soap* server = Zqapi::ZqeNewSoap(Zqapi::ZqeService::Server, limits);
        if (server == nullptr) {
            error = "no runtime context";
            Stop();
            return false;
        }
        // Lets a device bind again while connections of an earlier run still linger in the system.
        server->bind_flags = SO_REUSEADDR;
        server->accept_timeout = -200000;  // 200 ms, so that Stop is seen
        if (!soap_valid_socket(soap_bind(server, host.c_str(), port, 16))) {
            error = "cannot listen on " + host + ":" + std::to_string(port);
            // Freed here directly because Stop only knows the contexts already in m_servers.
            Zqapi::ZqeFreeSoap(server);
            Stop();
            return false;
        }
        // Ties the context to its device and port, and is how Serve finds its server again. Stop
        // deletes it before freeing the context.
        auto* context = new SimZqeServer{this, port};
        server->user = context;
        m_servers.push_back(server);
    }
    for (auto& p : m_inp) {
        p->m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Each port has its own UDP port: with a base of 6000, port 2 binds 6002.
        a.sin_port = htons(static_cast<std::uint16_t>(m_ports.m_DataBase + p->m_Number));
        std::memcpy(&a.sin_addr, m_ip.data(), 4);
        // Asks for 1 MiB, ample for a burst of 64 datagrams of 1052 bytes, about 66 KB.
        const int size = 1 << 20;
        setsockopt(p->m_Fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (p->m_Fd < 0 || bind(p->m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            error = "cannot bind the data port of " + host + " port " + std::to_string(p->m_Number);
            Stop();
            return false;
        }
    }
    for (auto& p : m_out) {
        p->m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(m_ports.m_OutBase + p->m_Number));
        std::memcpy(&a.sin_addr, m_ip.data(), 4);
        const int size = 4 << 20;
        setsockopt(p->m_Fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (p->m_Fd < 0 || bind(p->m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            error = "cannot bind the output data port of " + host + " port " + std::to_string(p->m_Number);
            Stop();
            return false;
        }
    }
    // No thread runs before this point, so m_servers, m_inp and m_out no longer change while the
    // threads read them. The raw port pointers stay valid because the ports live as long as the
    // device.
    for (void* s : m_servers) {
        const int port = static_cast<SimZqeServer*>(static_cast<soap*>(s)->user)->m_Port;
        m_threads.emplace_back([this, port] { Serve(port); });
    }
    for (auto& p : m_inp) m_threads.emplace_back([this, raw = p.get()] { RunPeer(raw); });
    for (auto& p : m_out) m_threads.emplace_back([this, raw = p.get()] { RunOutPeer(raw); });
    return true;
}

// May be called repeatedly: lists are emptied and descriptors set to -1, so the destructor finds
// nothing left to do. It must not run on one of the device's own threads, which would then join
// itself.
void SimNetworkDevice::Stop()
{
    m_stop = true;
    // The join comes before any freeing, since the threads use the sockets, contexts and files
    // below. Data threads notice the flag after a poll of 2 or 20 ms; a SOAP thread first finishes
    // the request it is serving.
    for (auto& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    for (void* s : m_servers) {
        auto* server = static_cast<soap*>(s);
        delete static_cast<SimZqeServer*>(server->user);
        server->user = nullptr;
        Zqapi::ZqeFreeSoap(server);
    }
    m_servers.clear();
    for (auto& p : m_inp) {
        if (p->m_Fd >= 0) close(p->m_Fd);
        p->m_Fd = -1;
    }
    for (auto& p : m_out) {
        if (p->m_Fd >= 0) close(p->m_Fd);
        p->m_Fd = -1;
        // Closing also flushes, so the output file is sure to be complete only after Stop.
        if (p->m_Out != nullptr) std::fclose(p->m_Out);
        p->m_Out = nullptr;
    }
}

// Channel 0 means not attached and matches no port. No lock is taken here, so the caller must hold
// m_mutex, under which the peer thread reads the same field.
SimNetworkDevice::OutPort* SimNetworkDevice::OutByChannel(std::uint32_t channel)
{
    for (auto& p : m_out)
        if (channel != 0 && p->m_ChannelId == channel) return p.get();
    return nullptr;
}

SimNetworkDevice::OutPort* SimNetworkDevice::OutByNumber(int number)
{
    for (auto& p : m_out)
        if (p->m_Number == number) return p.get();
    return nullptr;
}

int SimNetworkDevice::OutResendRequests(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& p : m_out)
        if (p->m_Number == port) return p->m_ResendRequests;
    return 0;
}

// Counted in bytes, and so a multiple of 1024; blocks kept after a gap are not included until the
// gap is filled. An unknown port gives 0.
std::uint64_t SimNetworkDevice::OutTaken(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& p : m_out)
        if (p->m_Number == port) return p->m_Taken;
    return 0;
}

// Here -1 marks an unknown port.
int SimNetworkDevice::OutTxControl(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& p : m_out)
        if (p->m_Number == port) return p->m_TxControl;
    return -1;
}

// Receives the host's blocks for one output port. m_Expected is the next sequence number to write,
// and m_Early keeps blocks that came before their turn. Everything after the decode runs under
// m_mutex, because the SOAP side reads and changes the same port.
void SimNetworkDevice::RunOutPeer(OutPort* port)
{
    std::uint8_t in[2048];
    const auto epoch = std::chrono::steady_clock::now();
    auto send = [&](std::uint16_t flags, std::uint16_t sequence, std::uint32_t load, std::uint16_t status) {
        std::uint8_t d[28] = {};
        d[0] = static_cast<std::uint8_t>(flags);
        d[1] = static_cast<std::uint8_t>(flags >> 8);
        d[4] = static_cast<std::uint8_t>(sequence >> 8);
        d[5] = static_cast<std::uint8_t>(sequence);
        int length = 8;
        // The plain header has 8 bytes; bit 0x80 announces 20 more with time, load, status and
        // rate.
        if ((flags & 0x80) != 0) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - epoch);
            // The device clock runs at 54 ticks per microsecond. Cut to 32 bits, it wraps about
            // every 79.5 seconds.
            SimPutBe32(&d[8], static_cast<std::uint32_t>(static_cast<std::uint64_t>(us.count()) * 54));
            SimPutBe32(&d[12], load);
            d[16] = static_cast<std::uint8_t>(status);
            d[17] = static_cast<std::uint8_t>(status >> 8);
            SimPutBe32(&d[20], static_cast<std::uint32_t>(port->m_RateBps));
            length = 28;
        }
        if (port->m_HostPort == 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port->m_HostPort));
        std::memcpy(&to.sin_addr, port->m_HostIp.data(), 4);
        sendto(port->m_Fd, d, static_cast<std::size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    auto take = [&](const std::uint8_t* block) {
        if (port->m_Out != nullptr) std::fwrite(block, 1, 1024, port->m_Out);
        // Counted even without a file, since the FIFO's load is worked out from it.
        port->m_Taken += 1024;
    };
    while (!m_stop.load()) {
        pollfd p{port->m_Fd, POLLIN, 0};
        // The short wait lets the loop see m_stop when nothing arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = recv(port->m_Fd, in, sizeof in, 0);
        Zqapi::RtxpPacket r;
        if (n <= 0 || !Zqapi::RtxpDecode(in, static_cast<int>(n), r)) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (port->m_ChannelId == 0) continue;
        // The status: the last block in order and the FIFO's load, with the underflow bit while
        // it runs empty in the send state; the answer to every block and every keep-alive.
        auto status = [&] {
            const bool empty = port->Advance(std::chrono::steady_clock::now());
            if (empty) port->m_Underflows++;
            const std::uint64_t load = port->m_Taken - port->m_Played;
            // The sequence sent is the last one taken in order. Numbering starts at 1, so a port
            // that has taken nothing reports 0.
            send(Zqapi::RTXP_FLAG_EXTENDED, static_cast<std::uint16_t>(port->m_Expected - 1),
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(load, 0xFFFFFFFFu)), empty ? 0x200 : 0);
        };
        if (r.Payload == nullptr || r.PayloadLength == 0) {
            status();
            continue;
        }
        // A block of another size is dropped without an answer.
        if (r.PayloadLength != 1024) continue;
        // The signed 16-bit difference survives the wrap: with 65535 expected, number 1 gives 2
        // ahead. A negative result is a block already taken, which is not written again but still
        // gets a status.
        const int ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.SeqNum - port->m_Expected));
        const int index = static_cast<int>(r.SeqNum) - 1;  // blocks counted from 0 since the attach
        // Simulates a loss for the blocks listed in m_Resend. The first arrival is discarded and
        // m_Expected stays, so later blocks wait in m_Early. A copy flagged as resent, or any
        // second arrival, is accepted because m_Asked remembers the index.
        if (ahead == 0 && SimContains(port->m_Resend, index) && !SimContains(port->m_Asked, index) &&
            (r.Flags & Zqapi::RTXP_FLAG_RESENT) == 0) {
            // Taken as lost: asked for again.
            port->m_Asked.push_back(index);
            port->m_ResendRequests++;
            send(Zqapi::RTXP_FLAG_RESEND_REQUEST, r.SeqNum, 0, 0);
            continue;
        }
        if (ahead == 0) {
            take(r.Payload);
            port->m_Expected++;
            // A filled gap may release kept blocks. With 6, 7 and 9 kept, the arrival of 5 writes
            // 5, 6 and 7 and then stops, as 8 is still missing.
            for (auto it = port->m_Early.find(port->m_Expected); it != port->m_Early.end();
                 it = port->m_Early.find(port->m_Expected)) {
                take(it->second.data());
                port->m_Early.erase(it);
                port->m_Expected++;
            }
        } else if (ahead > 0 && ahead < 4096) {
            // After a gap: kept, and the missing blocks asked for (each once per arrival past them).
            if (port->m_Early.count(r.SeqNum) == 0) {
                // Copied, because the next datagram overwrites the receive buffer. The limit of
                // 4096 ahead bounds the map; a block further away is dropped and only gets a
                // status.
                port->m_Early[r.SeqNum].assign(r.Payload, r.Payload + 1024);
                // Requests go out when the first block is kept: with 5 expected, number 8 asks for
                // 5, 6 and 7, and a following 9 is kept without new requests. The 16-bit counter
                // lets the loop run across 65535 to 0.
                if (port->m_Early.size() == 1) {
                    for (std::uint16_t s = port->m_Expected; s != r.SeqNum; ++s) {
                        port->m_ResendRequests++;
                        send(Zqapi::RTXP_FLAG_RESEND_REQUEST, s, 0, 0);
                    }
                }
            }
        }
        status();
    }
}

// Returns a copy made under the lock, so the caller can read it while the peer goes on. Ports
// count from 1; any other number gives an empty view.
SimNetworkPortView SimNetworkDevice::PortView(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (port < 1 || port > static_cast<int>(m_inp.size())) return {};
    return m_inp[static_cast<std::size_t>(port - 1)]->m_View;
}

std::vector<std::string> SimNetworkDevice::Operations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations;
}

// The first entry for an operation wins and null means there is none. The pointer leads into
// m_config and is valid only while the device lives.
const SimCannedReply* SimNetworkDevice::Canned(const std::string& operation) const
{
    for (const auto& c : m_config.m_Canned)
        if (c.m_Operation == operation) return &c;
    return nullptr;
}

SimNetworkDevice::InpPort* SimNetworkDevice::InpByChannel(std::uint32_t channel)
{
    for (auto& p : m_inp)
        if (channel != 0 && p->m_View.m_ChannelId == channel) return p.get();
    return nullptr;
}

// Position and start time must be reset together, since the blocks due are worked out from the
// time since m_Start: an old start would make a whole backlog due at once. The caller holds
// m_mutex, as RunPeer reads these fields under it.
void SimNetworkDevice::StartStreaming(InpPort& port)
{
    port.m_Streaming = true;
    port.m_Next = 0;
    port.m_Held = false;
    port.m_Start = std::chrono::steady_clock::now();
    port.m_LastSent = port.m_Start;
}

// Each of the two servers has its own thread and context, so a slow request on one port does not
// hold up the other.
void SimNetworkDevice::Serve(int port)
{
    soap* server = nullptr;
    for (void* s : m_servers)
        if (static_cast<SimZqeServer*>(static_cast<soap*>(s)->user)->m_Port == port) server = static_cast<soap*>(s);
    if (server == nullptr) return;
    // One request at a time; the accept waits at most 200 ms so that Stop is seen.
    while (!m_stop.load()) {
        if (soap_valid_socket(soap_accept(server))) soap_serve(server);
        // After every turn, objects are destroyed first and the remaining data freed second, the
        // order gSOAP asks for. Without it, memory would grow with each request.
        soap_destroy(server);
        soap_end(server);
    }
}

// ---- The data path ----

namespace {

// A packet of the data path with the extended header: a data packet with its block, or (no
// block) a state packet, which carries only the port's state.
std::vector<std::uint8_t> SimDataPacket(std::uint16_t seq, std::uint16_t flags, const std::uint8_t* block,
                                        std::uint32_t deviceTime, std::uint32_t rate, std::uint16_t status = 0x1C)
{
    // 28 bytes of header, so 1052 with a block and 28 for a state packet.
    std::vector<std::uint8_t> d(28 + (block != nullptr ? 1024 : 0));
    d[0] = static_cast<std::uint8_t>(flags);
    d[1] = static_cast<std::uint8_t>(flags >> 8);
    // Bytes 2 and 3 are the payload length, high byte first: 0x0400 is 1024, and 0 says that no
    // block follows.
    d[2] = block != nullptr ? 0x04 : 0x00;
    d[3] = 0x00;
    d[4] = static_cast<std::uint8_t>(seq >> 8);
    d[5] = static_cast<std::uint8_t>(seq);
    SimPutBe32(&d[8], deviceTime);
    d[16] = static_cast<std::uint8_t>(status);  // 0x1C: packet size 188, clock detected, ASI lock, rate OK
    d[17] = static_cast<std::uint8_t>(status >> 8);
    SimPutBe32(&d[20], rate);
    if (block != nullptr) std::memcpy(d.data() + 28, block, 1024);
    return d;
}

}  // namespace

// Each turn answers at most one datagram from the host, then sends what is due, and finally a
// state packet if the stream was idle. The mutex is released between turns, so SOAP requests can
// change the port while it streams.
void SimNetworkDevice::RunPeer(InpPort* port)
{
    std::uint8_t in[2048];
    const auto epoch = std::chrono::steady_clock::now();
    auto deviceTime = [&] {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - epoch);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(us.count()) * 54);
    };
    while (!m_stop.load()) {
        pollfd p{port->m_Fd, POLLIN, 0};
        // The 2 ms wait also paces the sending: 64 blocks of 8192 bits per turn come to about 262
        // Mbit/s when no datagram cuts the wait short.
        if (poll(&p, 1, 2) > 0) {
            const ssize_t n = recv(port->m_Fd, in, sizeof in, 0);
            Zqapi::RtxpPacket r;
            if (n > 0 && Zqapi::RtxpDecode(in, static_cast<int>(n), r)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (r.Flags == Zqapi::RTXP_FLAG_KEEP_ALIVE) port->m_View.m_KeepAlives++;
                if (r.Flags == Zqapi::RTXP_FLAG_RESEND_REQUEST && !port->m_Ts.empty()) {
                    // Taken modulo 65536, so a wrapped number still finds its block: with a first
                    // sequence of 65530, a request for 4 means index 10.
                    const int index = static_cast<std::uint16_t>(r.SeqNum - port->m_FirstSeq);
                    // Answers only for blocks in the file and up to shortly past the sending
                    // position: with m_Next at 10, indexes 0 to 11. A block in m_RtxpLose is
                    // refused here too and so never arrives, while one in m_RtxpDrop is missing
                    // only from the first sending.
                    if (static_cast<std::size_t>(index) < port->m_Ts.size() / 1024 &&
                        static_cast<std::size_t>(index) < port->m_Next + 2 && !SimContains(port->m_Input.m_RtxpLose, index)) {
                        // These flags differ from the first sending's 0x90 by bit 0x100, and the
                        // packet carries the measured rate and current status.
                        const auto d = SimDataPacket(r.SeqNum, 0x190, port->m_Ts.data() + index * 1024u, deviceTime(),
                                                     port->MeasuredRate(), port->StatusWord());
                        sockaddr_in to{};
                        to.sin_family = AF_INET;
                        to.sin_port = htons(static_cast<std::uint16_t>(port->m_View.m_HostPort));
                        std::memcpy(&to.sin_addr, port->m_View.m_HostIp.data(), 4);
                        sendto(port->m_Fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                        port->m_View.m_Resent++;
                    }
                }
            }
        }
        // Send the blocks that are due at the port's rate (all at once without a rate).
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing goes out until streaming has started, the receive control is 1 and the host's
        // port is known. This also skips the idle state packet below.
        if (!port->m_Streaming || port->m_View.m_RxControl != 1 || port->m_View.m_HostPort == 0) continue;
        // A demodulator streams from the lock on.
        if (port->m_Demod && !port->m_Demod->Locked()) {
            // The start moves along while there is no lock; otherwise all blocks of the waiting
            // time would be due at the moment of locking.
            port->m_Start = std::chrono::steady_clock::now();
            continue;
        }
        const std::size_t blocks = port->m_Ts.size() / 1024;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - port->m_Start).count();
        std::size_t due = blocks;
        // A block is 8192 bits. At 8192000 bit/s, 10 ms make 10 blocks, and the added one sends
        // the first block without delay, so 11 are due. The minimum ends the stream at the end of
        // the file, which is played once.
        if (port->m_Input.m_RateBps > 0)
            due = std::min(blocks, static_cast<std::size_t>(elapsed * static_cast<double>(port->m_Input.m_RateBps) / 8192.0) + 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port->m_View.m_HostPort));
        std::memcpy(&to.sin_addr, port->m_View.m_HostIp.data(), 4);
        auto send = [&](std::size_t index) {
            // The cast wraps the number: first sequence 65535 and index 1 give 0.
            const std::uint16_t seq = static_cast<std::uint16_t>(port->m_FirstSeq + index);
            const auto d = SimDataPacket(seq, 0x90, port->m_Ts.data() + index * 1024, deviceTime(),
                                         static_cast<std::uint32_t>(port->m_Input.m_RateBps));
            sendto(port->m_Fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            port->m_View.m_Sent++;
            port->m_LastSent = std::chrono::steady_clock::now();
        };
        // At most a burst of 64 per turn, so that requests are answered between bursts.
        for (int burst = 0; burst < 64 && port->m_Next < due; burst++) {
            const std::size_t index = port->m_Next++;
            const int i = static_cast<int>(index);
            // Swaps two neighbours by holding this block until the next has had its turn: with 3
            // the order is 0, 1, 2, 4, 3, 5. The last block has no successor and is never held, or
            // it would not be sent at all.
            if (i == port->m_Input.m_RtxpSwap && index + 1 < blocks) {
                port->m_Held = true;
                continue;
            }
            if (!SimContains(port->m_Input.m_RtxpDrop, i) && !SimContains(port->m_Input.m_RtxpLose, i)) send(index);
            if (port->m_Held && i == port->m_Input.m_RtxpSwap + 1) {
                port->m_Held = false;
                // The held block goes out even if its successor was dropped, and without a look at
                // the drop lists itself.
                send(index - 1);
            }
        }
        // Nothing sent for the idle time the host set (its own keep-alive time): the port's state
        // goes alone, a keep-alive with the extended header. So the host hears that a stream that
        // played out left the input without a signal.
        const auto now = std::chrono::steady_clock::now();
        const int idleMs = port->m_View.m_Connection[0] > 0 ? port->m_View.m_Connection[0] : 100;
        // Ports with a demodulator send no idle state. Updating m_LastSent below repeats the
        // packet once per idle time instead of on every turn.
        if (!port->m_Demod && now - port->m_LastSent > std::chrono::milliseconds(idleMs)) {
            const auto d = SimDataPacket(0, 0xC0, nullptr, deviceTime(), port->MeasuredRate(), port->StatusWord());
            sendto(port->m_Fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            port->m_LastSent = now;
        }
    }
}

}  // namespace Platform::Devices
