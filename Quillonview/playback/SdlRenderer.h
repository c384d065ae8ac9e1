#pragma once
// The analyzer's own SDL output for pictures and sound that do not come out of a decoder filter:
// uncompressed 4:2:2 pictures (8-bit UYVY, or 10-bit in 5-byte groups of two pixels) and PCM
// (16 or 24 bits), plus the decoded pictures the video renderers hand over (NV12 or 32-bit RGB).
// One SDL window on a host window (or a hidden window of its own), one renderer with one
// streaming texture, and one queued audio device fed through an SDL audio stream that converts
// the source format to the device's.
//
// Threads: every operation takes the renderer's one mutex. Pictures are drawn only on the thread
// that created the renderer: a reader thread's RenderFrame converts the picture into a staging
// buffer and hands it over; the owner draws it with DrawPending (the frame-ready callback tells
// it when). A format set on another thread takes effect at once for the pictures handed over,
// while the texture for it is made by the owner before it draws. SDL itself is started once per
// process.
//
// Audio errors never end the process: a chunk the audio stream refuses is dropped and the error
// kept for LastError().

#include <SDL2/SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SdlBuffer {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

class SdlRenderer {
public:
    // Picture layouts of SetVideoFormat.
    static constexpr int kUyvy8 = 0;
    static constexpr int kPgroup10 = 1;
    // Layouts of decoded pictures (RenderPicture).
    static constexpr int kNv12 = 100;
    static constexpr int kRgb32 = 101;
    // Background of the view: RGB(251, 255, 235).
    static constexpr std::uint8_t kBackground[3] = {251, 255, 235};

    // A renderer on `host` (a native window id; 0: none), or audio-only. Starts SDL's video when
    // this process has not; its audio starts with the first sound to play (the audio subsystem
    // keeps a thread that wakes ten times a second looking for new devices). Throws
    // std::runtime_error ("SDL_Init failed: ...", "SDL_CreateWindow failed: ...",
    // "SDL_CreateRenderer failed: ...", "SDL_CreateTexture failed: ...").
    static std::unique_ptr<SdlRenderer> Create(std::uintptr_t host, bool audioOnly);
    // A renderer with a hidden window of its own of the given size (headless runs and tests).
    static std::unique_ptr<SdlRenderer> CreateOwnWindow(int width, int height);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void OpenAudio(int sampleRate, int bitsPerSample, int channels, bool bigEndian);
    // Converts and queues one chunk; false (chunk dropped, error kept) when SDL refuses it.
    bool QueueAudio(const SdlBuffer& chunk);
    // Drops the sound queued and not yet played (the conversion stream's and the device's), and
    // pauses the device as a newly opened one: as after opening, it starts once channels x rate
    // bytes are queued again, so that the next sound does not play from an empty queue. The
    // format stays.
    void ClearAudio();
    void SetVideoFormat(int width, int height, int videoFormat);
    // One progressive picture of the current format.
    void RenderFrame(const SdlBuffer& frame);
    // One interlaced picture from its two fields, the first on the even rows.
    void RenderFields(const SdlBuffer& first, const SdlBuffer& second);
    // One decoded picture (kNv12 or kRgb32) of the given size; `stride` is the luma (or RGB) row
    // length in bytes, the chroma plane of NV12 follows the luma plane. Changes the texture's
    // layout when needed.
    void RenderPicture(int layout, int width, int height, int stride, const SdlBuffer& picture);
    // Draws the picture handed over last, when there is one; only on the owner thread. True when
    // something was presented.
    bool DrawPending();
    // Called (outside the mutex) after a picture was handed over from another thread.
    void SetFrameReadyCallback(std::function<void()> callback);

    void Reset();
    // Reset, then the window objects on `host` (none for 0) and a paused audio device again.
    void AttachWindow(std::uintptr_t host);
    // The host window has a new size: SDL does not learn it by itself, since the host's events
    // reach the GUI toolkit and not SDL, and would go on drawing for the size the window had when
    // it was attached.
    void SetHostSize(int width, int height);

