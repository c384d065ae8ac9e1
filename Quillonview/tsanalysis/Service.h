#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One CA descriptor: a CA system and the PID of its ECMs (from a PMT) or EMMs (from the CAT).
class CaSystem {
public:
    CaSystem() = default;
    CaSystem(std::int32_t systemId, std::int32_t pid, bool emm) : caSystemId(systemId), caPid(pid), emmMark(emm) {}
    CaSystem(const CaSystem&) = default;
    CaSystem& operator=(const CaSystem&) = default;
    virtual ~CaSystem() = default;

    bool operator==(const CaSystem& other) const
    {
        return caSystemId == other.caSystemId && caPid == other.caPid && emmMark == other.emmMark;
    }

    std::int32_t caSystemId = 0;
    std::int32_t caPid = 0;
    // False for the CA descriptors of a PMT, true for those of the CAT.
    bool emmMark = false;
};

// One elementary stream of a program.
struct ServiceComponent {
    std::int32_t pid = -1;
    std::uint32_t streamType = 0;
    std::uint32_t privateDataKind = 0;
    std::vector<CaSystem> caSystems;
};

// One program of the transport stream: what the PAT, the PMT and the service description or
// virtual channel tables say about it.
class Service {
public:
    Service();
    explicit Service(std::int32_t programNumber);
    // Copies carry every field; the copy is marked changed.
    Service(const Service& other);
    Service& operator=(const Service& other);
    virtual ~Service() = default;

    // Forgets all but the program number; marks the service changed.
    void Reset();
    // Replaces the component with the same PID, or inserts it in PID order.
    void AddOrUpdateComponent(const ServiceComponent& component);
    // True when a component has the PID or the PCR PID is the PID.
    bool UsesPid(std::int32_t pid) const;
    bool HasComponent(std::int32_t pid) const;
    // An ATSC one-part channel number ((major & 0xF) x 1024 + minor, when major has bits 0x3F0
    // all set); -1 for a two-part number.
    std::int32_t GetOnePartChannelNumber() const;

    std::int32_t serviceType = 0;
    std::u16string name;
    std::u16string provider;
    std::int32_t pmtPid = -1;
    std::int32_t pcrPid = -1;
    // The clock reference is an NCR (DVB-RCS).
    bool ncr = false;
    std::int32_t sourceId = -1;
    std::int32_t majorChannel = -1;
    std::int32_t minorChannel = -1;
    bool changed = true;
    std::int32_t programNumber = -1;
    // Ascending by PID.
    std::vector<ServiceComponent> components;
};
