// qv-nwprop: stands for the device manager in front of the network driver's property-page
// library. It opens the Properties sheet of a network adapter, loads libZqPcieNwProp64.so from its
// own folder and asks the library's provider for the adapter's advanced pages; steps given with
// --do press the page's buttons and fill its dialog as a user would.
//
//   qv-nwprop [--adapter NAME] [--bind-ap] [--apply] [--do STEP]... [-debug]
//
// Steps: "add ID NAME", "add-untagged", "select ID", "remove", "answer yes|no", "ok", "cancel".
// With -debug every message box is written as it comes ("box: CAPTION | TEXT"), with the places
// of the sheet's tab and buttons ("layout ... at X,Y size WxH"), and at exit the page's rows
// ("vlan: ID | NAME"), the registry values of the adapter's VLANs ("reg: KEY | NAME | DATA") and
// the requests the access-point driver received ("driver: CODE HEX").

#include "platform/devices/SimNwApNode.h"
#include "platform/gui/PropertySheet.h"
#include "platform/netcfg/MachineRegistry.h"
#include "platform/netcfg/NetCfg.h"
#include "platform/netcfg/NetLinks.h"
#include "platform/netcfg/SetupApi.h"
#include "platform/os/Paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

using ProviderFunction = BOOL (*)(SP_PROPSHEETPAGE_REQUEST*, LPFNADDPROPSHEETPAGE, LPARAM);

// Set while main reads the arguments, before the event filter and the layout timer consult it, and
// not changed after that.
bool g_debug = false;

// Flushes after each line, so a program reading the output through a pipe gets a box or layout
// line while the sheet is still open, not when the buffer fills.
void Out(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Narrow(std::u16string_view s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

// Gives main its exit code for bad arguments, 2, which keeps them apart from the 1 returned when
// the adapter, the binding or the library fails.
int Usage()
{
    std::cerr << "usage: qv-nwprop [--adapter NAME] [--bind-ap] [--apply] [--do STEP]... [-debug]\n"
                 "steps: \"add ID NAME\", \"add-untagged\", \"select ID\", \"remove\", \"answer yes|no\", \"ok\", \"cancel\"\n";
    return 2;
}

// Loads the library from the program's folder, with the checks the filter libraries get: an
// absolute path, neither the folder nor the file writable by anyone.
ProviderFunction LoadProvider(std::string& error)
{
    const std::filesystem::path folder = Platform::GetProgramFolder();
    // An absolute path contains a slash, so dlopen opens exactly that file and does not go through
    // the loader's search path.
    if (folder.empty() || !folder.is_absolute()) {
        error = "the program's folder is not known";
        return nullptr;
    }
    const std::filesystem::path path = folder / "libZqPcieNwProp64.so";
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IWOTH)) {
        error = "the folder " + folder.string() + " is missing or may be written by anyone";
        return nullptr;
    }
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IWOTH)) {
        error = "no library " + path.string() + " (or one anyone may write)";
        return nullptr;
    }
    // RTLD_NOW resolves the library's symbols here, so an unresolved one ends as an error text and
    // not as a crash at a later call. RTLD_LOCAL keeps its symbols from other libraries. The
    // handle is never closed, and RTLD_NODELETE keeps the code mapped in any case, as the sheet
    // goes on calling into it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = why ? why : "the library cannot be loaded";
        return nullptr;
    }
    // The cast is unchecked: the exported function has to match ProviderFunction in arguments and
    // calling convention. When the symbol is not found, the null result goes back to main together
    // with the error text.
    auto provider = reinterpret_cast<ProviderFunction>(::dlsym(handle, "ZqPcieNwPropPageProvider"));
    if (provider == nullptr) error = "the library has no ZqPcieNwPropPageProvider";
    return provider;
}

// Gives the centre in screen coordinates, which is the point to click, and the size from the local
// rectangle. A widget 80x24 whose corner is at 100,200 has its local centre at 39,11, since
// QRect::center halves 0+79 and 0+23, and prints "at 139,211 size 80x24".
std::string LayoutLine(const QString& what, const QWidget* w, const QRect& local)
{
    const QPoint c = w->mapToGlobal(local.center());
    return QStringLiteral("layout %1 at %2,%3 size %4x%5").arg(what).arg(c.x()).arg(c.y()).arg(local.width()).arg(local.height()).toStdString();
}

