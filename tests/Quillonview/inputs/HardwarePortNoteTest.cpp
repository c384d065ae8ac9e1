// A port that a simulated device's catalogue leaves without what its attach needs: the input's
// failure names the step, the device library's answer and the element the catalogue should add,
// which the program's message bar and the device dumps show.

#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace HardwarePortNoteTestLocal {
namespace {

using Platform::Devices::ParseSimCatalogue;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

TEST(HardwarePortNote, AnAttachThatTheCatalogueCannotServeNamesTheElementToAdd)
{
    PlatformTest::ScratchFolder scratch;
    PlatformTest::EnvGuard pipes("ZQAPI_PIPE_DIR");
    pipes.Set(scratch.Path().string());
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(R"(<catalogue><device family="pcie" type="2180" serial="2180000551">
        <port caps="52 80 86"><io group="0" value="21"/><io group="1" value="34"/></port>
        <port caps="52 80 86"><io group="0" value="21"/><io group="1" value="34"/><io group="16" value="19"/></port>
      </device></catalogue>)",
                                  catalogue, error))
        << error;
    SimDevices::Instance().Install(catalogue);
    {
        ZqTsInputChannel channel;
        EXPECT_NE(channel.SetSourceUrl(SourceUrl::MakeHardware(2180000551, 1)), 0);
        EXPECT_EQ(channel.LastFailure(),
                  u"attaching the port: ZQAPI_E_NOT_SUPPORTED; port 1 of 2180000551: an ASI port needs the genlock "
                  u"item <io group=\"16\" value=\"19\" sub=\"-1\"/>");
        // A port the catalogue gives all it needs opens, and says nothing more.
        EXPECT_EQ(channel.SetSourceUrl(SourceUrl::MakeHardware(2180000551, 2)), 0);
        EXPECT_EQ(channel.LastFailure(), u"");
    }
    SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace HardwarePortNoteTestLocal
