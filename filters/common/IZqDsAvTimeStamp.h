#pragma once
// The interface every filter of the suite implements so that the analyser can hand it the
// time-stamp callbacks of its manager.

#include "filters/common/AvTimeStamp.h"
#include "platform/media/Com.h"

struct IZqDsAvTimeStamp : IUnknown {
    static constexpr IID kIid = MakeGuid("{6C3EF265-5D0C-47C8-A9E4-F653E7315569}");
    // Keeps the pointer (null: records are made without the manager); the structure outlives the
    // filter. Called once, before streaming.
    virtual HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) = 0;
    virtual ~IZqDsAvTimeStamp() = default;
};
