#pragma once

#include "Quillonview/tsanalysis/Service.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PidDatabase;

// How identifiers are written in names: decimal, or hexadecimal ("0x%04X") when the option says
// "hex".
struct DecDisplayOptions {
    bool serviceIdHex = false;
    bool pidHex = false;
};

// The video description handed to the decoder.
struct DecVideoFormat {
    std::uint32_t width = 720;
    std::uint32_t height = 576;
    std::uint32_t frameRateNum = 0;
    std::uint32_t frameRateDen = 0;
    std::uint32_t aspectNum = 0;
    std::uint32_t aspectDen = 0;
};

// The audio description handed to the decoder.
struct DecAudioFormat {
    std::uint32_t bitRate = 192'000;
    std::uint32_t samplingFrequency = 48'000;
    // 1 mono, 2 stereo, 3, 4, 5 multichannel layouts.
    std::uint32_t channelCode = 2;
    std::uint32_t layerCode = 2;
    std::uint32_t reserved = 0;
    std::vector<std::uint8_t> description;
};

// One stream of a decodable program, as menus list it.
class IDecStream {
public:
    virtual ~IDecStream() = default;
    // "PID (stream type)".
    virtual std::u16string GetDisplayName(int standard) const = 0;
    virtual std::int32_t GetPid() const = 0;
};

// A program offered to the decoding side, whatever the input kind.
class IDecService {
public:
    virtual ~IDecService() = default;
    virtual std::u16string GetDisplayName() const = 0;
    virtual std::u16string GetName() const = 0;
    virtual std::int32_t GetProgramNumber() const = 0;

    virtual std::u16string GetVideoStreamName(int standard) const = 0;
    virtual std::int32_t GetVideoPid() const = 0;
    virtual std::int32_t GetVideoCodec() const = 0;
    virtual DecVideoFormat GetVideoFormat() const = 0;
    // Selects the first video stream of the PID, else none (or the first with fallBack); returns
    // the position found, or the list length when none.
    virtual std::size_t SelectVideo(std::int32_t pid, bool fallBack) = 0;
    virtual bool IsVideoDecodable(std::u16string& note) const = 0;

    virtual std::u16string GetAudioStreamName(int standard) const = 0;
    virtual std::int32_t GetAudioPid() const = 0;
    virtual std::int32_t GetAudioCodec() const = 0;
    virtual DecAudioFormat GetAudioFormat() const = 0;
    virtual std::size_t SelectAudio(std::int32_t pid, bool fallBack) = 0;

    virtual std::u16string GetTeletextStreamName(int standard) const = 0;
    virtual std::int32_t GetTeletextPid() const = 0;
    virtual std::size_t SelectTeletext(std::int32_t pid, bool fallBack) = 0;

    virtual std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const = 0;
    virtual std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const = 0;
    virtual std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const = 0;
};

// One elementary stream of a transport-stream program.
class DecStream final : public IDecStream {
public:
    DecStream(const ServiceComponent& component, const DecDisplayOptions& options)
        : m_component(component), m_options(options)
    {
    }
    std::u16string GetDisplayName(int standard) const override;
    std::int32_t GetPid() const override { return m_component.pid; }

private:
    ServiceComponent m_component;
    DecDisplayOptions m_options;
};

// A transport-stream program from the document's service snapshot: its video, audio and teletext
// streams with one selection each. Build it while holding the document's analysis mutex (the
// scrambled state of each component comes from the document's Pid records); the formats take the
// mutex themselves.
class DecService final : public IDecService {
public:
    // standard: 0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB, 4 and above other input kinds. pids and mutex
    // are the document's and may be null.
    DecService(const Service& service, int standard, const PidDatabase* pids, std::recursive_mutex* mutex,
               const DecDisplayOptions& options = {});

    std::u16string GetDisplayName() const override;
    std::u16string GetName() const override { return m_service.name; }
    std::int32_t GetProgramNumber() const override { return m_service.programNumber; }

    std::u16string GetVideoStreamName(int standard) const override;
    std::int32_t GetVideoPid() const override;
    std::int32_t GetVideoCodec() const override;
    DecVideoFormat GetVideoFormat() const override;
    std::size_t SelectVideo(std::int32_t pid, bool fallBack) override;
    bool IsVideoDecodable(std::u16string&) const override { return true; }

    std::u16string GetAudioStreamName(int standard) const override;
    std::int32_t GetAudioPid() const override;
    std::int32_t GetAudioCodec() const override;
    DecAudioFormat GetAudioFormat() const override;
    std::size_t SelectAudio(std::int32_t pid, bool fallBack) override;

    std::u16string GetTeletextStreamName(int standard) const override;
    std::int32_t GetTeletextPid() const override;
    std::size_t SelectTeletext(std::int32_t pid, bool fallBack) override;

    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return Streams(m_video); }
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override { return Streams(m_audio); }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return Streams(m_teletext); }

private:
    const ServiceComponent* Selected(const std::vector<ServiceComponent>& list, std::int32_t index) const;
    std::u16string StreamName(const std::vector<ServiceComponent>& list, std::int32_t index, int standard) const;
    static std::size_t Select(const std::vector<ServiceComponent>& list, std::int32_t pid, bool fallBack,
                              std::int32_t& selected);
    std::vector<std::unique_ptr<IDecStream>> Streams(const std::vector<ServiceComponent>& list) const;

    Service m_service;
    std::vector<ServiceComponent> m_video;
    std::vector<ServiceComponent> m_audio;
    std::vector<ServiceComponent> m_teletext;
    std::int32_t m_selectedVideo = -1;
    std::int32_t m_selectedAudio = -1;
    std::int32_t m_selectedTeletext = -1;
    const PidDatabase* m_pids;
    std::recursive_mutex* m_mutex;
    DecDisplayOptions m_options;
};
