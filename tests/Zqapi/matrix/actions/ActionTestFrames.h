#pragma once
// The names under which the action, transfer and stage-thread tests take the actions' test frame
// (tests/Zqapi/matrix/actions/MxActionTestFrame.h).

#include "tests/Zqapi/matrix/actions/MxActionTestFrame.h"

namespace ActionTestFrames {

using TestCollection = Zqapi::MxActionTest::Collection;
using TestFrame = Zqapi::MxActionTest::Frame;

}  // namespace ActionTestFrames
