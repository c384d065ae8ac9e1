#pragma once
// Test streams with captions: an H.264 SEI NAL unit (start code included) carrying A/53 caption
// data (cc_data triplets), with the emulation prevention the NAL syntax needs.

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> A53Sei(const std::vector<std::uint8_t>& ccData)
{
    std::vector<std::uint8_t> payload = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03,
                                         std::uint8_t(0x40 | (ccData.size() / 3)), 0xFF};
    payload.insert(payload.end(), ccData.begin(), ccData.end());
    payload.push_back(0xFF);
    std::vector<std::uint8_t> rbsp = {4, std::uint8_t(payload.size())};
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    rbsp.push_back(0x80);  // trailing bits
    std::vector<std::uint8_t> nal = {0, 0, 0, 1, 0x06};
    int zeros = 0;
    for (std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}