// A null widget is passed over silently, so callers can hand in the result of findChild without
// testing it.
void ReportWidget(const QString& what, const QWidget* w)
{
    if (w != nullptr && g_debug) Out(LayoutLine(what, w, w->rect()));
}

// ---- The sheet --------------------------------------------------------------------------------

class HostSheet : public Platform::CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    std::vector<std::pair<std::string, std::string>> rows;  // the page's rows when it closed

protected:
    // Accepting and rejecting a dialog both end here, so the rows are copied for OK and Cancel
    // alike. They are copied before the base class closes the sheet, because DumpState needs them
    // after main has destroyed the pages. Without a VLAN list the rows stay empty.
    void done(int result) override
    {
        if (auto* list = findChild<QTreeWidget*>(QStringLiteral("vlanList")))
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows.emplace_back(list->topLevelItem(i)->text(0).toStdString(), list->topLevelItem(i)->text(1).toStdString());
        CPropertySheet::done(result);
    }
};

// The provider calls this for a page it offers. The parameter is the sheet's address, which main
// passed as the LPARAM, so the two casts must name the same type.
int AddPageToSheet(HPROPSHEETPAGE page, std::intptr_t parameter)
{
    auto* sheet = reinterpret_cast<HostSheet*>(parameter);
    return sheet->AddPage(page) ? TRUE : FALSE;
}

// Writes every message box as it comes, and where the VLAN dialog's controls are when it shows.
class BoxEcho : public QObject {
protected:
    // Installed on the application, so it sees the events of every widget. It returns false on
    // every path: it only watches, and the event goes on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) return false;
        // insert().second is true only for the first Show of an object, so a box that is hidden
        // and shown again is written once.
        if (auto* box = qobject_cast<QMessageBox*>(watched); box != nullptr && m_shown.insert(box).second) {
            std::string line = "box: " + box->windowTitle().toStdString() + " | " + box->text().toStdString();
            if (!box->informativeText().isEmpty()) line += " | " + box->informativeText().toStdString();
            Out(line);
            // Forgets the address when the box dies. Otherwise a later box allocated at the same
            // address would count as already shown and would not be written.
            connect(box, &QObject::destroyed, this, [this, box] { m_shown.erase(box); });
        } else if (auto* dialog = qobject_cast<QDialog*>(watched);
                   dialog != nullptr && dialog->windowTitle() == QLatin1String("Add new VLAN") && m_shown.insert(dialog).second) {
            connect(dialog, &QObject::destroyed, this, [this, dialog] { m_shown.erase(dialog); });
            // The dialog may be closed and deleted before the timer fires, for instance when steps
            // fill it quickly. The QPointer turns null then and the report is dropped.
            QPointer<QDialog> d(dialog);
            // Show arrives before the window has settled in its final place, so the positions are
            // read a little later.
            QTimer::singleShot(100, this, [d] {
                if (d == nullptr) return;
                ReportWidget(QStringLiteral("dialog field \"VLAN ID\""), d->findChild<QLineEdit*>(QStringLiteral("vlanId")));
                ReportWidget(QStringLiteral("dialog field \"VLAN Name\""), d->findChild<QLineEdit*>(QStringLiteral("vlanName")));
                ReportWidget(QStringLiteral("dialog box \"Untagged VLAN\""), d->findChild<QCheckBox*>(QStringLiteral("vlanUntagged")));
                ReportWidget(QStringLiteral("dialog button \"OK\""), d->findChild<QPushButton*>(QStringLiteral("vlanOk")));
                ReportWidget(QStringLiteral("dialog button \"Cancel\""), d->findChild<QPushButton*>(QStringLiteral("vlanCancel")));
            });
        }
        return false;
    }

private:
    // Addresses of objects already reported. They are only compared and never dereferenced, which
    // is why plain pointers are enough.
    std::set<QObject*> m_shown;
};

// ---- Steps -----------------------------------------------------------------------------------

class StepRunner : public QObject {
public:
    // Polls every 20 ms instead of running the steps in one go. The timer also fires inside the
    // nested event loop of a modal dialog, so a step can go on while the page's button handler is
    // still waiting for that dialog.
    StepRunner(HostSheet* sheet, std::vector<QStringList> steps) : m_sheet(sheet), m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(20);
    }

