#include "Quillonview/app/views/QuillonviewApp.h"

#include "Quillonview/app/views/DecodingController.h"
#include "Quillonview/inputs/AdapterHw.h"
#include "Quillonview/rfstatus/CidReceiver.h"
#include "Quillonview/app/DabStreamSelPanel.h"
#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/input/DabReader.h"
#include "Quillonview/dab/input/DabSdlOutput.h"
#include "Quillonview/app/views/Tr101290View.h"
#include "Quillonview/app/views/TvView.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/SourceUrl.h"

#include "Quillonview/app/AppRegistry.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/InputModeChoice.h"
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/ScaledResources.h"
#include "Quillonview/app/views/AboutDlg.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/OttController.h"
#include "Quillonview/app/views/PcrView.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/QtText.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/inputs/ZqExc.h"
#include "QvVersion.h"
#include "Zqapi/public/device/ZqDrivers.h"
#include "platform/gui/DisplayScale.h"
#include "platform/gui/UiServices.h"
#include "platform/os/Paths.h"
#include "platform/os/RegistryStore.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <QScreen>

#include <cstdio>
#include <exception>
#include <sstream>

using namespace WideText;

namespace {

std::u16string ProductVersion()
{
    return FromUtf8(QV_VERSION_STRING);
}

std::u16string Widen(const char* text)
{
    return FromUtf8(text ? text : "");
}

void Debug(bool on, const std::string& text)
{
    if (on)
        std::fprintf(stderr, "quillonview: %s\n", text.c_str());
}

}  // namespace

CQuillonviewApp::CQuillonviewApp() = default;

CQuillonviewApp::~CQuillonviewApp()
{
    StopControlThread();
    m_mainFrame.reset();
    m_document.reset();
    if (m_templateTask.valid())
        m_templateTask.wait();
    if (m_notifierInstalled)
        Platform::SetUserNotifier(m_previousNotifier);
}

// ---- start-up ---------------------------------------------------------------------------------

bool CQuillonviewApp::InitInstance(const std::vector<std::u16string>& arguments)
{
    try {
        return InitInstanceGuarded(arguments);
    } catch (const ZqExc& e) {
        ShowFatalError(e.GetText());
    } catch (const std::exception& e) {
        ShowFatalError(u"Unknown exception encountered");
        (void)e;
    } catch (...) {
        ShowFatalError(u"Unknown exception encountered");
    }
    return false;
}

