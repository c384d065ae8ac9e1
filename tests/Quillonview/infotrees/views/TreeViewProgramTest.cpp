// The developer window of the information trees started under a real X server: it opens, shows
// the trees of a capture and saves its picture.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/gui/GuiTestApp.h"

namespace TreeViewProgramTestLocal {

TEST(TreeViewProgram, ShowsTheTreesOfACaptureUnderXvfb)
{
    const std::string program = std::string(QV_BINARY_DIR) + "/tools/treeview/qv-treeview";
    const std::string input = std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/pat10hz_sdt2hz.ts";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "qv-treeview is not built";
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // One picture a process: a sanitized and an optimised build may run this case at once.
    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / ("qv-treeview-test-" + std::to_string(::getpid()) + ".png");
    std::filesystem::remove(shot);
    // The X libraries keep a little memory to the end of the process: leaks are not checked here.
    // The free display is searched from 1000 up (the number goes before the search), and the
    // server runs as the window tests' runner starts it.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb xvfb-run -n 1000 -a -s '-screen 0 1280x800x24 -noreset' '" +
                                program + "' '" + input + "' --screenshot '" + shot.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 800);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10u) << "a drawn window, not a blank one";
    // The transport-stream view's background.
    EXPECT_NE(colours.count(qRgb(0xFB, 0xFF, 0xEB)), 0u);
    std::filesystem::remove(shot);
}

}  // namespace TreeViewProgramTestLocal
