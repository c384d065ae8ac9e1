// An ATSC 3.0 IP capture as the analyzer takes it: records of whole IPv4 datagrams (LLS, ROUTE and
// MMT flows alike); the services the SLT declares are analysed as they come.

#include "fuzz/FuzzAtsc3.h"

int QvFuzz_Atsc3Ip(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::Atsc3Run run(Atsc3::kEncapsulationIp);
    QvFuzz::Records records(data, size);
    const std::uint8_t* record = nullptr;
    std::size_t length = 0;
    while (records.Next(record, length))
        run.Datagram(record, length);
    run.Finish();
    return 0;
}
