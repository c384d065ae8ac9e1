/*
 * Drives a live receiver port with the program's own reader and analyzer, while Discard stands in
 * for the control thread and PcmFile for the sound output. RunDabDeviceDump selects the port,
 * tunes it, enables it, and then asks the analyzer for a snapshot every 250 ms until the goal is
 * met or the time is up. When a service is to be played, the loop also selects it, and Discard
 * lets only that service's sub-channel be opened. The reader is disabled before the model is
 * written as JSON.
 */
#include "tools/dabdump/DabDumpDevice.h"

#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/dab/input/DabReader.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "tools/dabdump/DabDump.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <variant>
#include <mutex>
#include <thread>

namespace DabDump {

namespace {

// The control thread's place: routes the sub-channel requests to the reader when a service is
// played (else only the FIC is read) and frees every record.
class Discard : public IMessageHandler {
public:
    IMessageHandler* reader = nullptr;
    std::atomic<std::int64_t> wanted{-1};  // the only sub-channel that is opened
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        // With wanted at 5, an open request (wParam 1) for sub-channel 3 is dropped, while one for
        // 5 goes through; requests with wParam 0 pass for any sub-channel. The initial -1 matches
        // no sub-channel, so nothing is opened before a service is chosen. The other messages
        // carry a record that is owned here and must be freed, the service list by its own type.
        if (id == Dab::kDabSubChannelMessage) {
            if (reader && (wParam == 0 || static_cast<std::int64_t>(lParam) == wanted))
                reader->Post(id, wParam, lParam);
        } else if (id == Dab::kDabServiceListMessage)
            delete reinterpret_cast<Dab::DabServiceListMsg*>(static_cast<uintptr_t>(lParam));
        else
            FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }
};

// Raw 16-bit stereo to a file; mono is doubled.
class PcmFile : public Dab::PcmSink {
public:
    // A failed open does not throw; the caller has to ask Ok() before using the object.
    explicit PcmFile(const std::string& path) : m_out(path, std::ios::binary) {}
    bool Ok() const { return static_cast<bool>(m_out); }
    void OpenAudio(std::int32_t sampleRate, std::int32_t, std::int32_t channels) override
    {
        m_channels = channels;
        m_rate = sampleRate;
    }
    void QueueAudio(const std::uint8_t* data, std::size_t length) override
    {
        // A stereo pair takes 4 bytes and a mono sample 2, and m_frames counts pairs in both
        // cases: 4096 bytes add 1024 pairs as stereo and 2048 as mono, where each sample is
        // written twice.
        if (m_channels == 2) {
            m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
            m_frames += static_cast<std::int64_t>(length / 4);
            return;
        }
        for (std::size_t at = 0; at + 2 <= length; at += 2) {
            m_out.write(reinterpret_cast<const char*>(data + at), 2);
            m_out.write(reinterpret_cast<const char*>(data + at), 2);
        }
        m_frames += static_cast<std::int64_t>(length / 2);
    }
    // Everything given is written: nothing waits to be played, so nothing is dropped.
    void ClearAudio() override {}
    // The seconds of sound written so far (called from another thread than the decoder's).
    double Seconds() const
    {
        // Read once, so that the test and the division see the same rate. Before OpenAudio the
        // rate is 0 and the result is 0; at 48000 Hz, 96000 pairs give 2.0 seconds.
        const std::int32_t rate = m_rate;
        return rate > 0 ? static_cast<double>(m_frames) / rate : 0.0;
    }

private:
    std::ofstream m_out;
    std::int32_t m_channels = 2;
    std::atomic<std::int32_t> m_rate{0};
    std::atomic<std::int64_t> m_frames{0};  // stereo sample pairs written
};

bool Complete(const Dab::Ensemble& e)
{
    // An ensemble without services must be refused here, since the loop below would find nothing
    // missing in it.
    if (!e.label.IsAvailable() || e.services.empty())
        return false;
    for (const Dab::Service& s : e.services)
        if (!s.label.IsAvailable() || s.label.text.empty())
            return false;
    return true;
}

}  // namespace

