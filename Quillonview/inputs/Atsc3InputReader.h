#pragma once
// The input object of the ATSC 3.0 input: one worker thread that opens the selected source as a
// packet channel (a capture file, or the local network interface standing for a receiver's network
// port), pumps every datagram it delivers into the analyzer, probes captures for their
// encapsulation and posts an input status every 250 ms. A receiver's network port ("hw" source of
// a port with capability IP) opens as an IpInputChannel on the host interface that serves it. A
// receiver port with ATSC 3.0 reception opens as a HardwareInputChannel: its datagrams carry ALP packets behind pseudo headers
// with zero addresses and ports; a port in use answers 4099, any other failure 4100.
//
// A pass of the worker handles at most one message, pumps what is ready (returning as soon as a
// message waits), posts the status when due and sleeps 1 ms.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Atsc3InputAnalyzer;
struct InputParamsRecord;

// Pumping on (wParam non-zero) or off.
constexpr uint32_t kAtsc3PumpMessage = 0x8020;

class Atsc3InputReader : public InputReader {
public:
    static constexpr std::size_t kMaxMessages = 256;
    static constexpr int64_t kStatusPeriodMs = 250;

    // Open results.
    static constexpr int32_t kOpened = 0;
    static constexpr int32_t kOpenCleanupFailed = 4096;
    static constexpr int32_t kOpenInUse = 4099;
    static constexpr int32_t kOpenFailed = 4100;

    // control: receives the channel announcement and the status records; analyzer: the datagrams.
    // Neither is owned.
    Atsc3InputReader(IMessageHandler* control, Atsc3InputAnalyzer* analyzer);
    ~Atsc3InputReader() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // -1 at once when stopping or when the queue is full; a message left queued at the stop is
    // answered -1.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;

private:
    bool Enqueue(const QueuedMessage& message);
    void Run();
    int32_t Handle(const QueuedMessage& message);
    int32_t SelectSource(const std::u16string& url);
    // The record is the sender's: a receiver's availability flags are written back into it.
    int32_t ApplyParams(InputParamsRecord& params);
    int32_t Probe(InputParamsRecord& params);
    int32_t Open(const std::u16string& url);
    void Pump();
    void PostStatus();
    bool MessageWaiting();

    IMessageHandler* m_control;
    Atsc3InputAnalyzer* m_analyzer;
    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
    std::deque<QueuedMessage> m_messages;
    bool m_accepting = true;  // under m_mutex
    std::atomic<std::size_t> m_messageCount{0};  // m_messages.size(), written under m_mutex

    // Worker only.
    int32_t m_mode = 1;
    std::unique_ptr<InputChannel> m_channel;
    std::vector<uint8_t> m_datagram;  // the datagram being read; its buffer circulates with the analyzer's queue
    bool m_interfaceSource = false;
    bool m_pumping = true;
    std::u16string m_source;
    uint64_t m_passes = 0;  // of the capture being read
    std::vector<uint8_t> m_passEnd;  // the empty datagram that marks the end of a pass
    int64_t m_lastStatus = 0;
    std::thread m_worker;
};

// The encapsulation of a capture from its first ten datagrams: ALP (mode 0) or STLTP (mode 2)
// when they are the majority, with the destination of the last such datagram; else mode 1.
// False, leaving the record as it is, when no datagram could be read.
bool ProbeAtsc3Capture(const std::u16string& path, InputParamsRecord& params);
// What a receiver's port (1-based) offers the ATSC 3.0 input: a network port (capability IP,
// with the IPv4 address of the host interface that serves it, network byte order), else an
// ATSC 3.0 demodulator port (RX_ATSC3), else nothing (also when the device cannot be attached).
enum class Atsc3PortKind { kNone, kNetwork, kReceiver };
Atsc3PortKind Atsc3PortKindOf(int64_t serial, int32_t port, uint32_t& interfaceAddress);
// Whether the port opens as an ATSC 3.0 demodulator port (not a network port).
bool PortReceivesAtsc3(int64_t serial, int32_t port);
// A replay channel for the capture: pcapng when the path ends in ".pcapng" in any case, else pcap.
std::unique_ptr<InputChannel> OpenAtsc3Capture(const std::u16string& path);

class Atsc3InputFactory : public InputFactory {
public:
    std::unique_ptr<InputReader> CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer) override;
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler* handler) override;
};