private:
    const QStringList* Current() const { return m_index < m_steps.size() ? &m_steps[m_index] : nullptr; }
    // Clears what belongs to one step. m_answered and m_lastBox stay, because an answer is noted
    // before its own step is reached and a box may still be closing when the step changes.
    void Next()
    {
        ++m_index;
        m_phase = 0;
        m_dialogFilled = false;
        m_boxSinceOk = false;
        m_commandDone = false;
    }
    // Reports the step and moves on, so one failed step does not stop the following ones. The
    // message must be built before Next, which changes m_index.
    void Fail(const QString& why)
    {
        std::cerr << "qv-nwprop: step \"" << m_steps[m_index].join(' ').toStdString() << "\": " << why.toStdString() << "\n";
        Next();
    }
    // The click is queued, so it runs from the event loop after Tick has returned. Clicked
    // directly, a button that opens a modal dialog would hold Tick until that dialog closed, and
    // nothing would fill the dialog. A null button is ignored.
    static void Press(QAbstractButton* button)
    {
        if (button != nullptr) QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    }

    void AnswerBox(QMessageBox* box)
    {
        if (box == m_lastBox) return;  // already answered; it is closing
        m_lastBox = box;
        m_boxSinceOk = true;
        if (box->standardButtons() & QMessageBox::Yes) {
            bool yes = false;  // a question no step answers is answered No
            // The answer is looked up one step ahead, while the step that asked is still current.
            // With "remove" then "answer yes", the question comes at index 0, step 1 supplies Yes
            // and 1 goes into m_answered, so Tick later passes over step 1 without complaint.
            if (m_index + 1 < m_steps.size() && m_steps[m_index + 1].value(0) == QLatin1String("answer")) {
                yes = m_steps[m_index + 1].value(1) == QLatin1String("yes");
                m_answered.insert(m_index + 1);
            }
            Press(box->button(yes ? QMessageBox::Yes : QMessageBox::No));
        } else {
            Press(box->button(QMessageBox::Ok));
        }
    }

    // One round of the state machine. A message box is dealt with before anything else, since it
    // blocks the dialog and the sheet beneath it, and the current step waits until the box is
    // gone.
    void Tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            AnswerBox(box);
            return;
        }
        const QStringList* step = Current();
        // With the steps used up the polling ends. The sheet stays open for the user unless a step
        // has closed it.
        if (step == nullptr) {
            m_timer.stop();
            return;
        }
        // value(0) gives an empty string for a step without words, as from --do "", and such a
        // step falls through to "unknown step".
        const QString verb = step->value(0);
        if (verb == QLatin1String("answer")) {
            if (!m_answered.count(m_index)) std::cerr << "qv-nwprop: step \"answer\": no question to answer\n";
            Next();
            return;
        }
        // Changes the list directly without pressing anything. The ID is compared as text with the
        // first column, so "5" does not match "05", and the loop goes on after a hit, so each row
        // with that ID is selected.
        if (verb == QLatin1String("select")) {
            auto* list = m_sheet->findChild<QTreeWidget*>(QStringLiteral("vlanList"));
            if (list == nullptr) return Fail(QStringLiteral("no VLAN page"));
            bool found = false;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(0) == step->value(1)) {
                    list->topLevelItem(i)->setSelected(true);
                    found = true;
                }
            if (!found) return Fail(QStringLiteral("no such row"));
            return Next();
        }
        if (verb == QLatin1String("ok") || verb == QLatin1String("cancel")) {
            // Waits for an open dialog to go, since a modal dialog blocks the sheet's own buttons.
            if (modal != nullptr) return;
            Press(verb == QLatin1String("ok") ? m_sheet->OkButton() : m_sheet->CancelButton());
            Next();
            return;
        }
        const bool add = verb == QLatin1String("add") || verb == QLatin1String("add-untagged");
        if (!add && verb != QLatin1String("remove")) return Fail(QStringLiteral("unknown step"));
        if (add && verb == QLatin1String("add") && step->size() < 2) return Fail(QStringLiteral("needs an ID"));
        // Phase 0 presses the page's button once and no other dialog may be open then. Phase 1, in
        // later rounds, follows the command the button started until it ends.
        if (m_phase == 0) {
            if (modal != nullptr) return;
            auto* button = m_sheet->findChild<QPushButton*>(add ? QStringLiteral("vlanAdd") : QStringLiteral("vlanRemove"));
            if (button == nullptr) return Fail(QStringLiteral("no VLAN page"));
            // Clicking a disabled button emits nothing, so m_commandDone would never be set and
            // the step would wait forever.
            if (!button->isEnabled()) return Fail(QStringLiteral("the button is disabled"));
            // Connected after the page's own handler: runs when the command has ended.
            disconnect(m_commandConnection);
            m_commandConnection = connect(button, &QAbstractButton::clicked, this, [this] { m_commandDone = true; });
            m_phase = 1;
            Press(button);
            return;
        }
        // Both conditions are needed: with no modal window alone, the click may still be queued or
        // the dialog not yet open. For "remove", which opens no VLAN dialog, this is the way the
        // step ends.
        if (m_commandDone && modal == nullptr) {
            disconnect(m_commandConnection);
            return Next();
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || dialog->windowTitle() != QLatin1String("Add new VLAN")) return;
        // The dialog is filled in a single round. The flag is set first so that later rounds only
        // watch for the outcome, and the box flags are cleared so that only a box raised after
        // this OK counts.
        if (!m_dialogFilled) {
            m_dialogFilled = true;
            m_boxSinceOk = false;
            m_lastBox = nullptr;
            if (verb == QLatin1String("add-untagged")) {
                // A click, unlike setting the state, also emits the box's clicked signal. It is
                // queued before the OK click below, and queued calls to objects of one thread run
                // in order, so the box is ticked when OK is handled.
                Press(dialog->findChild<QCheckBox*>(QStringLiteral("vlanUntagged")));
            } else {
                if (auto* id = dialog->findChild<QLineEdit*>(QStringLiteral("vlanId"))) id->setText(step->value(1));
                // The step was split at spaces, so the remaining words are joined again: "add 12
                // Studio A" gives the name "Studio A". Runs of spaces become one. Without a name
                // the field keeps what the dialog put there.
                if (step->size() > 2)
                    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("vlanName"))) name->setText(step->mid(2).join(' '));
            }
            Press(dialog->findChild<QPushButton*>(QStringLiteral("vlanOk")));
            return;
        }
        // A box has been answered and the VLAN dialog is the modal window again, so OK did not
        // close it. Cancelling ends the button's command, which lets the step finish; clearing the
        // flag keeps Cancel from being pressed again in the next round.
        if (m_boxSinceOk) {
            // The dialog stayed open after its error: it is closed with Cancel.
            m_boxSinceOk = false;
            Press(dialog->findChild<QPushButton*>(QStringLiteral("vlanCancel")));
        }
    }

    HostSheet* m_sheet;
    std::vector<QStringList> m_steps;
    std::size_t m_index = 0;
    int m_phase = 0;
    bool m_dialogFilled = false;
    bool m_boxSinceOk = false;
    bool m_commandDone = false;
    // Indexes of "answer" steps a question has already used, filled by AnswerBox ahead of time and
    // read when Tick reaches them.
    std::set<std::size_t> m_answered;
    // Becomes null when the box is deleted, so a new box at the same address is not taken for the
    // one already answered.
    QPointer<QMessageBox> m_lastBox;
    QMetaObject::Connection m_commandConnection;
    QTimer m_timer;
};

