/*
 * Finds the card's driver node by serial, holds it open under one fixed handle for the object's
 * lifetime, and turns each call into one blocking request. A named request packs its arguments
 * with Bytes, goes through Call, which submits it and waits until it is done, and returns the
 * card's status. Requests that answer with data copy the reply out only on status 0 and an exact
 * size match. Found must be true before a request is made, since Call uses the node without
 * checking it.
 */
#pragma once
// A test's driver of a simulated PCIe card's SDI ports in matrix mode: the matrix requests go
// straight to the card's driver node as the card's driver would take them; transfers go through
// the frame channel (HdChannelPcie) with the buffer index in place of the frame number.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/include/ZqSimRequests.h"

namespace SimMatrixCard {

using Platform::Devices::SimWireFbMxIrq;

class Driver {
public:
    explicit Driver(std::int64_t serial)
    {
        // The loop does not stop at a match, so if several nodes had the serial the last one
        // listed would be used.
        for (const auto& node : Platform::Devices::SimDriverNodes::Instance().List(Platform::Devices::kClassZqPcie))
            if (node->Serial() == serial)
                m_node = node;
        // A node that refuses to open is dropped, so Found reports false and the destructor does
        // not close a handle that was not opened.
        if (m_node && !m_node->OpenHandle(kHandle, false))
            m_node = nullptr;
    }
    ~Driver()
    {
        if (m_node)
            m_node->CloseHandle(kHandle);
    }
    // A copy would close the same handle a second time when destroyed.
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool Found() const { return m_node != nullptr; }

    // The request's status (0 success) and its reply.
    std::uint32_t Call(std::uint32_t code, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* reply = nullptr)
    {
        auto io = m_node->Submit(kHandle, code, in, 256, -1);
        io->WaitDone();
        if (reply != nullptr)
            *reply = io->Reply();
        return io->Status();
    }

    // The request carries flags before buffer, the reverse of the parameter order here; its seven
    // 4-byte fields make 28 bytes.
    std::uint32_t Start(std::int32_t port, std::int32_t buffer, std::int32_t flags = 0, std::uint32_t vpidA = 0,
                        std::uint32_t vpidB = 0)
    {
        return Call(Platform::Devices::kSimReqFbMxStart,
                    Bytes(port, flags, buffer, std::int32_t{0}, vpidA, vpidB, std::int32_t{0}));
    }
    std::uint32_t Stop(std::int32_t port) { return Call(Platform::Devices::kSimReqFbMxStop, Bytes(port)); }
    std::uint32_t Next(std::int32_t port, std::int32_t buffer)
    {
        return Call(Platform::Devices::kSimReqFbMxNextBuf, Bytes(port, buffer));
    }
    // The interrupt of `counter` or the first raised after it (-1: the next one).
    std::uint32_t Wait(std::int32_t port, std::int64_t counter, SimWireFbMxIrq& out, std::int32_t timeoutMs = 1000)
    {
        std::vector<std::uint8_t> reply;
        // Packs to 4 + 4 + 8 = 16 bytes, with the counter at offset 8.
        const std::uint32_t s = Call(Platform::Devices::kSimReqFbMxWaitIrq, Bytes(port, timeoutMs, counter), &reply);
        if (s == 0 && reply.size() == sizeof out)
            std::memcpy(&out, reply.data(), sizeof out);
        return s;
    }
    std::uint32_t IrqTime(std::int32_t port, std::int64_t buffer, std::int64_t& time)
    {
        // The buffer index is 64-bit here, unlike in Start and Next; the zero word puts it at
        // offset 8.
        return Int64s(Platform::Devices::kSimReqFbMxIrqTime, Bytes(port, std::int32_t{0}, buffer), &time, 1);
    }
    std::uint32_t DmaStats(std::int32_t port, std::int64_t out[3])
    {
        return Int64s(Platform::Devices::kSimReqFbMxDmaStats, Bytes(port), out, 3);
    }
    std::uint32_t RefClock(std::int32_t port, std::int64_t& ticks)
    {
        return Int64s(Platform::Devices::kSimReqFbMxRefClock, Bytes(port), &ticks, 1);
    }

    // Joins the arguments' bytes left to right without padding. Each argument's type sets its
    // field's width, hence the explicit std::int32_t{0} for zero words.
    template <typename... T>
    static std::vector<std::uint8_t> Bytes(const T&... v)
    {
        std::vector<std::uint8_t> out;
        (Append(out, v), ...);
        return out;
    }

private:
    static constexpr std::uint64_t kHandle = 0x4D58534D00000001ull;

    template <typename T>
    static void Append(std::vector<std::uint8_t>& out, const T& v)
    {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        out.insert(out.end(), b, b + sizeof v);
    }
    // Reads a reply of exactly n 64-bit values; otherwise out keeps what it held, so callers
    // initialise it.
    std::uint32_t Int64s(std::uint32_t code, const std::vector<std::uint8_t>& in, std::int64_t* out, std::size_t n)
    {
        std::vector<std::uint8_t> reply;
        const std::uint32_t s = Call(code, in, &reply);
        if (s == 0 && reply.size() == n * 8)
            std::memcpy(out, reply.data(), n * 8);
        return s;
    }

    Platform::Devices::SimNodePtr m_node;
};

}  // namespace SimMatrixCard
