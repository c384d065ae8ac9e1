/*
 * Drives the VLAN dialog through its field accessors and direct calls of OnOk and OnCancel, then
 * checks what reached the caller's VlanDialogData. The record is passed by pointer at
 * construction, so each test declares it before the dialog and it outlives the dialog. A result of
 * 1 means accepted; 0 goes with a refused or cancelled dialog. Where message boxes matter, a
 * Watcher created first collects them as title and text.
 */
#include "NwPropTestSupport.h"

#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropVlanDlg.h"

#include <QCheckBox>
#include <QLineEdit>

namespace ZqPcieNwPropVlanDlgTest {

namespace {

using NwPropTest::Box;
using NwPropTest::Watcher;

std::u16string Name(const VlanDialogData& d) { return d.vlanName; }

struct Refused {
    const char* id;
};

class VlanDialog : public ::testing::TestWithParam<Refused> {};

TEST_P(VlanDialog, AnIdOutsideOneTo4095IsRefusedAndTheDialogStays)
{
    Watcher watcher;
    VlanDialogData data;
    CZqPcieNwPropVlanDlg dialog(nullptr, &data);
    dialog.show();
    dialog.IdField()->setText(QString::fromLatin1(GetParam().id));
    dialog.OnOk();
    // ASSERT rather than EXPECT: the next line indexes boxes[0], which must exist.
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0], (Box{"Invalid VLAN ID", "VLAN ID must be between 1 and 4095"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    // An ID stored before the range check would show up here, for example as 4096.
    EXPECT_EQ(data.vlanId, 0);
}

// Both neighbours of the range, then text that is empty, not a number or only starts with one, a
// negative number, and two values too large for a signed 32-bit integer: 4294967295 is 2^32 - 1,
// and 99999999999 exceeds 32 bits altogether.
INSTANTIATE_TEST_SUITE_P(Ids, VlanDialog,
                         ::testing::Values(Refused{"0"}, Refused{"4096"}, Refused{""}, Refused{"abc"}, Refused{"12a"},
                                           Refused{"-1"}, Refused{"4294967295"}, Refused{"99999999999"}));

TEST(VlanDialogAccepts, TheLimitsOfTheRangeAndTheTypedName)
{
    // The leading space in " 42" must be tolerated: the record gets 42.
    for (const char* id : {"1", "4095", " 42"}) {
        Watcher watcher;
        VlanDialogData data;
        CZqPcieNwPropVlanDlg dialog(nullptr, &data);
        dialog.show();
        dialog.IdField()->setText(QString::fromLatin1(id));
        // Set after the ID, because a change of the ID replaces the name with a proposed one.
        dialog.NameField()->setText(QStringLiteral("Office"));
        dialog.OnOk();
        EXPECT_TRUE(watcher.boxes.empty()) << id;
        EXPECT_EQ(dialog.result(), 1) << id;
        EXPECT_EQ(data.vlanId, QString::fromLatin1(id).trimmed().toInt()) << id;
        EXPECT_EQ(Name(data), u"Office");
        EXPECT_FALSE(data.untagged);
    }
}

TEST(VlanDialogAccepts, ANewIdProposesItsNameAndANameIsCutTo49Characters)
{
    VlanDialogData data;
    CZqPcieNwPropVlanDlg dialog(nullptr, &data);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add new VLAN"));
    dialog.NameField()->setText(QStringLiteral("typed by hand"));
    dialog.IdField()->setText(QStringLiteral("100"));
    EXPECT_EQ(dialog.NameField()->text(), QStringLiteral("VLAN100"));
    // Text that is not a number counts as 0 in the proposal, hence VLAN0.
    dialog.IdField()->setText(QStringLiteral("x"));
    EXPECT_EQ(dialog.NameField()->text(), QStringLiteral("VLAN0"));
    dialog.IdField()->setText(QStringLiteral("7"));
    dialog.NameField()->setText(QString(60, QLatin1Char('n')));
    dialog.OnOk();
    EXPECT_EQ(Name(data), std::u16string(49, u'n'));
}

TEST(VlanDialogUntagged, TickingShowsZeroAndUntaggedDisabledAndReturnsIdZero)
{
    VlanDialogData data;
    CZqPcieNwPropVlanDlg dialog(nullptr, &data);
    dialog.IdField()->setText(QStringLiteral("300"));
    dialog.NameField()->setText(QStringLiteral("Guests"));
    dialog.UntaggedBox()->click();
    EXPECT_EQ(dialog.IdField()->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.NameField()->text(), QStringLiteral("Untagged"));
    EXPECT_FALSE(dialog.IdField()->isEnabled());
    EXPECT_FALSE(dialog.NameField()->isEnabled());
    dialog.OnOk();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(data.vlanId, 0);
    EXPECT_EQ(Name(data), u"Untagged");
    EXPECT_TRUE(data.untagged);
}

TEST(VlanDialogUntagged, UntickingRestoresWhatWasTyped)
{
    VlanDialogData data;
    CZqPcieNwPropVlanDlg dialog(nullptr, &data);
    dialog.IdField()->setText(QStringLiteral("300"));
    dialog.NameField()->setText(QStringLiteral("Guests"));
    dialog.UntaggedBox()->click();
    // The second click must bring back 300 and Guests, not the 0 and Untagged shown in between,
    // nor a proposed VLAN300.
    dialog.UntaggedBox()->click();
    EXPECT_TRUE(dialog.IdField()->isEnabled());
    EXPECT_TRUE(dialog.NameField()->isEnabled());
    EXPECT_EQ(dialog.IdField()->text(), QStringLiteral("300"));
    EXPECT_EQ(dialog.NameField()->text(), QStringLiteral("Guests"));
}

TEST(VlanDialogCancel, LeavesTheRecordAsItWas)
{
    VlanDialogData data;
    // A non-zero start value tells an untouched record from one reset to 0 or overwritten with the
    // typed 12.
    data.vlanId = 77;
    CZqPcieNwPropVlanDlg dialog(nullptr, &data);
    dialog.show();
    dialog.IdField()->setText(QStringLiteral("12"));
    dialog.OnCancel();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(data.vlanId, 77);
}

}  // namespace

}  // namespace ZqPcieNwPropVlanDlgTest