// ---- The dump at exit ----------------------------------------------------------------------------

std::string RegData(const Platform::NetCfg::RegistryDumpValue& v)
{
    // Joins bytes to UTF-16 units, low byte first: 41 00 42 00 gives "AB". An odd byte at the end
    // is left out.
    auto units = [&] {
        std::u16string s;
        for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) s.push_back(static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8));
        return s;
    };
    // Low byte first: 01 02 00 00 prints 513. The top byte is cast before its shift, since 0x80 or
    // more shifted by 24 would not fit a signed int. A DWORD of another length falls through to
    // the hex form.
    if (v.type == REG_DWORD && v.data.size() == 4)
        return std::to_string(static_cast<std::uint32_t>(v.data[0] | v.data[1] << 8 | v.data[2] << 16) |
                              static_cast<std::uint32_t>(v.data[3]) << 24);
    if (v.type == REG_SZ) {
        std::u16string s = units();
        // Cuts at the first terminator, so bytes stored after it do not show. Text without a
        // terminator is printed whole.
        if (const auto end = s.find(u'\0'); end != std::u16string::npos) s.resize(end);
        return Narrow(s);
    }
    if (v.type == REG_MULTI_SZ) {
        // Entries joined by "\0", as the registry tools show them; every terminator is shown.
        std::string out;
        for (char16_t c : units()) out += c == 0 ? std::string("\\0") : Narrow(std::u16string(1, c));
        // The entries 10 and 20, each with its terminator and then the closing one, print as
        // 10\020\0\0. "+1" marks the odd last byte that units() leaves out.
        if (v.data.size() % 2) out += "+1";
        return out;
    }
    std::string hex;
    char b[3];
    for (std::uint8_t x : v.data) {
        std::snprintf(b, sizeof b, "%02X", x);
        hex += b;
    }
    return hex;
}

