#pragma once
// SDL without a screen or a sound card: the dummy video driver (software rendering into memory)
// and the disk audio driver (the device writes what it plays into a file).

#include <cstdlib>

inline void UseHeadlessSdl()
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
}