bool CQuillonviewApp::InitInstanceGuarded(const std::vector<std::u16string>& arguments)
{
    if (!m_notifierInstalled) {
        m_previousNotifier = Platform::SetUserNotifier(std::make_shared<Platform::GuiUserNotifier>());
        m_notifierInstalled = true;
    }

    // An older program's window layout is cleared; the running version is remembered.
    CleanUpOldRegistry(Platform::RegistryStore::Application(), ProductVersion());

    // Folders. A look-up that fails is reported, and its path is never used.
    m_dataFolder = Platform::GetDataFolder();
    m_programFolder = Platform::GetProgramFolder();
    if (m_programFolder.empty())
        m_startupNotes.push_back(u"Error: the program's folder could not be found; its Custom and Profiles folders are not read.");
    if (!Platform::EnsureFolder(Platform::GetConfigFolder(false)))
        m_startupNotes.push_back(u"Error: the settings folder " + FromUtf8(Platform::GetConfigFolder(false).string()) +
                                 u" could not be created; the settings will not be saved.");
    m_settingsPath = Platform::GetConfigFolder(false) / SettingsFile::kFileName;

    // The start-up task: the table templates, on a thread of their own. The decoders hold their
    // "prepared" latch from construction, so the document's wait can never come first.
    TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
    if (!m_programFolder.empty())
        sources.customFolders.push_back(FromUtf8((m_programFolder / "Custom").string()));
    sources.customFolders.push_back(FromUtf8((m_dataFolder / "Custom").string()));
    m_templateTask = std::async(std::launch::async, [this, sources] { m_decoders.Prepare(sources); });

    m_systemInfo = CollectSystemInfo();
    // Drivers the device library cannot work with stop the start-up; older ones than this
    // program's minimum are said and the start-up goes on.
    const SystemCheck check =
        CheckSystemRequirements(m_systemInfo, Zqapi::CheckClassicDrivers() == Zqapi::ZQAPI_E_DRIVER_INCOMP);
    if (!check.error.empty())
        throw ZqExc(0, check.error);
    if (!check.warning.empty())
        Platform::UiServices().MessageBox(nullptr, check.warning, u"Quillonview", Platform::kMbOk);

    // Whether VLAN ids apply to network ports: the network access point driver's version.
    {
        std::int32_t major = -1, minor = 0, micro = 0, build = 0;
        if (Zqapi::GetDeviceDriverVersion(5, major, minor, micro, build) != Zqapi::ZQAPI_OK)
            major = -1;
        GuiParamsHw::SetVlanDriverVersion(major);
    }

    // The command line.
    CQvxCommandLineInfo cmd([](const std::u16string& text) {
        Platform::UiServices().MessageBox(nullptr, text, u"Quillonview", Platform::kMbOk | Platform::kMbIconError);
    });
    cmd.ParseCommandLine(arguments);
    m_cfPath = cmd.m_cfPath;
    m_wpGiven = cmd.m_wpGiven;
    m_wpRect = cmd.m_wpRect;
    m_slFlag = cmd.m_slFlag;
    m_debugFlag = cmd.m_debugFlag;
    // The plain parameter: a file, an address or a manifest; one that names none of them is
    // said on the message bar, and the program starts as without it.
    {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        const CommandLineSource given = ResolveCommandLineSource(cmd.m_fileName, FromUtf8(here.string()));
        m_fileToOpen = given.source;
        if (given.kind == CommandLineSource::kNothing)
            m_startupNotes.push_back(given.line);
    }

    // The document (waits for the templates when it copies them).
    CQuillonviewDoc::Context context;
    context.controlThread = [this]() -> IMessageHandler* { return m_controlThread.get(); };
    context.inputKind = [this] { return m_standard; };
    context.decoders = &m_decoders;
    m_document = std::make_unique<CQuillonviewDoc>(context);

    // The settings.
    m_settings = SettingsFile::Load(ToUtf8(m_cfPath), m_settingsPath);
    m_options = m_settings->options;
    if (m_settings->backupOfOtherVersion)
        m_startupNotes.push_back(u"WARNING: the settings file had file_version " + Int32ToText(m_settings->otherVersion) +
                                 u"; it was kept as " + FromUtf8(m_settings->backupOfOtherVersion->string()) +
                                 u" and the built-in settings are used.");
    if (m_settings->source == SettingsChoice::Source::CommandLine)
        m_startupNotes.push_back(u"Settings read from " + m_cfPath + u"; at exit they are written to " +
                                 FromUtf8(m_settings->writePath.string()) + u", not to the usual settings file.");

    // The standard.
    StartupStandards standards = StartupStandardsFor(m_options.GetDeviceSettings().standard);
    // A file or an address on the command line opens in the mode it needs: the program starts in
    // that mode, on the settings of that source, instead of the mode saved at the last exit (an
    // OTT mode would otherwise fetch its saved manifest first).
    if (!m_fileToOpen.empty() && !InputModeChoice::IsManifestUrl(m_fileToOpen)) {
        const int32_t kind = InputModeChoice::ModeFor(InputModeChoice::Classify(m_fileToOpen), standards.standard,
                                                      standards.lastTsStandard, standards.lastAtsc3Standard);
        if (kind != standards.standard) {
            const std::u16string url =
                AdapterNetwork::IsNetworkUrl(m_fileToOpen) ? m_fileToOpen : SourceUrl::MakeFile(m_fileToOpen);
            m_options.SelectDevice(url, kind);
            standards = StartupStandardsFor(kind);
        }
    }
    m_standard = standards.standard;
    m_lastTsStandard = standards.lastTsStandard;
    m_lastAtsc3Standard = standards.lastAtsc3Standard;

    // The start-up task's result: a failure ends the process at once.
    try {
        m_templateTask.get();
    } catch (const std::u16string& text) {
        Platform::UiServices().MessageBox(nullptr, text, u"Quillonview", Platform::kMbOk);
        std::_Exit(-1);
    }
    if (!m_document->OnNewDocument())
        return false;

    // The main window.
    DpiScaleFactor = Platform::DisplayScaleOf(QGuiApplication::primaryScreen());
    CMainFrame::AppAccess access;
    access.options = &m_options;
    access.inputKind = [this] { return m_standard; };
    access.setInputKind = [this](int32_t kind) {
        m_standard = kind;
        if (kind >= 0 && kind <= 3)
            m_lastTsStandard = kind;
        if (kind == 5 || kind == 6)
            m_lastAtsc3Standard = kind;
    };
    access.controlThread = [this]() -> IMessageHandler* { return m_controlThread.get(); };
    access.stopControlThread = [this] { StopControlThread(); };
    access.showAbout = [this] { OnAppAbout(); };
    access.slFlag = m_slFlag;
    access.cfGiven = !m_cfPath.empty();
    access.sourceOnCommandLine = !m_fileToOpen.empty();
    m_mainFrame = std::make_unique<CMainFrame>(access, *m_document,
                                               Platform::LayoutScaleOf(QGuiApplication::primaryScreen()));
    for (const std::u16string& note : m_startupNotes)
        m_mainFrame->MessageBar().AddSystem(note, true);

    // The window's placement: -wp first, else the one saved at the last exit.
    if (m_wpGiven) {
        m_mainFrame->ApplyPlacement({m_wpRect.left, m_wpRect.top, m_wpRect.right - m_wpRect.left,
                                     m_wpRect.bottom - m_wpRect.top, false});
    } else if (auto saved = Platform::RegistryStore::Application().GetString(kRegistryWorkspace, kRegistryWindowPlacement)) {
        if (auto placement = ParseWindowPlacementValue(*saved))
            m_mainFrame->ApplyPlacement(*placement);
    }

    // The control thread, once the templates and the settings are in.
    // The TS analysis of each input reassembles MPEG-H audio against its own copy of the light
    // templates.
    m_controlThread = std::make_unique<ControlThread>(m_mainFrame.get(), [this](int32_t kind) -> std::unique_ptr<InputFactory> {
        // The DAB input plays the chosen service on an audio-only SDL output of its own.
        if (kind == kInputKindDab)
            return std::make_unique<Dab::DabInputFactory>(
                [] { return std::unique_ptr<Dab::PcmSink>(std::make_unique<Dab::DabSdlOutput>()); });
        if (kind != kInputKindDvb && kind != kInputKindAtsc && kind != kInputKindIsdb)
            return ControlThread::DefaultFactories(kind);
        return std::make_unique<TsInputFactory>([this]() -> std::unique_ptr<IStreamAnalysis> {
            return MakeProgramTsAnalysis(m_decoders);
        }, kind);
    });
    if (!m_controlThread->Start(kThreadPriorityNormal, kInfinite))
        throw ZqExc(0, u"The control thread could not be started");

    // With -debug every message bar line goes to the error output as it comes as well, so that
    // tests under a real X server can wait for one.
    if (m_debugFlag) {
        m_mainFrame->MessageBar().SetEcho([](bool system, const QString& line) {
            Debug(true, std::string(system ? "message system: " : "message info: ") + line.toStdString());
        });
        m_mainFrame->PcrView().debugEcho = [](const std::string& line) { Debug(true, line); };
        if (CTvView* view = m_mainFrame->Decoding().View()) {
            view->stripEcho = [](const std::string& line) { Debug(true, "strip " + line); };
            view->ottEcho = [](const std::string& line) { Debug(true, line); };
            view->smpte2110Echo = [](const std::string& line) { Debug(true, line); };
        }
        m_document->smpte2110TreeEcho = [](const std::string& text) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                Debug(true, "smpte 2110 tree: " + line);
        };
        m_mainFrame->smpte2110Echo = [](const std::vector<EsStreamEntry>& streams) {
            Debug(true, "smpte 2110 streams: " + std::to_string(streams.size()));
            for (const std::string& line : Smpte2110Views::StreamListLines(streams))
                Debug(true, "smpte 2110 stream: " + line);
        };
        m_mainFrame->adapterInfoEcho = [](const std::u16string& line) {
            Debug(true, "adapter info: " + ToQ(line).toStdString());
        };
        m_mainFrame->Decoding().Selection().refillEcho = [](std::size_t services) {
            Debug(true, "decode services: " + std::to_string(services));
        };
        if (HomeCategory* home = m_mainFrame->Home())
            home->Adapter().AdapterButton().captionShown = [](const std::u16string& caption, int32_t overlay) {
                Debug(true, "adapter button: " + ToQ(caption).toStdString() + " overlay " + std::to_string(overlay));
            };
        m_mainFrame->pidInfoEcho = [](const std::u16string& text) { Debug(true, "pid info: " + ToQ(text).toStdString()); };
        m_mainFrame->adapterListEcho = [](const std::u16string& line) { Debug(true, ToQ(line).toStdString()); };
        m_mainFrame->StatusBar().lineEcho = [](const std::u16string& line) { Debug(true, "status: " + ToUtf8(line)); };
        m_mainFrame->dabPanelEcho = [](std::size_t items, int32_t selected, bool audioOn) {
            Debug(true, "dab panel: " + std::to_string(items) + " services, selected " + std::to_string(selected) +
                            (audioOn ? ", audio on" : ", audio off"));
        };
        m_mainFrame->rfStatusEcho = [](const std::u16string& line) { Debug(true, "rf status: " + ToQ(line).toStdString()); };
        m_mainFrame->tuningEcho = [](const std::u16string& line) { Debug(true, "tuning: " + ToQ(line).toStdString()); };
        m_mainFrame->cidEcho = [](const std::u16string& line) { Debug(true, ToQ(line).toStdString()); };
        m_document->modulationEcho = [](const std::string& text) {
            std::istringstream lines(text.empty() ? std::string("(none)\n") : text);
            for (std::string line; std::getline(lines, line);)
                Debug(true, "modulation: " + line);
        };
        m_mainFrame->RibbonView().onDropDownShown = [](const QStringList& lines) {
            for (const QString& line : lines)
                Debug(true, "layout " + line.toStdString());
        };
    }
    // A hardware port switched to carrier-ID reception gets its receiver from here.
    SetCidReceiverFactory([](IMessageHandler* sink, int64_t serial, int32_t port) -> std::unique_ptr<ICidReceiverHost> {
        auto receiver = std::make_unique<CidReceiver>();
        receiver->SetSink(sink);
        receiver->SetPort(serial, port);
        receiver->Start();
        return receiver;
    });
    m_mainFrame->StartUp();
    m_mainFrame->show();
    // A file named on the command line is opened as the file button would; a network address
    // ("udp://239.1.1.1:1234") as a typed address would.
    // An http(s) address is a manifest: the program switches to the OTT input and opens it.
    if (AdapterNetwork::IsNetworkUrl(m_fileToOpen)) {
        m_mainFrame->OpenAddress(m_fileToOpen);
    } else if (InputModeChoice::IsManifestUrl(m_fileToOpen)) {
        m_mainFrame->SelectInputKind(4);
        m_mainFrame->Ott().OpenUrl(m_fileToOpen);
    } else if (!m_fileToOpen.empty())
        m_mainFrame->OpenFile(m_fileToOpen);
    // -sl: TR 101 290 tracing of the input the program started with.
    if (m_slFlag)
        m_mainFrame->OnRibbonCommand(RibbonIds::kTraceStartStop);
    // With -debug, where the ribbon's and the panes' tabs are, whenever the ribbon is laid out
    // anew (once the layout has settled), so that tests under a real X server click them by name.
    if (m_debugFlag) {
        auto report = [frame = m_mainFrame.get()] {
            for (const QString& line : frame->LayoutReport())
                Debug(true, "layout " + line.toStdString());
        };
        m_mainFrame->RibbonView().onRebuilt = [frame = m_mainFrame.get(), report] {
            QTimer::singleShot(0, frame, report);
        };
        QTimer::singleShot(0, m_mainFrame.get(), report);
    }
    const WindowPlacement shown = m_mainFrame->Placement();
    Debug(m_debugFlag, "window " + std::to_string(shown.left) + "," + std::to_string(shown.top) + "," +
                           std::to_string(shown.width) + "," + std::to_string(shown.height) + " scale " +
                           std::to_string(DpiScaleFactor) + " settings " +
                           m_settingsPath.string());
    return true;
}