void DumpKey(const std::u16string& path)
{
    for (const auto& v : Platform::NetCfg::ReadKeyValues(path))
        Out("reg: " + Narrow(path) + " | " + Narrow(v.name) + " | " + RegData(v));
}

// Runs after the event loop has ended and the pages are destroyed, so the rows come from the
// sheet's saved copy while the registry and the requests are read afresh.
void DumpState(const std::string& adapter, const HostSheet& sheet)
{
    for (const auto& [id, name] : sheet.rows) Out("vlan: " + id + " | " + name);
    const std::u16string adapters = u"System\\CurrentControlSet\\Services\\zqanwap\\Parameters\\Adapters";
    for (const std::u16string& sub : Platform::NetCfg::ReadSubKeys(adapters)) DumpKey(adapters + u"\\" + sub);
    const GUID guid = Platform::NetCfg::AdapterGuid(adapter);
    DumpKey(Platform::NetCfg::ParamKeyPath(guid));
    const std::u16string classKey = u"System\\CurrentControlSet\\Control\\Class\\" + GuidText(GUID_DEVCLASS_NET);
    const std::u16string adapterText = GuidText(guid);
    for (const std::u16string& sub : Platform::NetCfg::ReadSubKeys(classKey)) {
        const std::u16string key = classKey + u"\\" + sub;
        // The adapter's own key was dumped above; skipping it keeps its values from appearing
        // twice.
        if (key == Platform::NetCfg::ParamKeyPath(guid)) continue;
        // Another key of the network class belongs to this adapter when its "GUID ADAPTER" value
        // holds the adapter's GUID. The value's name is matched without regard to case, its data
        // exactly.
        for (const auto& v : Platform::NetCfg::ReadKeyValues(key))
            if (QString::fromUtf16(v.name.data(), v.name.size()).compare(QStringLiteral("GUID ADAPTER"), Qt::CaseInsensitive) == 0 &&
                RegData(v) == Narrow(adapterText)) {
                DumpKey(key);
                break;
            }
    }
    for (const auto& r : Platform::Devices::ReadNwApRequests()) {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", r.code);
        std::string hex;
        char b[3];
        for (std::uint8_t x : r.input) {
            std::snprintf(b, sizeof b, "%02X", x);
            hex += b;
        }
        Out(std::string("driver: ") + code + " " + hex);
    }
}

