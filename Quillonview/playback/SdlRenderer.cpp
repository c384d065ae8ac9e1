/*
 * Shows pictures in an SDL window and queues PCM sound on an SDL audio device. The Render methods
 * check sizes, copy the picture into m_staging and set m_pending; HandOver then draws at once on
 * the thread that made the renderer, or calls the frame-ready callback on another. DrawLocked
 * uploads the staged bytes and presents them. QueueAudio runs a chunk through the converter chosen
 * by ConfigureAudio and an SDL audio stream into the device queue. Methods ending in Locked, like
 * StagePicture, CreateWindowObjects and ConfigureAudio, expect the caller to hold m_mutex, which
 * is not recursive.
 */
#include "Quillonview/playback/SdlRenderer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Guards the three flags below, which belong to the process and not to one renderer. StartSdlAudio
// takes it while m_mutex is held, so code that holds this lock must not go on to take a renderer's
// m_mutex.
std::mutex g_sdlStartLock;
bool g_sdlStarted = false;  // SDL_Init succeeded
bool g_sdlVideo = false;    // and its video subsystem runs
bool g_sdlAudio = false;    // and its audio subsystem runs

// Source rows follow each other without padding, while the rows of dst start pitch bytes apart;
// rowBytes must not exceed pitch.
void CopyRows(const std::uint8_t* src, std::uint8_t* dst, int rowBytes, int pitch, int rows)
{
    for (int r = 0; r < rows; ++r, src += rowBytes, dst += pitch)
        std::memcpy(dst, src, rowBytes);
}

// Row r comes from src[r & 1]: rows 0, 2 and 4 from the first field, rows 1 and 3 from the second.
// A picture of 5 rows thus reads 3 rows of the first field and 2 of the second, the split
// RenderFields checks for.
void WeaveRows(const std::uint8_t* const src[2], std::uint8_t* dst, int rowBytes, int pitch, int rows)
{
    // Each field has its own read position, moved on when one of its rows has been used.
    const std::uint8_t* s[2] = {src[0], src[1]};
    for (int r = 0; r < rows; ++r, dst += pitch) {
        std::memcpy(dst, s[r & 1], rowBytes);
        s[r & 1] += rowBytes;
    }
}

// rowBytes counts the 10-bit source bytes. The output row is four fifths of that, 3840 bytes for
// 4800, and this is what has to fit into pitch.
void Convert10Rows(const std::uint8_t* src, std::uint8_t* dst, int rowBytes, int pitch, int rows)
{
    for (int r = 0; r < rows; ++r, src += rowBytes, dst += pitch)
        SdlRenderer::Convert10BitRow(src, dst, rowBytes);
}

void Weave10Rows(const std::uint8_t* const src[2], std::uint8_t* dst, int rowBytes, int pitch, int rows)
{
    const std::uint8_t* s[2] = {src[0], src[1]};
    for (int r = 0; r < rows; ++r, dst += pitch) {
        SdlRenderer::Convert10BitRow(s[r & 1], dst, rowBytes);
        s[r & 1] += rowBytes;
    }
}

// Copies although nothing changes, so that QueueAudio can feed the stream from m_conversion
// whatever the source depth.
void CopyAudio(const SdlBuffer& chunk, std::vector<std::uint8_t>& out)
{
    out.assign(chunk.data, chunk.data + chunk.size);
}

// Keeps the two most significant bytes of each 3-byte big-endian sample.
void Cut24To16(const SdlBuffer& chunk, std::vector<std::uint8_t>& out)
{
    // Only whole samples count: 7 bytes make 2 samples and 4 output bytes, and the last byte is
    // dropped.
    const std::size_t samples = chunk.size / 3;
    out.resize(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        out[2 * i] = chunk.data[3 * i];
        out[2 * i + 1] = chunk.data[3 * i + 1];
    }
}

// Builds the message before the throw unwinds, because destroying a half-made renderer calls SDL
// again and could replace the error text.
std::runtime_error SdlFailure(const char* what)
{
    return std::runtime_error(std::string(what) + SdlRenderer::SdlErrorText());
}

}  // namespace

