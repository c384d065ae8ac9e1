/*
 * Allocates the access record on construction and frees it with the object.
 */
#include "Zqapi/hal/Zqu3xxFx3.h"

namespace Zqapi {

Zqu3xxFx3::Zqu3xxFx3(std::uint32_t registerBase, IZqHalInt* hal)
    : m_access(std::make_unique<AccessRecord>(AccessRecord{registerBase, hal}))
{
}

Zqu3xxFx3::~Zqu3xxFx3() = default;

}  // namespace Zqapi
