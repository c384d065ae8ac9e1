#pragma once
// The network devices of the catalogue, simulated. Device n (its host attribute, else its place
// among the catalogue's network devices, from 1) listens on its own loopback address 127.77.0.n: the device and channel
// services on TCP port 8000, the debug and manufacturing services on 8001 (a server generated
// from the same schema as the client, answering every operation), and per input port p an RTXP
// peer on UDP port 6999 + p. When a channel goes to receive, the peer streams the port's TS file
// from its start in 1024-byte blocks numbered from 1 (a tail shorter than a block is not sent, so
// a file that is to arrive whole is a multiple of 1024 bytes), at the port's rate, each with the extended
// header (device time at 54 MHz, status, rate); it answers resend requests with flag 0x110 and
// holds back, reorders or loses blocks as the catalogue says. Canned replies stand in for an
// operation's answer (a file, an HTTP status, or silence).
//
// A port with <output file="..."> is an output port instead: its RTXP peer on UDP port 7099 + p
// takes the blocks in order, asks again once for each block the catalogue lists (and for any gap),
// acknowledges every block with an extended status (the last block in order, its FIFO load: what
// it took less what it played out at the port's rate since sending began; status 0x200 when that
// ran empty while sending) and writes what it took to the file.
//
// A port with a <demod> script (SimDemod.h) is a demodulator port: tuned (the tuner frequency, then
// the demodulation in its classic form) to the script's carrier it locks after the script's time
// and streams its <input> only while locked; it answers the statistics of the script in the
// device's own numbering (Lock and FECLock from its lock), its tuner frequency and demodulation,
// a blind scan with the script's carriers inside the range (busy, ZQAPI_E_IN_USE, for the first
// two asks of each scan), and takes the LNB, antenna and DiSEqC requests (a DiSEqC message whose
// framing byte asks for a reply, 0xE2 or 0xE3, gets the reply 0xE4). Single statistics come from
// the same script: the demodulator status (FLock the script's FECLock, RLock its Lock), the RF
// level (RfLvlChan over the channel bandwidth, RfLvlNarrow narrow band) and a value by the device's
// number. Only the receiver models (type numbers from 3200) know the statistics in one message,
// the blind scan and the error-statistics mode; the others answer them with the fault of an
// unknown operation.
//
// What it cannot do: demodulate or measure anything; a port without a script refuses the
// demodulator's operations. Nothing leaves the loopback addresses.

#include "platform/devices/SimCatalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::Devices {

struct SimNetworkPorts {
    int m_Service = 8000;   // device and channel services
    int m_Debug = 8001;     // debug and manufacturing services
    int m_DataBase = 6999;  // input port p receives on this plus p
    int m_OutBase = 7099;   // output port p takes its data on this plus p
};

class SimNetworkDevice;
class SimZqeService;

class SimNetworkDevices {
public:
    static SimNetworkDevices& Instance();
    // Starts the catalogue's network devices (and stops any before), once no other process
    // simulates a device at one of their addresses (waited for two minutes at most), and with <zqeservice/> the
    // network-device service listing them (serial, type, firmware, 127.77.0.n, the first port's
    // MAC address, operating mode 0, the service port), with <discoveryresponder/> the discovery
    // responder on the host's adapters (only in a network namespace whose links reach no network,
    // so that no answer can leave it); false with a reason when an address, a port or the service's
    // pipe cannot be bound, or the responder cannot run.
    bool Install(const SimCatalogue& catalogue, std::string& error, const SimNetworkPorts& ports = {});
    void Clear();
    // The running device of that serial number, or null.
    std::shared_ptr<SimNetworkDevice> Find(std::int64_t serial) const;
    // Answers discovery Probes for the running devices: the group 239.255.255.250:3702 joined on
    // each local address given (none: the IPv4 addresses of the host's adapters), one
    // ProbeMatches per device (XAddrs "http://127.77.0.n:8000/") sent to the Probe's source. Only
    // Probes from an address of this host are answered, so nothing goes to another machine. Off
    // until started (tests start it inside a network namespace of their own); false with a reason.
    bool StartDiscoveryResponder(const std::vector<std::array<std::uint8_t, 4>>& adapters, std::string& error);
    void StopDiscoveryResponder();
    // Probes answered so far.
    int DiscoveryProbes() const { return m_probes.load(); }
    // Whether the links of the calling thread's network namespace reach no network: each is the
    // loopback, a link that carries packets only within the namespace or to its pair's other end
    // (a veth end, a dummy, a bridge), or an IP tunnel without a remote address (the kernel's
    // fallback tunnels: gre0, gretap0, erspan0, ip6gre0, ip6tnl0, sit0, tunl0, ...); none is a
    // physical adapter, a link stacked on one (VLAN, macvlan, ipvlan), a tunnel with a remote
    // address, or a kind not named here. What is decided is the namespace's links, not which
    // namespace it is, so a namespace entered as a whole process (`unshare -n`, `ip netns exec`)
    // counts as a thread's does. False, with the first link that reaches out named in `link`,
    // otherwise (`link` empty when the links cannot be listed).
    static bool LinksReachNoNetwork(std::string* link = nullptr);
    // The rule for one link: an RTM_NEWLINK message of `length` bytes as the kernel sends it. The
    // link's name goes to `name` either way.
    static bool LinkReachesNoNetwork(const std::uint8_t* message, std::size_t length, std::string& name);

private:
    SimNetworkDevices() = default;
    ~SimNetworkDevices();
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimNetworkDevice>> m_devices;
    std::unique_ptr<SimZqeService> m_service;  // the catalogue's <zqeservice/>
    // The locks on the devices' addresses this process holds (files in $TMPDIR, default /tmp,
    // one per address, locked with flock), so that two processes never simulate devices at one
    // address at once.
    std::vector<int> m_addressLocks;
    void ReleaseAddresses();
    void RunResponder(int fd);
    int m_responderFd = -1;
    std::thread m_responder;
    std::atomic<bool> m_responderStop{false};
    std::atomic<int> m_probes{0};
};