std::string SdlRenderer::SdlErrorText()
{
    const char* e = SDL_GetError();
    return e ? e : "";
}

// The first call runs SDL_Init, with or without video. When an audio-only renderer came first, a
// later one with a window adds the video subsystem here. The flags are set after success, so a
// failed start is tried again by the next call.
void SdlRenderer::StartSdl(bool video)
{
    std::lock_guard lock(g_sdlStartLock);
    if (!g_sdlStarted) {
        if (SDL_Init(video ? SDL_INIT_VIDEO : 0) != 0)
            throw SdlFailure("SDL_Init failed: ");
        g_sdlStarted = true;
        g_sdlVideo = video;
    } else if (video && !g_sdlVideo) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw SdlFailure("SDL_Init failed: ");
        g_sdlVideo = true;
    }
}

bool SdlRenderer::StartSdlAudio()
{
    // The caller, ConfigureAudio, already holds m_mutex, which also covers the write to
    // m_lastError below.
    std::lock_guard lock(g_sdlStartLock);
    if (g_sdlAudio)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_lastError = "SDL_Init failed: " + SdlErrorText();
        return false;
    }
    g_sdlAudio = true;
    return true;
}

// The constructing thread becomes the owner for good: textures are made and pending pictures drawn
// on it, so a renderer should be created on the thread that is to draw.
SdlRenderer::SdlRenderer() : m_owner(std::this_thread::get_id()) {}

std::unique_ptr<SdlRenderer> SdlRenderer::Create(std::uintptr_t host, bool audioOnly)
{
    StartSdl(!audioOnly);
    // When Init throws, the unique_ptr destroys the renderer and its destructor frees whatever
    // window objects were already made. Init's lock is released by then, so Reset can take it.
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    r->Init(host, audioOnly, 0, 0);
    return r;
}

std::unique_ptr<SdlRenderer> SdlRenderer::CreateOwnWindow(int width, int height)
{
    StartSdl(true);
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    // Has to be set before Init, which gets host 0 here and would otherwise make no window.
    r->m_ownWindow = true;
    r->Init(0, false, width, height);
    return r;
}

SdlRenderer::~SdlRenderer()
{
    Reset();
}

void SdlRenderer::Init(std::uintptr_t host, bool audioOnly, int ownWidth, int ownHeight)
{
    std::lock_guard lock(m_mutex);
    if (!audioOnly && (host != 0 || m_ownWindow))
        CreateWindowObjects(host, ownWidth, ownHeight);
    // The device opens with the first sound queued (or OpenAudio): a renderer that only shows
    // pictures, or waits for a service to be chosen, keeps SDL's audio stopped.
    m_audioOnFirstQueue = true;
}

void SdlRenderer::CreateWindowObjects(std::uintptr_t host, int ownWidth, int ownHeight)
{
    if (host != 0) {
        m_window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(host));
    } else {
        // Kept so that AttachWindow can make the own window again in the same size.
        m_ownWidth = ownWidth;
        m_ownHeight = ownHeight;
        m_window = SDL_CreateWindow("Quillonview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, ownWidth,
                                    ownHeight, SDL_WINDOW_HIDDEN);
    }
    if (!m_window)
        throw SdlFailure("SDL_CreateWindow failed: ");
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer)
        throw SdlFailure("SDL_CreateRenderer failed: ");
    // Sets up the remembered format, 1920 x 1080 in 8-bit UYVY until another is set. This creates
    // the texture, and chooses the converters, which start out null.
    SetVideoFormatLocked(m_width, m_height, m_videoFormat, true);
}

void SdlRenderer::SetVideoFormat(int width, int height, int videoFormat)
{
    std::lock_guard lock(m_mutex);
    SetVideoFormatLocked(width, height, videoFormat, false);
}

