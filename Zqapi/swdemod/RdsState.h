#pragma once
// RdsState: the RDS data the software demodulation of FM signals has decoded so far, updated on
// the demodulation side and read on the API side under its own lock. The stand-in kit has no FM
// demodulator, so nothing ever fills it: it is the state record and its set-up only.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

class RdsState {
public:
    struct Item {
        std::uint32_t m_Group = 0;  // the group counter at arrival
        std::int64_t m_Value = 0;
    };
    struct TextItem {
        std::uint32_t m_Group = 0;
        std::u16string m_Text;
    };

    RdsState();

    // Every access holds the lock; the accessor copies under it.
    template <class F>
    auto With(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return f(*this);
    }

    std::uint32_t m_GroupCounter;
    std::int32_t m_Pi;
    std::int32_t m_PiExtra;
    std::int64_t m_Value1;
    std::int64_t m_Value2;
    std::int32_t m_PsForPi;
    std::u16string m_ProgramServiceName;
    std::vector<Item> m_Lists[4];
    std::vector<TextItem> m_TextLists[2];

private:
    std::mutex m_Lock;
};

}  // namespace Zqapi
