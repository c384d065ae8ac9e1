#include "Quillonview/foundation/DirectXVersion.h"

std::uint32_t GetDirectXVersion(std::u16string& /*text*/)
{
    // No diagnostics provider exists here; as when creating it fails, nothing was read.
    return 0;
}