// Makes a format current: drops the old texture, picks converters and pixel format, then creates
// the new texture or leaves that to the owner. On the owner thread it throws when SDL cannot make
// the texture. `force` skips the test for an unchanged format.
void SdlRenderer::SetVideoFormatLocked(int width, int height, int videoFormat, bool force)
{
    if (!force && width == m_width && height == m_height && videoFormat == m_videoFormat && m_texture &&
        !m_textureStale)
        return;
    // The texture belongs to the renderer's thread: another thread only sets the format, and the
    // owner makes the texture for it before it draws the next picture.
    const bool owner = std::this_thread::get_id() == m_owner;
    if (m_texture && owner) {
        SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
    }
    m_width = width;
    m_height = height;
    m_videoFormat = videoFormat;
    // A picture staged in the old layout must not be uploaded to a texture of the new one.
    m_pending = false;
    Uint32 pixelFormat = SDL_PIXELFORMAT_UYVY;
    // Null converters mark formats that RenderFrame and RenderFields do not convert. NV12 and
    // RGB32 are copied by RenderPicture itself.
    m_frameConverter = nullptr;
    m_fieldConverter = nullptr;
    switch (videoFormat) {
    case kUyvy8:
        m_bitsPerPixel = 16;
        m_frameConverter = CopyRows;
        m_fieldConverter = WeaveRows;
        break;
    case kPgroup10:
        m_bitsPerPixel = 20;
        m_frameConverter = Convert10Rows;
        m_fieldConverter = Weave10Rows;
        break;
    case kNv12:
        m_bitsPerPixel = 12;
        pixelFormat = SDL_PIXELFORMAT_NV12;
        break;
    case kRgb32:
        m_bitsPerPixel = 32;
        pixelFormat = SDL_PIXELFORMAT_ARGB8888;
        break;
    default:
        break;  // no converters: rendering only clears the window
    }
    // Without a window the size, format and converters are still kept, and CreateWindowObjects
    // uses them later.
    if (!m_renderer)
        return;
    m_pixelFormat = pixelFormat;
    // The old texture may still exist at this point. The stale mark makes EnsureTextureLocked
    // replace it on the owner thread before anything is drawn.
    if (!owner) {
        m_textureStale = true;
        return;
    }
    m_textureStale = false;
    m_texture = SDL_CreateTexture(m_renderer, pixelFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!m_texture)
        throw SdlFailure("SDL_CreateTexture failed: ");
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    m_destination = LetterBox(width, height, w, h, m_destination);
}

// Scales by the smaller of the two ratios and centres the result. A 1920 x 1080 picture in a 960 x
// 600 window gets min(0.556, 0.5) = 0.5, so 960 x 540 at x 0, y 30. A picture without area, or a
// negative scale, keeps the previous rectangle.
SDL_Rect SdlRenderer::LetterBox(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight,
                                const SDL_Rect& previous)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return previous;
    const float scale = std::min(float(windowHeight) / float(pictureHeight), float(windowWidth) / float(pictureWidth));
    if (scale < 0)
        return previous;
    SDL_Rect r;
    r.w = static_cast<int>(float(pictureWidth) * scale);
    r.h = static_cast<int>(float(pictureHeight) * scale);
    r.x = (windowWidth - r.w) / 2;
    r.y = (windowHeight - r.h) / 2;
    return r;
}

// Each 5-byte group holds four 10-bit samples packed from the top bit down, and each output byte
// is the upper 8 bits of one. With all four samples at 512 the bytes 80 20 08 02 00 (hex) become
// 80 80 80 80. Bytes after the last whole group are ignored.
void SdlRenderer::Convert10BitRow(const std::uint8_t* src, std::uint8_t* dst, int rowBytes)
{
    const int groups = rowBytes / 5;
    for (int g = 0; g < groups; ++g, src += 5, dst += 4) {
        dst[0] = src[0];
        dst[1] = std::uint8_t((src[1] & 0x3F) << 2 | src[2] >> 6);
        dst[2] = std::uint8_t((src[2] & 0x0F) << 4 | src[3] >> 4);
        dst[3] = std::uint8_t((src[3] & 0x03) << 6 | src[4] >> 2);
    }
}

