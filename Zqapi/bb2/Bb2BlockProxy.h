#pragma once
// Register access to one function block of a second-generation device. Blocks are never addressed
// by fixed offsets: a proxy binds one block of one function by role name, resolves once the field
// names and named values its block type uses into positions of the device's descriptor, and then
// builds read and write operations for the access layer's register batches. The owner collects
// the operations of one set-up step into one list and sends it as one batch; an operation on a
// field or value the descriptor lacks is left out without an error (a read's index is then -1).

#include "Zqapi/bb2/Bb2DeviceDescriptor.h"
#include "Zqapi/bb2/ZqBb2Dal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

// The block types the library drives, each with its fixed field and named-value lists.
enum class Bb2BlockType {
    IqBurstFifo,
    ConstRateSource,
    Coupler,
    Fx3DataBridgeIn,
    IqDownsampler,
    IqInvert,
    IqPacker,
    Switch,
    // The SDI blocks of devices without frame memory (receive block, burst FIFO, SDITXF, SDITXP,
    // SDITXPHY): the common fields, the ring word's width, a frame counter, an underflow flag and
    // the receive block's input status (lock, video standard, link standard).
    SdiBlock
};

class Bb2BlockProxy {
public:
    struct NamedValue {
        std::int32_t value = 0;
        bool valid = false;
    };

    // The field names of a type in their order, and its named values as (field, value names).
    static const std::vector<std::string>& FieldNames(Bb2BlockType type);
    static const std::vector<std::pair<std::string, std::vector<std::string>>>& ValueNames(Bb2BlockType type);

    // Binds the block `role` of the port of function `function` (a position in the descriptor's
    // function table): ZQAPI_E_NOT_FOUND when there is no such block, or a field the type names
    // values of has no value set; ZQAPI_E_CONFIG when the block is no member of the function.
    ZQAPI_RESULT Bind(Bb2BlockType type, const Bb2DeviceDescriptor& descriptor, ZqBb2Dal& dal, const std::string& role,
                      std::int32_t function);

    // Append an operation and return its index in the list, or -1 with nothing appended.
    std::int32_t QueueRead(std::vector<Bb2BrpOp>& ops, std::int32_t field) const;
    std::int32_t QueueWrite(std::vector<Bb2BrpOp>& ops, std::int32_t field, std::int32_t value) const;
    std::int32_t QueueWriteNamed(std::vector<Bb2BrpOp>& ops, std::int32_t field, std::int32_t valueIndex) const;
    // One operation sent at once; ZQAPI_E_NOT_FOUND for an unusable field.
    ZQAPI_RESULT ReadField(std::int32_t field, std::int32_t& out) const;
    ZQAPI_RESULT WriteField(std::int32_t field, std::int32_t value) const;

    bool bound = false;
    ZqBb2Dal_Brp* brp = nullptr;
    std::int32_t blockPos = -1;
    std::vector<std::int32_t> fieldPos;
    std::vector<NamedValue> values;

private:
    bool Usable(std::int32_t field) const;
};

}  // namespace Zqapi
