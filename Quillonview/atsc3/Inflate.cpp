#include "Quillonview/atsc3/Inflate.h"

#include "Quillonview/foundation/TextConversions.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace Atsc3 {

int InflateGzip(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    out.resize(1024);
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data);
    // Datagrams are far below 4 GiB; a larger range is read up to what zlib can take at once.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    int status = inflateInit2(&stream, 31);
    if (status != Z_OK) {
        out.clear();
        return status;
    }
    std::size_t produced = 0;
    for (;;) {
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        if (status == Z_DATA_ERROR) {
            status = Z_STREAM_END;
        } else if (status == Z_NEED_DICT) {
            status = Z_DATA_ERROR;
            break;
        } else if (status == Z_VERSION_ERROR || status == Z_BUF_ERROR || status == Z_MEM_ERROR ||
                   status == Z_STREAM_ERROR) {
            break;
        }
        if (status == Z_STREAM_END) {
            status = inflateEnd(&stream);
            out.resize(produced);
            return status;
        }
        if (stream.avail_out == 0) {
            if (out.size() >= kMaxInflatedSize) {
                inflateEnd(&stream);
                out.clear();
                return kInflateTooLarge;
            }
            out.resize(std::min(out.size() * 2, kMaxInflatedSize));
        }
    }
    inflateEnd(&stream);
    out.resize(produced);
    return status;
}

std::u16string InflateToWide(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    if (InflateGzip(data, size, bytes) < 0)
        return {};
    return Utf8ToWide(reinterpret_cast<const char*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace Atsc3