// Expects the matching converter to be set and the sizes to be checked, as RenderFrame and
// RenderFields do; src[1] is read just for fields.
void SdlRenderer::StagePicture(const std::uint8_t* const src[2], bool fields)
{
    // Source and staged row lengths differ for 10-bit input: at width 1920 a row is 1920 * 20 / 8
    // = 4800 bytes in and 3840 bytes out.
    const int rowBytes = m_width * m_bitsPerPixel / 8;
    m_stagingPitch = m_width * 2;  // UYVY
    m_staging.resize(std::size_t(m_stagingPitch) * m_height);
    if (fields)
        m_fieldConverter(src, m_staging.data(), rowBytes, m_stagingPitch, m_height);
    else
        m_frameConverter(src[0], m_staging.data(), rowBytes, m_stagingPitch, m_height);
    m_pending = true;
}

void SdlRenderer::RenderFrame(const SdlBuffer& frame)
{
    {
        std::lock_guard lock(m_mutex);
        // A missing texture is no obstacle when it is merely stale, since the owner makes it
        // before drawing.
        if (!m_renderer || (!m_texture && !m_textureStale))
            return;
        // For 1920 x 1080 this is 4,147,200 bytes in 8-bit and 5,184,000 in 10-bit. A larger
        // buffer is accepted and its rest ignored.
        const std::size_t need = std::size_t(m_width * m_bitsPerPixel / 8) * m_height;
        if (m_frameConverter && frame.size < need)
            return;  // a short picture would be read past its end
        if (m_frameConverter) {
            const std::uint8_t* src[2] = {frame.data, nullptr};
            StagePicture(src, false);
        } else {
            m_pending = true;  // clears the window
        }
    }
    // Called after the block has released m_mutex, because HandOver locks it again.
    HandOver();
}

void SdlRenderer::RenderFields(const SdlBuffer& first, const SdlBuffer& second)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_renderer || (!m_texture && !m_textureStale))
            return;
        // With an odd height the first field has one row more: 5 rows split into 3 and 2, so the
        // two buffers are checked against different sizes.
        const std::size_t need = std::size_t(m_width * m_bitsPerPixel / 8) * ((m_height + 1) / 2);
        if (m_fieldConverter && (first.size < need || second.size < std::size_t(m_width * m_bitsPerPixel / 8) * (m_height / 2)))
            return;
        if (m_fieldConverter) {
            const std::uint8_t* src[2] = {first.data, second.data};
            StagePicture(src, true);
        } else {
            m_pending = true;
        }
    }
    HandOver();
}

void SdlRenderer::RenderPicture(int layout, int width, int height, int stride, const SdlBuffer& picture)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_renderer)
            return;
        if (layout != kNv12 && layout != kRgb32)
            return;
        // Bytes that carry picture in one row; `stride` may be longer because of padding.
        const int rowBytes = layout == kNv12 ? width : width * 4;
        if (width <= 0 || height <= 0 || stride < rowBytes)
            return;
        // NV12 has a chroma row for every two luma rows, rounded up. At 1920 x 1080 with stride
        // 2048 that is 2048 * (1080 + 540) = 3,317,760 bytes.
        const std::size_t need = layout == kNv12 ? std::size_t(stride) * height + std::size_t(stride) * ((height + 1) / 2)
                                                 : std::size_t(stride) * height;
        if (picture.size < need)
            return;
        // Done after the checks, so a refused picture leaves the current format and texture alone.
        SetVideoFormatLocked(width, height, layout, false);
        // The padding is dropped while copying. The chroma plane then starts at m_stagingPitch *
        // m_height, which is where DrawLocked looks for it.
        m_stagingPitch = rowBytes;
        const int rows = layout == kNv12 ? height + (height + 1) / 2 : height;
        m_staging.resize(std::size_t(rowBytes) * rows);
        for (int r = 0; r < rows; ++r)
            std::memcpy(m_staging.data() + std::size_t(r) * rowBytes, picture.data + std::size_t(r) * stride, rowBytes);
        m_pending = true;
    }
    HandOver();
}

