// ROUTE sessions as a ROUTE service receives them. The first record is the text of an SLT (sent
// compressed on the LLS flow, so that the services it declares get their analyzers); every
// further record is "destination address, port, LCT packet" on those services' flows. Each LCT
// header is also read on its own.

#include "fuzz/FuzzAtsc3.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Quillonview/atsc3/route/LctHeader.h"
#include "Quillonview/foundation/ByteReader.h"

#include <exception>

int QvFuzz_Atsc3Route(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::RunSltAndFlows(data, size, [](const std::uint8_t* packet, std::size_t length) {
        try {
            ByteReader reader(packet, length);
            (void)Atsc3::ParseLctHeader(reader);
        } catch (const std::exception&) {
        }
    });
    return 0;
}