// Why the library offered no page for the adapter, as far as the host can tell.
std::string NoPageReason(const std::string& adapter)
{
    // The causes are tried from the widest to the narrowest: unreadable settings, then an unknown
    // adapter, then the binding. An earlier one would make the later tests misleading.
    if (std::string why = Platform::NetCfg::FolderUnreadableReason(); !why.empty()) return why;
    std::vector<Platform::NetCfg::HostLink> links;
    int error = 0;
    Platform::NetCfg::ListHostLinks(links, error);
    const bool known = std::any_of(links.begin(), links.end(), [&](const auto& l) { return l.name == adapter && l.kind != "vlan"; });
    if (!known) return "there is no Ethernet adapter of that name on this host";
    const std::u16string bindings = u"System\\CurrentControlSet\\Control\\Network\\Bindings\\" +
                                    GuidText(Platform::NetCfg::AdapterGuid(adapter));
    // The binding is recognised by the name of the value alone; its data is not looked at. When it
    // is there, what remains is a refusal by the library itself.
    for (const auto& v : Platform::NetCfg::ReadKeyValues(bindings))
        if (v.name == Platform::NetCfg::kAccessPointProtocolId)
            return "the library refused it (its log above says why)";
    return "the access-point protocol is not bound over it (--bind-ap binds it)";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string adapter;
    bool bindAp = false;
    bool apply = false;
    std::vector<QStringList> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last fails its test here, matches no later branch
        // and ends in Usage.
        if (a == "--adapter" && i + 1 < argc) adapter = argv[++i];
        else if (a == "--bind-ap") bindAp = true;
        else if (a == "--apply") apply = true;
        else if (a == "--do" && i + 1 < argc) steps.push_back(QString::fromUtf8(argv[++i]).split(' ', Qt::SkipEmptyParts));
        else if (a == "-debug") g_debug = true;
        else return Usage();
    }
    // The stand-in's configuration engine mirrors VLANs as links only when asked to.
    if (apply)
        ::setenv("QUILLONVIEW_NETCFG_APPLY", "1", 1);
    else
        ::unsetenv("QUILLONVIEW_NETCFG_APPLY");

    // Without --adapter the first link that is not a VLAN is taken, in the order ListHostLinks
    // gives.
    if (adapter.empty()) {
        std::vector<Platform::NetCfg::HostLink> links;
        int error = 0;
        Platform::NetCfg::ListHostLinks(links, error);
        for (const auto& l : links)
            if (l.kind != "vlan") {
                adapter = l.name;
                break;
            }
        if (adapter.empty()) {
            std::cerr << "qv-nwprop: no Ethernet adapter on this host (name one with --adapter)\n";
            return 1;
        }
    }
    // Done before the provider is asked for pages, since the library offers none for an adapter
    // without the binding. The node is installed only when the binding succeeded.
    if (bindAp) {
        const HRESULT hr = Platform::NetCfg::BindAccessPointProtocol(adapter);
        if (FAILED(hr) || !Platform::Devices::InstallNwApNode()) {
            std::cerr << "qv-nwprop: the access-point protocol could not be bound over " << adapter << "\n";
            return 1;
        }
    }

    // Created after the arguments are checked, so a usage or binding error needs no display. Qt's
    // own options, such as -platform, have already been refused by Usage.
    QApplication app(argc, argv);
    std::string error;
    const ProviderFunction provider = LoadProvider(error);
    if (provider == nullptr) {
        std::cerr << "qv-nwprop: " << error << "\n";
        return 1;
    }

    // Declared before the sheet and therefore destroyed after it, so the filter is still alive
    // while the sheet and its children go.
    BoxEcho echo;
    if (g_debug) app.installEventFilter(&echo);

    HostSheet sheet(QString::fromStdString(adapter + " Properties"));
    HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_NET, nullptr);
    SP_DEVINFO_DATA data{};
    // SetupAPI tells the version of the structure by cbSize, so it must be set before the
    // structure is passed on.
    data.cbSize = sizeof data;
    const std::u16string instanceId = Platform::NetCfg::AdapterInstanceId(adapter);
    SetupDiOpenDeviceInfoW(set, instanceId.c_str(), nullptr, 0, &data);
    SP_PROPSHEETPAGE_REQUEST request{sizeof(SP_PROPSHEETPAGE_REQUEST), SPPSR_ENUM_ADV_DEVICE_PROPERTIES, set, &data};
    const BOOL added = provider(&request, AddPageToSheet, reinterpret_cast<LPARAM>(&sheet));
    // Not fatal: the sheet is shown all the same, and steps that need the VLAN page then fail one
    // by one with "no VLAN page".
    if (!added) std::cerr << "qv-nwprop: the library added no page for " << adapter << ": " << NoPageReason(adapter) << "\n";

    QObject::connect(&sheet, &QDialog::finished, &app, &QApplication::quit);
    sheet.show();
    if (g_debug)
        QTimer::singleShot(100, &sheet, [&sheet] {
            QTabBar* bar = sheet.Tabs()->tabBar();
            // tabRect is relative to the tab bar, so the bar itself, not the sheet, is the widget
            // LayoutLine maps from.
            for (int i = 0; i < bar->count(); ++i)
                Out(LayoutLine(QStringLiteral("tab \"%1\"").arg(bar->tabText(i)), bar, bar->tabRect(i)));
            ReportWidget(QStringLiteral("button \"Add\""), sheet.findChild<QPushButton*>(QStringLiteral("vlanAdd")));
            ReportWidget(QStringLiteral("button \"Remove\""), sheet.findChild<QPushButton*>(QStringLiteral("vlanRemove")));
            ReportWidget(QStringLiteral("button \"OK\""), sheet.OkButton());
            ReportWidget(QStringLiteral("button \"Cancel\""), sheet.CancelButton());
        });
    StepRunner runner(&sheet, steps);
    app.exec();
    // The pages go before the device set, because the request they were made from refers to that
    // set.
    sheet.DestroyPages();
    SetupDiDestroyDeviceInfoList(set);
    if (g_debug) DumpState(adapter, sheet);
    // Failed steps and an absent page are told on stderr only; the exit code stays 0 once the
    // sheet has run.
    return 0;
}