// Must be called without m_mutex, since both paths lock it.
void SdlRenderer::HandOver()
{
    if (std::this_thread::get_id() == m_owner) {
        DrawPending();
        return;
    }
    // The callback is copied under the lock and called after it, so it may call back into the
    // renderer, and SetFrameReadyCallback may replace it meanwhile.
    std::function<void()> ready;
    {
        std::lock_guard lock(m_mutex);
        ready = m_frameReady;
    }
    if (ready)
        ready();
}

void SdlRenderer::SetFrameReadyCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_frameReady = std::move(callback);
}

bool SdlRenderer::DrawPending()
{
    if (std::this_thread::get_id() != m_owner)
        return false;
    std::lock_guard lock(m_mutex);
    return DrawLocked();
}

// Also recomputes the destination, which SetVideoFormatLocked leaves out on other threads.
bool SdlRenderer::EnsureTextureLocked()
{
    if (!m_textureStale)
        return m_texture != nullptr;
    if (m_texture) {
        SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
    }
    // Cleared before the attempt: a failure is not repeated at each draw, and the texture is made
    // again when a format is next set.
    m_textureStale = false;
    m_texture = SDL_CreateTexture(m_renderer, m_pixelFormat, SDL_TEXTUREACCESS_STREAMING, m_width, m_height);
    if (!m_texture) {
        m_lastError = "SDL_CreateTexture failed: " + SdlErrorText();
        return false;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    m_destination = LetterBox(m_width, m_height, w, h, m_destination);
    return true;
}

bool SdlRenderer::DrawLocked()
{
    // The texture check comes last because it may create one. If it fails, m_pending stays set.
    if (!m_pending || !m_renderer || !EnsureTextureLocked())
        return false;
    // Cleared before the upload, so a picture that SDL refuses is not tried again by the next
    // DrawPending.
    m_pending = false;
    // Without staged bytes, or in a format that has no layout here, just the background is
    // presented; that still counts as a frame.
    const bool picture = !m_staging.empty() &&
                         (m_frameConverter || m_videoFormat == kNv12 || m_videoFormat == kRgb32);
    if (picture) {
        int ok;
        if (m_videoFormat == kNv12) {
            const std::uint8_t* uv = m_staging.data() + std::size_t(m_stagingPitch) * m_height;
            ok = SDL_UpdateNVTexture(m_texture, nullptr, m_staging.data(), m_stagingPitch, uv, m_stagingPitch);
        } else {
            ok = SDL_UpdateTexture(m_texture, nullptr, m_staging.data(), m_stagingPitch);
        }
        if (ok != 0)
            return false;  // a picture the texture did not take is skipped
    }
    // The clear also paints the bars that the letter-boxed picture leaves free.
    SDL_SetRenderDrawColor(m_renderer, kBackground[0], kBackground[1], kBackground[2], 255);
    SDL_RenderClear(m_renderer);
    if (picture) {
        if (SDL_RenderCopy(m_renderer, m_texture, nullptr, &m_destination) != 0)
            return false;
    }
    SDL_RenderPresent(m_renderer);
    ++m_presented;
    return true;
}

bool SdlRenderer::ReadPixels(std::vector<std::uint32_t>* pixels, int* width, int* height)
{
    std::lock_guard lock(m_mutex);
    if (!m_renderer || !m_window)
        return false;
    // Asks for the renderer's output size, which can differ from the window size on high-density
    // displays.
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0)
        return false;
    // Sized up front because SDL writes straight into it. When reading fails the vector stays
    // resized, while width and height are left untouched.
    pixels->assign(std::size_t(w) * h, 0);
    // Presenting may swap the buffers away: draw the current picture again before reading.
    m_pending = true;
    const bool picture = !m_staging.empty();
    SDL_SetRenderDrawColor(m_renderer, kBackground[0], kBackground[1], kBackground[2], 255);
    SDL_RenderClear(m_renderer);
    if (picture && m_texture)
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &m_destination);
    m_pending = false;
    if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), w * 4) != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

void SdlRenderer::OpenAudio(int sampleRate, int bitsPerSample, int channels, bool bigEndian)
{
    std::lock_guard lock(m_mutex);
    ConfigureAudio(sampleRate, bitsPerSample, channels, bigEndian);
}

