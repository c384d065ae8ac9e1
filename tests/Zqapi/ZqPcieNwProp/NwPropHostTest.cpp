// The host program qv-nwprop run as a separate process, in a network namespace of the test's own
// with a veth pair "vA"/"vB", under the offscreen platform.

#include "Zqapi/NetNamespaceSupport.h"
#include "platform/os/ScratchFolder.h"

#include "platform/netcfg/NetCfg.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace NwPropHostTest {

namespace {

using ZqapiNetTest::Capture;
using ZqapiNetTest::InNamespace;
using ZqapiNetTest::Shell;

const std::string kHost = std::string(QV_BINARY_DIR) + "/bin/qv-nwprop";

// Returns environment assignments to put in front of a shell command, with a trailing space. The
// host's configuration lives in the given folder, so runs with the same folder see each other's
// saved VLANs and tests with different folders do not. The assignments also reach the host when
// setpriv stands between them. Leak detection is off so that its report cannot mix with the output
// under test.
std::string Env(const PlatformTest::ScratchFolder& folder)
{
    return "QUILLONVIEW_NETCFG_DIR=" + folder.Path().string() +
           " QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + folder.Path().string() + " ASAN_OPTIONS=detect_leaks=0 ";
}

// The lines of the host's own output (not the library's log).
std::vector<std::string> HostLines(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

std::string Text(const GUID& g)
{
    // The text of a GUID is plain ASCII, so narrowing each UTF-16 unit to a char loses nothing.
    // The result includes the braces, which the offsets used in the driver request check count on.
    const std::u16string t = GuidText(g);
    return std::string(t.begin(), t.end());
}

// The VLAN IDs of the 802.1Q links over vA.
std::set<int> VlanLinks()
{
    // The command sees the network namespace of the calling thread, so this belongs inside an
    // InNamespace body; elsewhere it would list the host's links. Where there are no VLAN links
    // the set is empty.
    const std::string json = Capture("ip -d -j link show type vlan 2>/dev/null");
    std::set<int> ids;
    const std::regex id("\"id\":([0-9]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), id); it != std::sregex_iterator(); ++it)
        ids.insert(std::stoi((*it)[1]));
    return ids;
}

TEST(NwPropHost, DebugWritesBoxesRowsRegistryAndDriverRequests)
{
    PlatformTest::ScratchFolder folder;
    std::string out;
    const std::string skip = InNamespace(
        [&] {
            // The script mixes accepted and refused steps: 4096 is out of range, the second 100 is
            // a duplicate, and the removal of 5 is answered with no. Three boxes are therefore
            // expected, in that order.
            out = Capture(Env(folder) + kHost +
                          " --adapter vA --bind-ap --do 'add 100 Office' --do 'add 4096' --do 'add 5' --do 'add 100 Again'"
                          " --do 'select 5' --do remove --do 'answer no' --do ok -debug 2>&1");
        },
        "vA", "vB");
    // The skip has to be issued here, not in the body: GTEST_SKIP returns from the function it
    // stands in, which there would be just the lambda.
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(HostLines(out, "box: "), (std::vector<std::string>{
                                           "box: Invalid VLAN ID | VLAN ID must be between 1 and 4095",
                                           "box:  | This VLAN ID already exists",
                                           "box: Remove VLAN | Are you sure to delete the selected VLAN(s)?",
                                       }))
        << out;
    // The list is ordered by VLAN ID, not by order of adding. A VLAN added without a name gets one
    // from its ID, and 5 is still present because its removal was declined.
    EXPECT_EQ(HostLines(out, "vlan: "), (std::vector<std::string>{"vlan: 5 | VLAN5", "vlan: 100 | Office"})) << out;
    const GUID adapter = Platform::NetCfg::AdapterGuid("vA");
    const std::vector<std::string> reg = HostLines(out, "reg: ");
    ASSERT_EQ(reg.size(), 8u) << out;
    const std::string adapterKey = "reg: System\\CurrentControlSet\\Services\\zqanwap\\Parameters\\Adapters\\" + Text(adapter);
    EXPECT_EQ(reg[0].rfind(adapterKey + " | UpperBindings | \\Device\\{", 0), 0u) << reg[0];
    // One brace belongs to the adapter's GUID in the key, and one to each of the two VLAN devices
    // in the value.
    EXPECT_EQ(std::count(reg[0].begin(), reg[0].end(), '{'), 3);
    EXPECT_EQ(reg[1], "reg: " + std::string("System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\") +
                          Text(adapter) + " | PriorityVlanTag | 3");
    const std::string d = Text(adapter);
    // Rebuilds the GUID's bytes as they lie in memory: the first three groups are little-endian,
    // the last two keep their order. {4D36E972-E325-11CE-BFC1-08002BE10318} would become
    // 72E9364D25E3CE11BFC108002BE10318. The offsets start at 1 because of the opening brace.
    const std::string bytes = d.substr(7, 2) + d.substr(5, 2) + d.substr(3, 2) + d.substr(1, 2) + d.substr(12, 2) +
                              d.substr(10, 2) + d.substr(17, 2) + d.substr(15, 2) + d.substr(20, 4) + d.substr(25, 12);
    EXPECT_EQ(HostLines(out, "driver: "), (std::vector<std::string>{"driver: B02C7078 " + bytes}));
    // The library logs on standard output from its load on.
    EXPECT_NE(out.find("ZqPcieNwProp DllMain("), std::string::npos);
    EXPECT_NE(out.find("): ZqPcieNwProp DllMain: Init. Reason: 1\n"), std::string::npos);
}

TEST(NwPropHost, ASecondHostIsKeptOutByTheWriteLockOfTheFirst)
{
    PlatformTest::ScratchFolder folder;
    std::string first, second;
    const std::string skip = InNamespace(
        [&] {
            // Saves VLAN 3 beforehand, so that the second host has something to list although it
            // may not change anything.
            Capture(Env(folder) + kHost + " --adapter vA --bind-ap --do 'add 3 Listed' --do ok 2>&1");
            const std::string log = (folder.Path() / "first.out").string();
            const std::string pidFile = (folder.Path() / "first.pid").string();
            // The first host runs in the background so that system() returns while its sheet is
            // still open. The shell writes the host's process ID to a file, since it is needed to
            // end the program later.
            const std::string start = Env(folder) + kHost + " --adapter vA -debug > " + log + " 2>&1 & echo $! > " + pidFile;
            ASSERT_EQ(std::system(start.c_str()), 0);
            // The first program holds the lock once its sheet shows.
            for (int i = 0; i < 300 && Capture("cat " + log).find("layout tab \"VLAN\"") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The wait above gives up after 300 rounds of 50 ms, about 15 s, without failing. The
            // log is kept so that the check after the body can tell whether the sheet really
            // showed.
            first = Capture("cat " + log);
            second = Capture(Env(folder) + kHost + " --adapter vA --do 'add 7' --do ok -debug 2>&1");
            const std::string pidText = Capture("cat " + pidFile);
            ASSERT_FALSE(pidText.empty());
            const int pid = std::stoi(pidText);
            ::kill(pid, SIGTERM);
            // Signal 0 merely asks whether the process still exists. The body waits up to about 10
            // s for it to end, so that it does not normally outlive the namespace and folder it
            // uses.
            for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        "vA", "vB");
    if (!skip.empty()) GTEST_SKIP() << skip;
    // Without an open first sheet there is no lock, and the expectations on the second host would
    // mean nothing.
    ASSERT_NE(first.find("layout tab \"VLAN\""), std::string::npos) << first;
    EXPECT_EQ(HostLines(second, "box: "),
              (std::vector<std::string>{"box:  | You can not add or remove a VLAN network because one or more other Network "
                                        "property sheets are already open. To use these controls, close all these property "
                                        "sheets and then reopen this one."}))
        << second;
    // The refused VLAN 7 is absent, while the saved VLAN 3 is still shown.
    EXPECT_EQ(HostLines(second, "vlan: "), (std::vector<std::string>{"vlan: 3 | Listed"}));
}

TEST(NwPropHost, ApplyWithoutTheRightToChangeLinksRefusesAtOnce)
{
    PlatformTest::ScratchFolder folder;
    std::string out;
    const std::string skip = InNamespace(
        [&] {
            // Binds the adapter with full rights first, so the run below can fail only at the VLAN
            // change.
            Capture(Env(folder) + kHost + " --adapter vA --bind-ap --do ok 2>&1");
            // With net_admin out of the bounding set, even root does not regain it when the host
            // is executed. The user stays root, so access to the folder is unaffected and just the
            // right to change links is gone.
            out = Capture(Env(folder) + "setpriv --bounding-set -net_admin --inh-caps -net_admin " + kHost +
                          " --adapter vA --apply --do 'add 5' --do ok -debug 2>&1");
        },
        "vA", "vB");
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(HostLines(out, "box: "), (std::vector<std::string>{"box:  | Error installing VLAN driver"})) << out;
    // The refused VLAN is in neither the list nor the registry output, so a failed commit leaves
    // nothing half done.
    EXPECT_TRUE(HostLines(out, "vlan: ").empty());
    EXPECT_TRUE(HostLines(out, "reg: System\\CurrentControlSet\\Services").empty()) << out;
}

// With 802.1Q in the kernel: the page's VLANs become links, and a link made by hand (over the
// page's adapter, with a VLAN ID the page never had) survives every commit. Without it the
// kernel refuses the link, and the refusal is the page's error with the kernel's reason.
TEST(NwPropHost, ApplyMirrorsTheTaggedVlansAsLinksAndLeavesOthersAlone)
{
    PlatformTest::ScratchFolder folder;
    std::set<int> afterOpen, afterAdd, afterRemove, withoutApply;
    std::string refused, reopened;
    bool vlanLinks = true;
    const std::string skip = InNamespace(
        [&] {
            // This link is both the foreign link that must survive and the test of whether the
            // kernel supports 802.1Q at all. If it cannot be made, the body gathers the refusal
            // instead.
            if (!Shell("ip link add link vA name vA.77 type vlan id 77")) {
                vlanLinks = false;
                refused = Capture(Env(folder) + kHost + " --adapter vA --bind-ap --apply --do 'add 42 Studio' --do ok -debug 2>&1");
                // A second run reads the saved configuration again, which shows whether the
                // refused VLAN 42 was stored.
                reopened = Capture(Env(folder) + kHost + " --adapter vA --apply --do ok -debug 2>&1");
                return;
            }
            Capture(Env(folder) + kHost + " --adapter vA --bind-ap --apply --do ok 2>&1");
            afterOpen = VlanLinks();
            // The untagged entry has no VLAN ID to carry, so just 10 and 20 become links.
            Capture(Env(folder) + kHost + " --adapter vA --apply --do 'add 10' --do 'add 20' --do add-untagged --do ok 2>&1");
            afterAdd = VlanLinks();
            Capture(Env(folder) + kHost + " --adapter vA --apply --do 'select 10' --do 'select 0' --do remove --do 'answer yes' --do ok 2>&1");
            afterRemove = VlanLinks();
            // Without --apply the new VLAN 30 is committed to the configuration alone, and the
            // links must stay as the previous run left them.
            Capture(Env(folder) + kHost + " --adapter vA --do 'add 30' --do ok 2>&1");
            withoutApply = VlanLinks();
        },
        "vA", "vB");
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (!vlanLinks) {
        // The kernel here makes no 802.1Q links: its refusal is what is checked.
        EXPECT_EQ(HostLines(refused, "box: "),
                  (std::vector<std::string>{"box:  | Error installing VLAN driver | vA.42: " + std::string(std::strerror(EOPNOTSUPP))}))
            << refused;
        EXPECT_TRUE(HostLines(refused, "vlan: ").empty()) << refused;
        EXPECT_TRUE(HostLines(reopened, "vlan: ").empty()) << reopened;
        EXPECT_TRUE(HostLines(reopened, "reg: System\\CurrentControlSet\\Services").empty()) << reopened;
        return;
    }
    // Link 77 is in all four sets: after the empty first commit, after adding, after removing and
    // after the run without --apply.
    EXPECT_EQ(afterOpen, (std::set<int>{77}));
    EXPECT_EQ(afterAdd, (std::set<int>{10, 20, 77}));
    EXPECT_EQ(afterRemove, (std::set<int>{20, 77}));
    EXPECT_EQ(withoutApply, (std::set<int>{20, 77}));
}

// A folder of another user that this one may not read gives no page, and the host says why.
TEST(NwPropHost, APageOnAnotherUsersFolderSaysWhyThereIsNone)
{
    if (geteuid() != 0 || !Shell("id nobody")) GTEST_SKIP() << "needs root and the user nobody";
    // The tool refuses to run from a folder it cannot trust, and nobody must reach it at all: a
    // build inside a private folder (a clone in a mktemp folder) leaves nobody outside it.
    if (!Shell("setpriv --reuid=nobody --regid=nogroup --clear-groups test -x '" + kHost + "'"))
        GTEST_SKIP() << "the user nobody cannot reach " << kHost;
    PlatformTest::ScratchFolder folder;
    std::string out;
    const std::string skip = InNamespace(
        [&] {
            // Run as root, this leaves a Machine.txt in the folder that belongs to root. The
            // folder is then opened to other users, so the refusal that follows concerns the file
            // and not the way to it.
            Capture(Env(folder) + kHost + " --adapter vA --bind-ap --do 'add 3' --do ok 2>&1");
            ::chmod(folder.Path().c_str(), 0755);
            out = Capture(Env(folder) + "setpriv --reuid=nobody --regid=nogroup --clear-groups " + kHost + " --adapter vA --do ok 2>&1");
        },
        "vA", "vB");
    if (!skip.empty()) GTEST_SKIP() << skip;
    // The message must name the adapter, the folder, the file and the file's owner, so that a user
    // can tell what stands in the way.
    EXPECT_NE(out.find("qv-nwprop: the library added no page for vA: the network configuration in " + folder.Path().string() +
                       " cannot be read: " + (folder.Path() / "Machine.txt").string() + " belongs to the user root"),
              std::string::npos)
        << out;
}

}  // namespace

}  // namespace NwPropHostTest
