// The receive data path of a network device's input port per datagram: decoding the RTXP header,
// the handler's status and arrival smoothing, the FIFO's push, release and the reader's copy.
// A full ASI rate (about 214 Mbit/s) is about 26,000 datagrams of 1024 bytes a second; the
// items-per-second figure says how far above that one core gets.

#include "Zqapi/rpc/RtxpChannel.h"
#include "Zqapi/rpc/RtxpPckRcvFifo.h"
#include "Zqapi/rpc/ZqeInpHandler.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Zqapi;

namespace {

std::vector<std::uint8_t> Datagram(std::uint16_t seq, std::uint32_t deviceTime)
{
    std::vector<std::uint8_t> payload(1024, 0x47);
    RtxpPacket p;
    p.Flags = RTXP_FLAG_PAYLOAD | RTXP_FLAG_EXTENDED;
    p.SeqNum = seq;
    p.PayloadLength = 1024;
    p.Payload = payload.data();
    p.DeviceTime = deviceTime;
    p.TsRate = 213000000;
    p.StatusWord = 0x3C;
    std::vector<std::uint8_t> out(RTXP_MAX_DATAGRAM);
    int length = 0;
    RtxpEncode(p, out.data(), length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Decode, push, release after the hold time and read, one datagram per iteration.
void BM_FifoPath(benchmark::State& state)
{
    RtxpPckRcvFifo fifo;
    fifo.Init(8 << 20, 16, 100, 17);
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < 256; i++) datagrams.push_back(Datagram(static_cast<std::uint16_t>(i), 0));
    std::vector<std::uint8_t> out(1024 * 64);
    std::uint16_t seq = 1;
    std::int32_t now = 0;
    for (auto _ : state) {
        auto& d = datagrams[seq & 255];
        d[4] = static_cast<std::uint8_t>(seq >> 8);
        d[5] = static_cast<std::uint8_t>(seq);
        RtxpPacket p;
        RtxpDecode(d.data(), static_cast<int>(d.size()), p);
        std::uint16_t first = 0;
        int missing = 0;
        fifo.Push(p.SeqNum, now, p.Payload, first, missing);
        seq++;
        now += 1;
        if ((seq & 63) == 0) {
            fifo.Release(now);
            const int n = fifo.Available();
            if (n > 0) fifo.Copy(out.data(), std::min(n, static_cast<int>(out.size())));
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_FifoPath);

class BenchClock : public ZqeClock {
public:
    std::uint32_t Now() override { return m_now; }
    void Sleep(std::uint32_t ms) override { m_now += ms; }
    std::uint32_t m_now = 0;
};

// The handler's OnPacket as the channel's receive thread calls it (status, smoothing, push),
// with the reader taking what is released.
void BM_HandlerOnPacket(benchmark::State& state)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    BenchClock clock;
    ZqeInpHandler handler(clock);
    handler.SetDataPortBase(ntohs(a.sin_port) - 1);
    const std::uint8_t ip[4] = {127, 0, 0, 1};
    std::uint8_t local[4];
    int localPort = 0;
    handler.Open(ip, 1, 8 << 20, 100, 200, 16, 100, local, localPort);
    handler.Start(false);
    handler.SetRxControl(1);
    std::vector<std::uint8_t> payload(1024, 0x47);
    std::vector<std::uint8_t> out(1024 * 64);
    std::uint16_t seq = 1;
    std::uint32_t deviceTime = 0;
    for (auto _ : state) {
        RtxpPacket p;
        p.Flags = RTXP_FLAG_PAYLOAD | RTXP_FLAG_EXTENDED;
        p.SeqNum = seq++;
        p.PayloadLength = 1024;
        p.Payload = payload.data();
        p.DeviceTime = deviceTime += 54000 / 26;
        p.RxTime = clock.m_now;
        handler.OnPacket(p);
        if ((seq & 31) == 0) {
            clock.m_now += 1;
            int load = 0;
            handler.GetFifoLoad(load);
            if (load > 0) handler.Read(out.data(), std::min(load, static_cast<int>(out.size())), -1);
        }
    }
    handler.Close();
    close(fd);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_HandlerOnPacket);

}  // namespace

BENCHMARK_MAIN();