// Closes the old device and stream, if any, and opens a paused device for the given source format.
// Failures are put in m_lastError instead of being thrown, and leave m_audioDevice 0, which
// QueueAudio takes as a silent renderer.
void SdlRenderer::ConfigureAudio(int rate, int bits, int channels, bool bigEndian)
{
    m_audioOnFirstQueue = false;
    if (rate <= 0 || bits <= 0 || channels <= 0)
        return;
    // Asking again for the running format keeps the device and the sound queued on it. After a
    // failed opening m_audioStream is null, so the same call tries again.
    if (m_audioStream && rate == m_sourceRate && bits == m_sourceBits && channels == m_sourceChannels &&
        bigEndian == m_bigEndian)
        return;
    if (m_audioDevice) {
        SDL_CloseAudioDevice(m_audioDevice);
        m_audioDevice = 0;
    }
    if (m_audioStream) {
        SDL_FreeAudioStream(m_audioStream);
        m_audioStream = nullptr;
    }
    m_sourceRate = rate;
    m_sourceBits = bits;
    m_sourceChannels = channels;
    m_bigEndian = bigEndian;
    if (bits == 16) {
        m_audioConverter = CopyAudio;
    } else if (bits == 24) {
        m_audioConverter = Cut24To16;
    } else {
        // Other depths close the device and play nothing; QueueAudio then reports success without
        // queueing.
        m_audioConverter = nullptr;
        return;
    }
    if (!StartSdlAudio())
        return;
    SDL_AudioSpec desired{};
    desired.format = AUDIO_S16SYS;
    desired.samples = 4096;
    desired.callback = nullptr;
    // The first combination SDL accepts wins: 192000 Hz stereo, then 192000 Hz mono, then 96000 Hz
    // stereo and so on.
    for (int frequency : {192000, 96000, 48000, 44100}) {
        for (int ch : {2, 1}) {
            desired.freq = frequency;
            desired.channels = Uint8(ch);
            // The final 0 allows no deviation, so SDL converts for the hardware by itself and
            // m_obtained matches the request.
            m_audioDevice = SDL_OpenAudioDevice(nullptr, 0, &desired, &m_obtained, 0);
            if (m_audioDevice)
                break;
        }
        if (m_audioDevice)
            break;
    }
    if (!m_audioDevice) {
        m_lastError = "SDL Failed To initialize Audio: " + SdlErrorText();
        return;
    }
    // 24-bit sources were cut to their two most significant bytes, in the source's byte order.
    const SDL_AudioFormat source = bigEndian ? AUDIO_S16MSB : AUDIO_S16LSB;
    m_audioStream = SDL_NewAudioStream(source, Uint8(channels), rate, m_obtained.format, m_obtained.channels,
                                       m_obtained.freq);
    if (!m_audioStream) {
        m_lastError = "SDL Failed To initialize Audio: " + SdlErrorText();
        // Device and stream exist together or not at all, so the device is given up when the
        // stream cannot be made.
        SDL_CloseAudioDevice(m_audioDevice);
        m_audioDevice = 0;
        return;
    }
    SDL_PauseAudioDevice(m_audioDevice, 1);
    m_audioPaused = true;
}

