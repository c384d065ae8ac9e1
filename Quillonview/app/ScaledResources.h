#pragma once
// Images drawn at the screen's resolution: every scalable image exists in several pixel sizes,
// each a resource of its own, grouped by the id of the smallest one. SelectScaledResource picks
// the size that suits the display scale.

#include <cstdint>
#include <utility>

// The display scale (logical pixels per inch / 96): 1.0 until the main window sets it once.
extern float DpiScaleFactor;

struct ScaledResource {
    int32_t id = 0;
    int32_t pixelSize = 0;
    bool operator==(const ScaledResource&) const = default;
};

// The entry of the group with that base id whose size is the largest not above
// round(base size x DpiScaleFactor); the base entry when none is. A base id that is not in the
// table gives {baseId, 0}.
ScaledResource SelectScaledResource(int32_t baseId);
// The same for an explicit scale factor.
ScaledResource SelectScaledResource(int32_t baseId, float scale);
