#include "tools/dabdump/DabDumpDevice.h"

#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/dab/input/DabReader.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "tools/dabdump/DabDump.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace DabDump {

namespace {

// The control thread's place: keeps the sub-channel requests away from the reader (only the FIC
// is read) and frees every record.
class Discard : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == Dab::kDabServiceListMessage)
            delete reinterpret_cast<Dab::DabServiceListMsg*>(static_cast<uintptr_t>(lParam));
        else
            FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }
};

bool Complete(const Dab::Ensemble& e)
{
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
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9'))
            return false;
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
    Dab::DabReader reader(&control, &analyzer);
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        analyzer.Send(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest));
    } while (!Complete(analyzer.Model()) && std::chrono::steady_clock::now() < end);
    reader.Send(Dab::kDabEnableMessage, 0, 0);
    WriteEnsembleJson(analyzer.Model(), out);
    out << "  \"source\": \"hw://" << options.serial << ":" << options.port << "\",\n";
    out << "  \"invalid_figs\": " << analyzer.FigState().InvalidCount() << "\n";
    out << "}\n";
    return true;
}

}  // namespace DabDump
