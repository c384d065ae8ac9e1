#pragma once

#include <cstddef>
#include <cstdint>

// Where the table processor gets the table_id_ext values of a section (up to three, -1 where a
// table has none). The template engine's decoder knows each table's layout; until one is bound,
// the table processor uses ProbeTableIdExtFallback.
class ITableIdExtProbe {
public:
    virtual ~ITableIdExtProbe() = default;
    // analysisStandard: 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB. False when no value could be read.
    virtual bool ProbeTableIdExt(const std::uint8_t* bytes, std::size_t count, std::int32_t analysisStandard,
                                 std::int32_t values[3]) const = 0;
};

// The probe without table layouts: a long-syntax section gives table_id_extension (bytes 3 and 4)
// as its one value; a short-syntax section or one shorter than 5 bytes gives none (false).
bool ProbeTableIdExtFallback(const std::uint8_t* bytes, std::size_t count, std::int32_t values[3]);
