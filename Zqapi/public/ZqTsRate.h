#pragma once
// The rate of a transport stream held in a block of bytes, for inputs that carry no rate of
// their own (files, and hardware inputs before their first rate measure).

#include <cstdint>

namespace Zqapi {

// Rate in bit/s counted in 188-byte packets: from the first and last PCR of the PID whose PCRs
// span the most packets, else from the decoding (or presentation) time stamps of the PES headers
// of the PID with the most of them; 0 when the block has no packet sync, or neither kind of
// clock tells a rate.
std::int64_t ZqEstimateTsRate(const std::uint8_t* data, std::int64_t size);

}  // namespace Zqapi
