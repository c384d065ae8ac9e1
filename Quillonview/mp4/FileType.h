#pragma once
// The file type ("ftyp") and segment type ("styp") boxes.

#include "Quillonview/mp4/Box.h"

#include <cstdint>
#include <vector>

namespace Mp4 {

class FileType : public Box {
public:
    // major_brand, minor_version, then as many compatible brands as whole 32-bit words fill the
    // rest of the box (a box too small for its fixed fields has none).
    void Parse(ByteReader& reader) override;

    std::uint32_t m_majorBrand = 0;
    std::uint32_t m_minorVersion = 0;
    std::vector<std::uint32_t> m_compatibleBrands;
};

class SegmentType : public FileType {
};

}  // namespace Mp4
