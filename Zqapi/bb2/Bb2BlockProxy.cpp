#include "Zqapi/bb2/Bb2BlockProxy.h"

#include <map>

namespace Zqapi {

namespace {

using Bb2ValueGroups = std::vector<std::pair<std::string, std::vector<std::string>>>;

const std::vector<std::string> kBb2IdFields = {"BlockId.IdChar", "BlockId.IdIndex", "BlockId.NumInterrupts",
                                                "BlockId.Version"};

std::vector<std::string> Bb2Fields(std::initializer_list<const char*> own)
{
    std::vector<std::string> out = kBb2IdFields;
    for (const char* f : own) out.emplace_back(f);
    return out;
}

const Bb2ValueGroups kBb2CommonValues = {{"Control.BlockEnable", {"DISABLED", "ENABLED"}},
                                         {"Control.OperationalMode", {"IDLE", "STANDBY", "RUN"}}};

struct Bb2TypeTables {
    std::vector<std::string> fields;
    Bb2ValueGroups values;
};

const std::map<Bb2BlockType, Bb2TypeTables>& Bb2Tables()
{
    static const std::map<Bb2BlockType, Bb2TypeTables> tables = [] {
        std::map<Bb2BlockType, Bb2TypeTables> t;
        Bb2ValueGroups fifo = kBb2CommonValues;
        fifo.push_back({"Config.RxTxCapability", {"RX_ONLY", "TX_ONLY", "RX_OR_TX", "RX_AND_TX"}});
        fifo.push_back({"Control.RxOrTx", {"RX", "TX"}});
        fifo.push_back({"Control.RxInputFlowControl", {"PUSHPULL", "VIRTUAL_PUSH"}});
        t[Bb2BlockType::IqBurstFifo] = {
            Bb2Fields({"Config.DataWidth", "Config.FifoSize", "Config.RxTxCapability", "Control.BlockEnable",
                       "Control.OperationalMode", "Control.RxInputFlowControl", "Control.RxOrTx", "FreeSpace",
                       "FreeSpaceMax.Clear", "FreeSpaceMax.Maximum", "Load", "LoadMax.Clear", "LoadMax.Maximum",
                       "OverUnderflowCnt"}),
            fifo};
        Bb2ValueGroups source = kBb2CommonValues;
        source.push_back({"Control.DataPattern", {"INCREMENTING", "PRBS31"}});
        t[Bb2BlockType::ConstRateSource] = {
            Bb2Fields({"DONE_Status.Status", "DONE_Status.Enable", "DONE_Status.InterruptIndex",
                       "DONE_Status.InterruptId", "Config1.SysClockFreq", "Config2.DataWidth", "Control.BlockEnable",
                       "Control.OperationalMode", "Control.DataPattern", "Control.TestInterval",
                       "Control.StartTestInterval", "DataRatePhaseIncr", "OverflowCnt"}),
            source};
        t[Bb2BlockType::Coupler] = {Bb2Fields({"Control.BlockEnable", "Control.OperationalMode"}), kBb2CommonValues};
        t[Bb2BlockType::Fx3DataBridgeIn] = t[Bb2BlockType::Coupler];
        t[Bb2BlockType::IqDownsampler] = {
            Bb2Fields({"Control.BlockEnable", "Control.Bypass", "Control.OperationalMode", "Ratio"}), kBb2CommonValues};
        t[Bb2BlockType::IqInvert] = {Bb2Fields({"Control.BlockEnable", "Control.Invert", "Control.OperationalMode"}),
                                     kBb2CommonValues};
        t[Bb2BlockType::IqPacker] = {Bb2Fields({"Control.BlockEnable", "Control.Bypass", "Control.NumIqSamples",
                                                "Control.OperationalMode", "Control.SampleSize", "WordCnt"}),
                                     kBb2CommonValues};
        t[Bb2BlockType::Switch] = {Bb2Fields({"Config.M", "Config.N", "Control.BlockEnable", "Control.OperationalMode",
                                              "Control.SwitchPos"}),
                                   kBb2CommonValues};
        t[Bb2BlockType::SdiBlock] = {Bb2Fields({"Control.BlockEnable", "Control.OperationalMode", "Config.WordWidth",
                                                "Status.FrameCount", "Status.Underflow", "Status.Locked",
                                                "Status.VideoStandard", "Status.LinkStandard",
                                                "Control.OutputDelay"}),
                                     kBb2CommonValues};
        return t;
    }();
    return tables;
}

}  // namespace

const std::vector<std::string>& Bb2BlockProxy::FieldNames(Bb2BlockType type) { return Bb2Tables().at(type).fields; }

const Bb2ValueGroups& Bb2BlockProxy::ValueNames(Bb2BlockType type) { return Bb2Tables().at(type).values; }

ZQAPI_RESULT Bb2BlockProxy::Bind(Bb2BlockType type, const Bb2DeviceDescriptor& d, ZqBb2Dal& dal, const std::string& role,
                                 std::int32_t function)
{
    bound = false;
    blockPos = -1;
    if (function < 0 || static_cast<std::size_t>(function) >= d.functions.size()) return ZQAPI_E_NOT_FOUND;
    const std::int32_t port = d.functions[static_cast<std::size_t>(function)].port;
    std::int32_t pos = -1;
    if (!d.FindBlock({port, role}, pos)) return ZQAPI_E_NOT_FOUND;
    blockPos = pos;
    if (!d.HasMember(function, 0, blockPos)) return ZQAPI_E_CONFIG;
    const std::int32_t registerSet = d.blocks[static_cast<std::size_t>(blockPos)].registerSetId;
    const auto& names = FieldNames(type);
    fieldPos.assign(names.size(), -1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::int32_t f = -1;
        if (d.FindRegField({registerSet, names[i]}, f)) fieldPos[i] = f;
    }
    values.clear();
    for (const auto& [field, valueNames] : ValueNames(type)) {
        std::int32_t f = -1;
        const bool found = d.FindRegField({registerSet, field}, f);
        const std::int32_t valueSet = found ? d.regFields[static_cast<std::size_t>(f)].valueSetId : -1;
        if (found && valueSet == -1) return ZQAPI_E_NOT_FOUND;
        for (const auto& name : valueNames) {
            Bb2FieldValueEntry entry;
            if (found && d.FindFieldValue(valueSet, name, entry))
                values.push_back({static_cast<std::int32_t>(entry.value), true});
            else
                values.push_back({0, false});
        }
    }
    brp = dal.GetBrpPart();
    bound = true;
    return ZQAPI_OK;
}

bool Bb2BlockProxy::Usable(std::int32_t field) const
{
    return bound && blockPos != -1 && field >= 0 && static_cast<std::size_t>(field) < fieldPos.size() &&
           fieldPos[static_cast<std::size_t>(field)] != -1;
}

std::int32_t Bb2BlockProxy::QueueRead(std::vector<Bb2BrpOp>& ops, std::int32_t field) const
{
    if (!Usable(field)) return -1;
    Bb2BrpOp op;
    op.kind = 2;
    op.address64 = (static_cast<std::int64_t>(fieldPos[static_cast<std::size_t>(field)]) << 32) |
                   static_cast<std::uint32_t>(blockPos);
    op.readFlag = false;
    ops.push_back(std::move(op));
    return static_cast<std::int32_t>(ops.size()) - 1;
}

std::int32_t Bb2BlockProxy::QueueWrite(std::vector<Bb2BrpOp>& ops, std::int32_t field, std::int32_t value) const
{
    if (!Usable(field)) return -1;
    Bb2BrpOp op;
    op.kind = 4;
    op.write64 = {blockPos, fieldPos[static_cast<std::size_t>(field)], value, false};
    ops.push_back(std::move(op));
    return static_cast<std::int32_t>(ops.size()) - 1;
}

std::int32_t Bb2BlockProxy::QueueWriteNamed(std::vector<Bb2BrpOp>& ops, std::int32_t field,
                                            std::int32_t valueIndex) const
{
    if (valueIndex < 0 || static_cast<std::size_t>(valueIndex) >= values.size() ||
        !values[static_cast<std::size_t>(valueIndex)].valid)
        return -1;
    return QueueWrite(ops, field, values[static_cast<std::size_t>(valueIndex)].value);
}

ZQAPI_RESULT Bb2BlockProxy::ReadField(std::int32_t field, std::int32_t& out) const
{
    std::vector<Bb2BrpOp> ops;
    if (QueueRead(ops, field) < 0 || brp == nullptr) return ZQAPI_E_NOT_FOUND;
    std::vector<Bb2BrpResult> results;
    const ZQAPI_RESULT r = brp->Execute(ops, results);
    if (ZqFailed(r)) return r;
    if (results.size() != 1) return ZQAPI_E_DEV_DRIVER;
    out = results[0].wideReadValue;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2BlockProxy::WriteField(std::int32_t field, std::int32_t value) const
{
    std::vector<Bb2BrpOp> ops;
    if (QueueWrite(ops, field, value) < 0 || brp == nullptr) return ZQAPI_E_NOT_FOUND;
    return brp->Execute(ops);
}

}  // namespace Zqapi
