#pragma once
// What differs between the FFmpeg releases this library builds against, in one place.
// The rest of the library includes the FFmpeg headers through this file and uses only these
// helpers for the frame flags and the filter-graph calls whose signatures changed.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vid_dec_compat {

// Frame interlacing flags: a flag word from libavutil 58.29 on, two int fields before.
inline bool IsInterlaced(const AVFrame* f)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    return (f->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
    return f->interlaced_frame != 0;
#endif
}

inline bool IsTopFieldFirst(const AVFrame* f)
{
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
    return (f->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
    return f->top_field_first != 0;
#endif
}

inline void SetInterlaced(AVFrame* f, bool interlaced, bool topFieldFirst)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    f->flags = interlaced ? (f->flags | AV_FRAME_FLAG_INTERLACED) : (f->flags & ~AV_FRAME_FLAG_INTERLACED);
    f->flags = topFieldFirst ? (f->flags | AV_FRAME_FLAG_TOP_FIELD_FIRST)
                             : (f->flags & ~AV_FRAME_FLAG_TOP_FIELD_FIRST);
#else
    f->interlaced_frame = interlaced ? 1 : 0;
    f->top_field_first = topFieldFirst ? 1 : 0;
#endif
}

// Key-frame marking: a flag from libavutil 58.29 on, an int field before.
inline bool IsKeyFrame(const AVFrame* f)
{
#ifdef AV_FRAME_FLAG_KEY
    return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return f->key_frame != 0;
#endif
}

inline bool HasSse2()
{
    return (av_get_cpu_flags() & AV_CPU_FLAG_SSE2) != 0;
}

} // namespace vid_dec_compat
