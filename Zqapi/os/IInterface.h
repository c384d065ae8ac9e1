#pragma once
// The root of every internal ZQAPI object: whatever a create operation hands out is destroyed by
// deleting it through this interface.

namespace Zqapi {

class IInterface {
public:
    virtual ~IInterface() = default;
};

}  // namespace Zqapi
