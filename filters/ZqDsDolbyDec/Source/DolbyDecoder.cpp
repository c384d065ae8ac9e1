/*
 * Chooses the concrete decoder for a type code and keeps the small stamp queue that pairs input
 * times with output.
 */
#include "filters/ZqDsDolbyDec/Source/DolbyDecoder.h"

#include "filters/ZqDsDolbyDec/Source/DolbyAc4Decoder.h"
#include "filters/ZqDsDolbyDec/Source/DolbyDigtalPlusDecoder.h"

DolbyDecoder* DolbyDecoder::Create(int type)
{
    if (type == Ac4)
        return new DolbyAc4Decoder();
    if (type == DolbyDigitalPlus)
        return new DolbyDigtalPlusDecoder();
    return nullptr;
}

void DolbyDecoder::PushTimeStamp(std::int64_t stamp)
{
    m_timeStamps.push_back(stamp);
    // A third stamp drops the oldest: filing 100, 200 and 300 leaves 200 and 300.
    while (m_timeStamps.size() > 2)
        m_timeStamps.pop_front();
}

std::int64_t DolbyDecoder::PopTimeStamp()
{
    if (m_timeStamps.empty())
        return kDolbyNoTime;
    const std::int64_t stamp = m_timeStamps.front();
    m_timeStamps.pop_front();
    return stamp;
}