    // State, for the view and the tests.
    SDL_Rect DestinationRect() const;
    bool HasWindow() const;
    bool HasAudioDevice() const;
    bool AudioPaused() const;
    std::uint32_t QueuedAudioBytes() const;
    SDL_AudioSpec ObtainedSpec() const;
    std::string LastError() const;
    std::uint64_t FramesPresented() const { return m_presented.load(); }
    // The window's pixels as 0xAARRGGBB rows (false without a window).
    bool ReadPixels(std::vector<std::uint32_t>* pixels, int* width, int* height);

    static std::string SdlErrorText();

    // Picture helpers, exposed for their tests: one row of 10-bit groups into 8-bit UYVY, and the
    // letter-boxed destination of a picture in a window.
    static void Convert10BitRow(const std::uint8_t* src, std::uint8_t* dst, int rowBytes);
    static SDL_Rect LetterBox(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight,
                              const SDL_Rect& previous);

private:
    using FrameConverter = void (*)(const std::uint8_t* src, std::uint8_t* dst, int rowBytes, int pitch, int rows);
    using FieldConverter = void (*)(const std::uint8_t* const src[2], std::uint8_t* dst, int rowBytes, int pitch,
                                    int rows);
    using AudioConverter = void (*)(const SdlBuffer& chunk, std::vector<std::uint8_t>& out);

    SdlRenderer();
    static void StartSdl(bool video);
    // False, with the reason in m_lastError, when SDL's audio cannot start.
    bool StartSdlAudio();
    void Init(std::uintptr_t host, bool audioOnly, int ownWidth, int ownHeight);
    void CreateWindowObjects(std::uintptr_t host, int ownWidth, int ownHeight);
    void SetVideoFormatLocked(int width, int height, int videoFormat, bool force);
    void ConfigureAudio(int rate, int bits, int channels, bool bigEndian);
    void ResetLocked();
    void StagePicture(const std::uint8_t* const src[2], bool fields);
    bool DrawLocked();
    // On the owner thread: the texture of the current format, made anew when another thread
    // changed the format. False when there is none.
    bool EnsureTextureLocked();
    void HandOver();

    int m_width = 1920;
    int m_height = 1080;
    int m_bitsPerPixel = 16;
    int m_videoFormat = kUyvy8;
    FrameConverter m_frameConverter = nullptr;
    FieldConverter m_fieldConverter = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    // Set by a format change on another thread: the owner remakes the texture before drawing.
    bool m_textureStale = false;
    Uint32 m_pixelFormat = SDL_PIXELFORMAT_UYVY;
    SDL_Rect m_destination{0, 0, 0, 0};
    SDL_Window* m_window = nullptr;
    bool m_ownWindow = false;
    int m_ownWidth = 0;
    int m_ownHeight = 0;
    SDL_AudioStream* m_audioStream = nullptr;
    SDL_AudioDeviceID m_audioDevice = 0;
    SDL_AudioSpec m_obtained{};
    int m_sourceRate = 48000;
    int m_sourceBits = 16;
    int m_sourceChannels = 2;
    bool m_bigEndian = false;
    bool m_audioPaused = true;
    // The device is opened by the first QueueAudio, in the format last configured.
    bool m_audioOnFirstQueue = false;
    std::vector<std::uint8_t> m_conversion;
    AudioConverter m_audioConverter = nullptr;
    // The picture handed over for the owner thread, already in the texture's layout.
    std::vector<std::uint8_t> m_staging;
    int m_stagingPitch = 0;
    bool m_pending = false;
    std::thread::id m_owner;
    std::function<void()> m_frameReady;
    std::string m_lastError;
    std::atomic<std::uint64_t> m_presented{0};
    mutable std::mutex m_mutex;
};