bool ParseDevice(const std::string& text, DeviceOptions& options)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    // Only the first colon is exempt from the digit check, so "12:3:4" and "-1:2" fail, while
    // "1234:1" gives serial 1234 and port 1.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9'))
            return false;
    // The digits may still be too large for the type; the conversion then throws and the text is
    // refused. The options can be partly filled when the result is false.
    try {
        options.serial = std::stoll(text.substr(0, colon));
        options.port = std::stoi(text.substr(colon + 1));
    } catch (...) {
        return false;
    }
    return options.serial > 0 && options.port > 0;
}

bool RunDabDeviceDump(const DeviceOptions& options, std::ostream& out, std::string& error)
{
    Dab::FicDefinition::Instance().Load();
    Discard control;
    Dab::DabInputAnalyzer analyzer(&control);
    std::unique_ptr<PcmFile> pcm;
    if (options.playSid >= 0) {
        pcm = std::make_unique<PcmFile>(options.pcmPath);
        if (!pcm->Ok()) {
            error = "cannot write " + options.pcmPath;
            return false;
        }
        analyzer.SetAudioOutput(pcm.get());
    }
    Dab::DabReader reader(&control, &analyzer);
    // Without a service to play, reader stays null in Discard and no sub-channel is opened.
    if (pcm)
        control.reader = &reader;
    const std::u16string url = SourceUrl::MakeHardware(static_cast<uint64_t>(options.serial), options.port);
    if (reader.Send(Dab::kDabSelectSourceMessage, 0, reinterpret_cast<uintptr_t>(&url)) != 0) {
        error = "cannot open the port";
        return false;
    }
    InputParamsRecord params;
    params.kind = InputParamsRecord::kRf;
    params.rf.frequency = options.frequency;
    params.rf.spectralInversion = 1;
    if (reader.Send(Dab::kDabTuneMessage, 0, reinterpret_cast<uintptr_t>(&params)) != 0) {
        error = "cannot tune the port";
        return false;
    }
    reader.Send(Dab::kDabEnableMessage, 1, 0);
    bool chosen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
    // The body runs at least once, so a snapshot is requested even for a very short time limit.
    // With sound, the loop ends at soundSeconds, or only at the time limit when that is 0; without
    // sound it ends once Complete accepts the model.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        analyzer.Send(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest));
        if (pcm && !chosen) {
            // The service once the model has it; the automatic selection may have taken another.
            for (const Dab::Service& service : analyzer.Model().services)
                for (const Dab::Component* c : service.components)
                    if (!chosen && static_cast<std::int64_t>(service.sid) == options.playSid && c->subChId &&
                        std::holds_alternative<Dab::AudioTransport>(c->transport) && analyzer.SelectionState() == 2) {
                        // The automatic selection's sub-channel was not opened: the wanted one
                        // is, by selecting it, or directly when it is the one selected.
                        control.wanted = *c->subChId;
                        // The wanted number has to be set before either request below, because
                        // Discard drops an open request that does not match it.
                        const Dab::DabServiceEntry entry{service.DisplayName(), service.sid, *c->subChId};
                        if (analyzer.Selection() == entry)
                            reader.Send(Dab::kDabSubChannelMessage, 1, static_cast<uint64_t>(*c->subChId));
                        else
                            analyzer.Send(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry(entry)));
                        chosen = true;
                    }
        }
    } while ((pcm ? options.soundSeconds <= 0 || pcm->Seconds() < options.soundSeconds : !Complete(analyzer.Model())) &&
             std::chrono::steady_clock::now() < end);
    // The time ran out before the service was found as audio with a sub-channel; no JSON is
    // written in this case.
    if (pcm && !chosen) {
        reader.Send(Dab::kDabEnableMessage, 0, 0);
        error = "no such audio service";
        return false;
    }
    reader.Send(Dab::kDabEnableMessage, 0, 0);
    WriteEnsembleJson(analyzer.Model(), out);
    out << "  \"source\": \"hw://" << options.serial << ":" << options.port << "\",\n";
    out << "  \"invalid_figs\": " << analyzer.FigState().InvalidCount() << "\n";
    out << "}\n";
    return true;
}

}  // namespace DabDump
