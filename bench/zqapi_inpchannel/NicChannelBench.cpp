// The network-card channel's receive thread handles every datagram of a stream. At 100 Mbit/s
// (about 9,500 datagrams of seven packets a second) the channel, its receive thread and a reader
// that drains it must cost a small fraction of one core: the goal is under 10% of a core. The
// counter "channel_cores" is the process's CPU time less the sender's, over the wall time.

#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zqapi;

namespace {

// Sums user and system time over the whole process, threads that have already ended included. The
// sender's time is therefore still in the total after its join and can be subtracted.
double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the clock of the calling thread only, so the sender has to take both of its readings
// inside its own lambda.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_NicChannelAt100Mbps(benchmark::State& state)
{
    ZqDeviceInt nic;
    if (ZqFailed(nic.AttachToSerialInt(ZQAPI_NIC_SERIAL_BASE, false, false))) {
        state.SkipWithError("no network-card port for any local address");
        return;
    }
    ZqInpChannel ch;
    ch.AttachToPort(&nic, 1, true, false);
    // Taken from the process ID so that two runs at once seldom share a port: ID 12345 gives
    // 49345, and the range is 47000 to 56999.
    const std::uint16_t port = 47000 + static_cast<std::uint16_t>(getpid() % 10000);
    ZqIpPars pars;
    const std::uint8_t loop[4] = {127, 0, 0, 1};
    std::memcpy(pars.m_Ip, loop, 4);
    pars.m_Port = port;
    if (ZqFailed(ch.SetIpPars(&pars)) || ZqFailed(ch.SetRxMode(19)) || ZqFailed(ch.SetRxControl(1))) {
        state.SkipWithError("the channel did not start");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<double> senderCpu{0.0};
    std::thread sender([&] {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One datagram is 7 * 188 = 1316 bytes: zeroes, with 0x47 at the start of each packet.
        std::vector<std::uint8_t> datagram(7 * 188, 0);
        for (int k = 0; k < 7; ++k) datagram[static_cast<std::size_t>(k) * 188] = 0x47;
        const double c0 = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t sent = 0;
        while (!stop) {
            sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            sent += datagram.size();
            // The due time comes from the total sent since the start, not from the last wake, so a
            // late wake is made up by the next sends instead of lowering the rate. One datagram is
            // worth 105,280 ns. The product must fit 64 bits, which holds up to about 2.3 GB sent,
            // some 184 seconds; a longer run needs another formula.
            const auto due = start + std::chrono::nanoseconds(sent * 8 * 1000000000ULL / 100000000ULL);
            std::this_thread::sleep_until(due);
        }
        senderCpu = ThreadCpuSeconds() - c0;
        close(s);
    });
    // Room for 64 datagrams, 84,224 bytes or about 6.7 ms of stream; 32-bit elements give the
    // buffer 4-byte alignment.
    std::vector<std::uint32_t> words(1316 * 64 / 4);
    std::int64_t bytes = 0;
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (ZqSuccess(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 1316 * 64))) bytes += 1316 * 64;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    stop = true;
    // The sender stores its CPU time as it ends, so the join has to come before senderCpu is read.
    sender.join();
    const double cpu = ProcessCpuSeconds() - cpu0 - senderCpu.load();
    state.SetBytesProcessed(bytes);
    state.counters["channel_cores"] = cpu / wall;
    ch.Detach(1);
    nic.Detach();
}
// A fixed 1000 reads take about 6.7 seconds at the paced rate. Wall time is used because the
// reader mostly waits for data.
BENCHMARK(BM_NicChannelAt100Mbps)->Iterations(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
