#pragma once
// SDL without a screen or a sound card: the dummy video driver (software rendering into memory)
// and the disk audio driver (the device writes what it plays into a file).

#include <cstdlib>
#include <string>

inline void UseHeadlessSdl()
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    static const std::string file = std::string("/tmp/qv-sdl-disk-audio-") + std::to_string(::getpid()) + ".raw";
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
}
