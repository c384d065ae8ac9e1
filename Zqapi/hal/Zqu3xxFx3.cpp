#include "Zqapi/hal/Zqu3xxFx3.h"

namespace Zqapi {

Zqu3xxFx3::Zqu3xxFx3(ZqHal* hal, std::uint32_t registerBase) : m_access(new Access{registerBase, hal}) {}

Zqu3xxFx3::~Zqu3xxFx3() = default;

}  // namespace Zqapi