// Starts the network devices of the catalogue that QUILLONVIEW_SIMULATED_DEVICES names, once per
// process; nothing when the variable is unset. Failures go to standard error.
void LoadEnvironmentNetworkDevicesOnce();

// What a test can look at.
struct SimNetworkPortView {
    std::uint32_t m_ChannelId = 0;
    int m_RxControl = 0;
    int m_RxMode = 0;
    std::array<std::uint8_t, 4> m_HostIp{};
    int m_HostPort = 0;
    std::array<int, 3> m_Connection{};  // idle time, receive time, error burst
    int m_Sent = 0;                     // data packets sent
    int m_Resent = 0;                   // answers to resend requests
    int m_KeepAlives = 0;               // keep-alives received
    // A demodulator port's LNB and antenna as the last requests left them.
    bool m_LnbOn = false;
    bool m_LnbTone = false;
    int m_LnbVoltage = -1;
    int m_LnbBurst = -1;
    int m_AntPower = -1;
    std::vector<std::uint8_t> m_Diseqc;  // the last DiSEqC message
    int m_BlindScanAsks = 0;             // blind-scan requests answered
    int m_UseCache = -1;                 // UseCache of the last single statistic asked
    std::array<int, 2> m_ErrorStatMode{-1, -1};  // modulation type and mode last set
};

class SimNetworkDevice {
public:
    SimNetworkDevice(const SimDeviceConfig& config, int index, const SimNetworkPorts& ports);
    ~SimNetworkDevice();
    SimNetworkDevice(const SimNetworkDevice&) = delete;
    SimNetworkDevice& operator=(const SimNetworkDevice&) = delete;

    bool Start(std::string& error);
    void Stop();

    const std::array<std::uint8_t, 4>& Ip() const { return m_ip; }
    std::string Address() const;
    const SimDeviceConfig& Config() const { return m_config; }
    const SimNetworkPorts& Ports() const { return m_ports; }
    SimNetworkPortView PortView(int port) const;  // 1-based
    // The operations the device received, in order ("ZqInp:SetIpPars", ...).
    std::vector<std::string> Operations() const;

    // ---- for the services (SimNetworkServices.cpp) ----
    struct InpPort;
    struct OutPort;
    mutable std::mutex m_mutex;
    std::uint32_t m_nextId = 0x100;
    std::uint32_t m_deviceId = 0;
    std::string m_displayName;
    std::map<std::string, std::vector<std::uint8_t>> m_vpd;
    std::map<std::uint32_t, std::uint32_t> m_registers;
    std::map<int, std::string> m_i2c;  // the bytes last written to each I2C address
    std::map<int, std::pair<int, int>> m_ioCodes;  // port (from 1): I/O-direction code and ParXtra
    // The manufacturing service's VPD items by {section, keyword}, and its VPD and firmware
    // requests, readable ("VpdRead 10 VPDID", "UploadFirmware 1 -").
    std::map<std::pair<std::uint32_t, std::string>, std::vector<std::uint8_t>> m_manufVpd;
    std::vector<std::string> m_manufLog;
    std::vector<std::string> ManufRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_manufLog;
    }
    std::uint32_t m_manufId = 0;       // 0: not attached
    std::uint32_t m_manufCounter = 0;  // the counter the next token must carry
    std::vector<std::unique_ptr<InpPort>> m_inp;
    std::vector<std::unique_ptr<OutPort>> m_out;
    OutPort* OutByChannel(std::uint32_t channel);
    OutPort* OutByNumber(int number);
    // Output port p (1-based): the resend requests it sent and the times it ran empty.
    int OutResendRequests(int port) const;
    // Output port p (1-based): the bytes it took into its file since the attach.
    std::uint64_t OutTaken(int port) const;
    // Output port p's transmit control as the device holds it (the wire's code: 0 idle, 1 hold, 3 send).
    int OutTxControl(int port) const;
    std::vector<std::uint32_t> m_outpChannels;
    std::vector<std::string> m_operations;
    std::atomic<bool> m_stop{false};
    const SimCannedReply* Canned(const std::string& operation) const;
    InpPort* InpByChannel(std::uint32_t channel);
    void StartStreaming(InpPort& port);

private:
    void Serve(int port);
    void RunPeer(InpPort* port);
    void RunOutPeer(OutPort* port);

    SimDeviceConfig m_config;
    SimNetworkPorts m_ports;
    std::array<std::uint8_t, 4> m_ip{};
    std::vector<std::thread> m_threads;
    std::vector<void*> m_servers;  // the listening runtime contexts
};

}  // namespace Platform::Devices
