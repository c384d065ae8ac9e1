/*
 * Holds the shared parts of the information engine: clearing the stream picture, the version
 * numbers and the bounded text formatting.
 */
#include "filters/ZqDsDemux/tslib/ZqTsInfo.h"

#include "Quillonview/foundation/WideFormat.h"

#include <cstdarg>

namespace ZqapiTs {

ZqTsInfo::ZqTsInfo() = default;

ZqTsInfo::~ZqTsInfo() = default;

// Packet length, error counters, standard, indicators, delays and preferred languages keep their
// values here.
void ZqTsInfo::Reset()
{
    for (auto& p : m_pids) {
        p.reset();
    }
    m_transportStreamId = -1;
    m_tsRate = 0;
    m_services.clear();
    m_sync = false;
    m_tables.clear();
    m_networkName.clear();
    m_delivery = DeliverySystem{};
    m_deliveryTsRate = -1;
    m_isdbtLocked = false;
    m_emms.clear();
}

void GetVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision, std::int32_t& build)
{
    major = 1;
    minor = 11;
    revision = 3;
    build = 53;
}

TempString::TempString(const char16_t* format, ...)
{
    m_text[0] = 0;
    if (format == nullptr) {
        return;
    }
    // Formatted one character wider than kept: a result that fills the extra place did not fit.
    char16_t wide[kCapacity + 1];
    std::va_list args;
    va_start(args, format);
    const std::size_t written = FormatWideToV(wide, kCapacity + 1, format, args);
    va_end(args);
    // With 1,023 characters the terminator still fits into m_text; 1,024 are refused and the text
    // stays empty, as set at the start.
    if (written >= kCapacity) {
        return;
    }
    std::copy(wide, wide + written + 1, m_text);
}

}  // namespace ZqapiTs
