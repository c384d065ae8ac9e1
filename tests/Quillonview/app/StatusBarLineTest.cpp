// The status bar as one line of the -debug output.
#include "Quillonview/app/StatusBarLine.h"

#include <gtest/gtest.h>

namespace StatusBarLineTestLocal {

TEST(StatusBarLine, StateThenEachVisiblePaneByName)
{
    StatusBarFields f;
    f.icon = StatusIcon::Good;
    f.state = u"188 Byte";
    f.rate = u"1.213.134bps / 100.0%";
    f.standard = u"MPEG-TS";
    f.detail = u"/data/a.ts";
    f.device = u"a.ts";
    EXPECT_EQ(StatusBarLine(f), u"good 188 Byte | rate 1.213.134bps / 100.0% | standard MPEG-TS | detail /data/a.ts | device a.ts");

    // Hidden panes are left out; the standard pane always shows, empty or not.
    f.icon = StatusIcon::Bad;
    f.state = u"No signal";
    f.standard.clear();
    f.visible.rate = false;
    f.visible.detail = false;
    EXPECT_EQ(StatusBarLine(f), u"bad No signal | standard | device a.ts");
    f.visible.state = false;
    f.visible.device = false;
    EXPECT_EQ(StatusBarLine(f), u"standard");

    f = StatusBarFields{};
    f.visible.detail = f.visible.device = f.visible.rate = false;
    f.icon = StatusIcon::Disconnected;
    f.state = u"Lost input signal";
    EXPECT_EQ(StatusBarLine(f), u"disconnected Lost input signal | standard");
    f.icon = StatusIcon::Idle;
    EXPECT_EQ(StatusBarLine(f), u"idle Lost input signal | standard");
}

}  // namespace StatusBarLineTestLocal
