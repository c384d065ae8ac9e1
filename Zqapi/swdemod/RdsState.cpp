#include "Zqapi/swdemod/RdsState.h"

namespace Zqapi {

RdsState::RdsState()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_GroupCounter = 0;
    m_Pi = -1;
    m_PiExtra = -1;
    m_Value1 = -1;
    m_Value2 = -1;
    m_PsForPi = -1;
    m_ProgramServiceName.clear();
    for (auto& l : m_Lists)
        l.clear();
    for (auto& l : m_TextLists)
        l.clear();
}

}  // namespace Zqapi