bool SdlRenderer::QueueAudio(const SdlBuffer& chunk)
{
    std::lock_guard lock(m_mutex);
    // The flag is good for one attempt. If no device opens, later chunks are passed over without
    // trying again for each of them.
    if (!m_audioDevice && m_audioOnFirstQueue) {
        m_audioOnFirstQueue = false;
        ConfigureAudio(m_sourceRate, m_sourceBits, m_sourceChannels, true);
    }
    if (!m_audioDevice || !m_audioStream || !m_audioConverter)
        return true;  // silent renderer: nothing to do
    m_audioConverter(chunk, m_conversion);
    if (SDL_AudioStreamPut(m_audioStream, m_conversion.data(), int(m_conversion.size())) < 0) {
        m_lastError = "SDL_AudioStreamPut failed: " + SdlErrorText();
        return false;
    }
    std::uint8_t block[1024];
    int got;
    // Takes what the stream has ready. Resampling may hold back a little, which comes out with a
    // later chunk.
    while ((got = SDL_AudioStreamGet(m_audioStream, block, sizeof block)) > 0) {
        if (SDL_QueueAudio(m_audioDevice, block, Uint32(got)) != 0) {
            m_lastError = "SDL_QueueAudio failed: " + SdlErrorText();
            return false;
        }
    }
    // Playback starts when more than channels x rate bytes wait. For a 48000 Hz stereo source that
    // is 96,000 bytes, an eighth of a second on a device running at 192000 Hz stereo with 16 bits.
    if (m_audioPaused && int(SDL_GetQueuedAudioSize(m_audioDevice)) > m_sourceChannels * m_sourceRate) {
        SDL_PauseAudioDevice(m_audioDevice, 0);
        m_audioPaused = false;
    }
    return true;
}

void SdlRenderer::ClearAudio()
{
    std::lock_guard lock(m_mutex);
    if (m_audioStream)
        SDL_AudioStreamClear(m_audioStream);
    if (m_audioDevice) {
        SDL_PauseAudioDevice(m_audioDevice, 1);
        SDL_ClearQueuedAudio(m_audioDevice);
        m_audioPaused = true;
    }
}

void SdlRenderer::Reset()
{
    std::lock_guard lock(m_mutex);
    ResetLocked();
}

// The texture goes before its renderer and the renderer before its window, because
// SDL_DestroyRenderer frees the renderer's textures itself. The members are nulled, so a second
// call does nothing harmful. Format, sizes and owner thread are kept for AttachWindow.
void SdlRenderer::ResetLocked()
{
    if (m_texture) {
        SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
    }
    if (m_renderer) {
        SDL_DestroyRenderer(m_renderer);
        m_renderer = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_audioDevice) {
        SDL_CloseAudioDevice(m_audioDevice);
        m_audioDevice = 0;
    }
    if (m_audioStream) {
        SDL_FreeAudioStream(m_audioStream);
        m_audioStream = nullptr;
    }
    m_pending = false;
    m_audioPaused = true;
}

void SdlRenderer::AttachWindow(std::uintptr_t host)
{
    std::lock_guard lock(m_mutex);
    ResetLocked();
    if (host != 0 || m_ownWindow)
        CreateWindowObjects(host, m_ownWidth, m_ownHeight);
    // The device opens with the first sound queued (or OpenAudio): a renderer that only shows
    // pictures, or waits for a service to be chosen, keeps SDL's audio stopped.
    m_audioOnFirstQueue = true;
}

void SdlRenderer::SetHostSize(int width, int height)
{
    std::lock_guard lock(m_mutex);
    // An own window keeps the size it was created with, and an empty size leaves the last
    // destination in place.
    if (!m_window || m_ownWindow || width <= 0 || height <= 0)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    if (w != width || h != height)
        SDL_SetWindowSize(m_window, width, height);
    // Uses the size passed in instead of asking SDL again.
    m_destination = LetterBox(m_width, m_height, width, height, m_destination);
    // Marks the staged picture for another draw; the owner's next DrawPending shows it at the new
    // size.
    m_pending = true;
}

SDL_Rect SdlRenderer::DestinationRect() const
{
    std::lock_guard lock(m_mutex);
    return m_destination;
}

bool SdlRenderer::HasWindow() const
{
    std::lock_guard lock(m_mutex);
    return m_window != nullptr;
}

bool SdlRenderer::HasAudioDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_audioDevice != 0;
}

bool SdlRenderer::AudioPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_audioPaused;
}

std::uint32_t SdlRenderer::QueuedAudioBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_audioDevice ? SDL_GetQueuedAudioSize(m_audioDevice) : 0;
}

SDL_AudioSpec SdlRenderer::ObtainedSpec() const
{
    std::lock_guard lock(m_mutex);
    return m_obtained;
}

std::string SdlRenderer::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}
