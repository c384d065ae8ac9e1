#pragma once
// DabFicCollector: the DAB ensemble picture built from the FIGs (ETSI EN 300 401) of every FIB a
// software demodulator receives: ensemble id, label, country and time, sub-channels, services with
// their components, languages, FEC schemes and labels. Records not refreshed in time expire.
// Fed on the demodulation thread, read on the caller's; it has a lock of its own.

#include "Zqapi/os/XpCritSecLock.h"
#include "Zqapi/values/ZqStatRecords.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

class DabFicCollector {
public:
    DabFicCollector() { Reset(); }

    // One FIB (its 30 FIG bytes); the FIB counter counts FIBs whose second value is 0.
    void OnFib(const std::uint8_t* fib, std::int32_t value1, std::int32_t value2);
    void Reset();
    void Export(ZqDabEnsembleInfo& out) const;
    std::uint32_t FibCount() const;

private:
    struct SubChannel {
        std::uint32_t count;
        std::int32_t subChId, start, longForm, option, protection, size, tableIndex, tableSwitch;
    };
    struct Service {
        std::uint32_t count;
        std::uint32_t sid;
        std::int32_t pd, caId, local, numComponents;
        std::uint16_t components[12];
    };
    struct Language {
        std::uint32_t count;
        std::int32_t id, longForm, fic, language;
    };
    struct FecScheme {
        std::uint32_t count;
        std::int32_t subChId, scheme;
    };
    struct ServiceLabel {
        std::uint32_t count;
        std::uint32_t sid;
        std::int32_t wide;
        std::u16string label;
    };
    struct ComponentLabel {
        std::uint32_t count;
        std::uint32_t sid;
        std::int32_t wide, scids;
        std::u16string label;
    };

    void Fig0(const std::uint8_t* d, std::int32_t length);
    void Expire();
    static std::u16string DecodeLabel(int charset, const std::uint8_t* bytes);

    mutable XpCritSecLock m_Lock;
    std::uint32_t m_Counter = 0;
    std::uint32_t m_EIdCount = 0;
    std::int32_t m_EId = -1;
    std::uint32_t m_Fig09Count = 0;
    std::int32_t m_Ecc = -1;
    std::int32_t m_InterTableId = -1;
    std::int32_t m_TimeOffset = -1;
    std::int32_t m_Fig09Flag = -1;
    std::uint32_t m_LabelCount = 0;
    std::int32_t m_LabelEId = -1;
    std::u16string m_Label;
    std::vector<SubChannel> m_SubChannels;
    std::vector<Service> m_Services;
    std::vector<Language> m_Languages;
    std::vector<FecScheme> m_Fec;
    std::vector<ServiceLabel> m_ServiceLabels;
    std::vector<ComponentLabel> m_ComponentLabels;
};

}  // namespace Zqapi