// ---- running ----------------------------------------------------------------------------------

int CQuillonviewApp::Run()
{
    try {
        const int rc = QApplication::exec();
        SaveWindowPlacement();
        return rc;
    } catch (const ZqExc& e) {
        ShowFatalError(e.GetText());
    } catch (const std::exception& e) {
        ShowFatalError(Widen(e.what()));
    } catch (...) {
        ShowFatalError(u"Unknown exception encountered");
    }
    return 1;
}

void CQuillonviewApp::OnAppAbout()
{
    CAboutDlg about(m_systemInfo, ProductVersion(), m_mainFrame.get());
    about.exec();
}

void CQuillonviewApp::SaveWindowPlacement()
{
    if (m_mainFrame)
        Platform::RegistryStore::Application().SetString(kRegistryWorkspace, kRegistryWindowPlacement,
                                                         FormatWindowPlacement(m_mainFrame->Placement()));
}

// ---- shut-down --------------------------------------------------------------------------------

void CQuillonviewApp::StopControlThread()
{
    if (m_controlThread) {
        m_controlThread->Stop();
        m_controlThread.reset();
    }
}

int CQuillonviewApp::ExitInstance()
{
    try {
        StopControlThread();
        // With -debug the message bar's lines go to the error output as well, for the record.
        if (m_debugFlag && m_mainFrame) {
            for (COutputList* list : {&m_mainFrame->MessageBar().SystemList(), &m_mainFrame->MessageBar().InfoList()})
                for (int i = 0; i < list->count(); ++i)
                    Debug(true, (list == &m_mainFrame->MessageBar().SystemList() ? "system: " : "info: ") +
                                    list->item(i)->text().toStdString());
            // The status bar as it stood.
            Debug(true, "status: " + ToUtf8(m_mainFrame->StatusBar().Line()));
            // The TR 101 290 list as it stood (one line a row, its columns between bars) and the
            // services the analysis found.
            std::function<void(QTreeWidgetItem*)> row = [&](QTreeWidgetItem* item) {
                QStringList columns;
                for (int c = 0; c < item->columnCount(); ++c)
                    columns << item->text(c);
                Debug(true, "tr101290: " + columns.join(QStringLiteral(" | ")).toStdString());
                for (int i = 0; i < item->childCount(); ++i)
                    row(item->child(i));
            };
            CTr101290View& tr101290 = m_mainFrame->Tr101290View();
            tr101290.CatchUp();
            for (int i = 0; i < tr101290.topLevelItemCount(); ++i)
                row(tr101290.topLevelItem(i));
            // What was decoded when the run ended (closing the window stops decoding).
            const DecodeSelection& decoding = m_mainFrame->Decoding().Selection();
            const auto [decodingFlag, decodedService] =
                m_mainFrame->IsClosing() ? m_mainFrame->DecodingWhenClosed()
                                         : std::pair<int32_t, int32_t>{decoding.Decoding(), decoding.DecodeServiceId()};
            Debug(true, "decoding: " + std::to_string(decodingFlag) + " service " + std::to_string(decodedService));
            // What the audio renderer played (sample frames a channel).
            if (const CTvView* view = m_mainFrame->Decoding().View())
                Debug(true, "decoding: audio " + std::to_string(view->AudioFramesPlayed()) + " sample frames");
            std::lock_guard lock(m_document->m_hMutex);
            for (auto it = m_document->m_tsInfoDatabase.Begin(); it.IsValid(); ++it)
                Debug(true, "service: " + std::to_string(it.Key()));
            // The DAB views' trees as text, and the services the stream selection offers.
            if (m_standard == 8) {
                for (GenTree* tree : {m_document->DabState().Ensemble(), m_document->DabState().Fic()}) {
                    std::istringstream text(tree ? Dab::TreeText(*tree) : std::string());
                    for (std::string line; std::getline(text, line);)
                        Debug(true, "dab: " + line);
                }
                if (const Dab::StreamSelPanel* panel = m_mainFrame->DabPanel()) {
                    for (const std::u16string& item : panel->Combo().items)
                        Debug(true, "dab service: " + ToUtf8(item));
                    Debug(true, "dab selected: " + std::to_string(panel->Combo().selected) + " audio " +
                                    (panel->AudioOn() ? "on" : "off"));
                }
            }
            // The streams tree as text, the service offered and what reached the renderers.
            if (m_standard == 7) {
                if (const GenTreeNode* root = m_document->Trees().Smpte2110StreamsTree().GetRoot()) {
                    std::istringstream text(DumpInfoTreeText(*root));
                    for (std::string line; std::getline(text, line);)
                        Debug(true, "smpte 2110: " + line);
                }
                for (const auto& [id, service] : decoding.Services())
                    Debug(true, "decode service: " + std::to_string(id) + " " + ToUtf8(service->GetDisplayName()) +
                                    " | " + ToUtf8(service->GetVideoStreamName(0)) + " | " +
                                    ToUtf8(service->GetAudioStreamName(0)));
                if (const CTvView* view = m_mainFrame->Decoding().View()) {
                    const Smpte2110SdlOutput::Counts& counts = view->Smpte2110Counts();
                    Debug(true, "smpte 2110 rendered: " + std::to_string(counts.frames.load()) + " frames " +
                                    std::to_string(counts.fieldPairs.load()) + " field pairs " +
                                    std::to_string(counts.audioBytes.load()) + " audio bytes " +
                                    std::to_string(counts.audioRefused.load()) + " refused");
                    Debug(true, "smpte 2110 audio devices opened: " + std::to_string(counts.audioOpened.load()));
                }
            }
            // The ATSC 3.0 views' trees as text, and the services offered for decoding.
            if (m_standard == 5 || m_standard == 6) {
                std::istringstream trees(Atsc3Trees::DumpAtsc3TreesText(m_document->Atsc3().Trees()));
                for (std::string line; std::getline(trees, line);)
                    Debug(true, "atsc3: " + line);
                for (const auto& [id, service] : decoding.Services())
                    Debug(true, "decode service: " + std::to_string(id) + " " + ToUtf8(service->GetDisplayName()) +
                                    " | " + ToUtf8(service->GetVideoStreamName(0)) + " | " +
                                    ToUtf8(service->GetAudioStreamName(0)));
            }
        }
        if (m_settings && m_settings->document.IsWellFormed()) {
            if (!SettingsFile::Save(*m_settings, m_options))
                std::fprintf(stderr, "quillonview: the settings could not be written to %s\n",
                             m_settings->writePath.string().c_str());
            else
                Debug(m_debugFlag, "settings written to " + m_settings->writePath.string());
        }
        return 0;
    } catch (const ZqExc& e) {
        ShowFatalError(e.GetText());
    } catch (...) {
        ShowFatalError(u"Unknown exception encountered");
    }
    return 1;
}
