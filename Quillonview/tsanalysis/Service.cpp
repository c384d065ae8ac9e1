/*
 * Holds what is known of one program and keeps its component list ascending by PID. Reset and
 * assignment raise the changed flag themselves, whereas AddOrUpdateComponent leaves that to its
 * caller, as OnPmt does.
 */
#include "Quillonview/tsanalysis/Service.h"

#include <algorithm>

Service::Service()
{
    Reset();
}

Service::Service(std::int32_t number) : programNumber(number)
{
    Reset();
}

Service::Service(const Service& other)
{
    *this = other;
}

Service& Service::operator=(const Service& other)
{
    if (this != &other) {
        serviceType = other.serviceType;
        name = other.name;
        provider = other.provider;
        pmtPid = other.pmtPid;
        pcrPid = other.pcrPid;
        ncr = other.ncr;
        sourceId = other.sourceId;
        majorChannel = other.majorChannel;
        minorChannel = other.minorChannel;
        programNumber = other.programNumber;
        components = other.components;
    }
    changed = true;
    return *this;
}

void Service::Reset()
{
    serviceType = 0;
    pmtPid = -1;
    pcrPid = -1;
    ncr = false;
    name.clear();
    provider.clear();
    sourceId = -1;
    majorChannel = -1;
    minorChannel = -1;
    components.clear();
    changed = true;
}

void Service::AddOrUpdateComponent(const ServiceComponent& component)
{
    // Finds the first component not below the new PID, so that 0x101 goes before 0x102 in {0x100,
    // 0x102}, and the highest PID goes to the end.
    auto it = std::find_if(components.begin(), components.end(),
                           [&](const ServiceComponent& c) { return c.pid >= component.pid; });
    if (it != components.end() && it->pid == component.pid) {
        it->streamType = component.streamType;
        it->privateDataKind = component.privateDataKind;
        it->caSystems = component.caSystems;
        return;
    }
    components.insert(it, component);
}

bool Service::HasComponent(std::int32_t pid) const
{
    return std::any_of(components.begin(), components.end(), [&](const ServiceComponent& c) { return c.pid == pid; });
}

bool Service::UsesPid(std::int32_t pid) const
{
    return pcrPid == pid || HasComponent(pid);
}

std::int32_t Service::GetOnePartChannelNumber() const
{
    // The sign test is needed because -1 has all bits of 0x3F0 set. Major 0x3F1 with minor 5 gives
    // 1 x 1024 + 5 = 1029.
    if (majorChannel < 0 || (majorChannel & 0x3F0) != 0x3F0) {
        return -1;
    }
    return (majorChannel & 0xF) * 1024 + minorChannel;
}
