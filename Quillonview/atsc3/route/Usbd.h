#pragma once
// The user service bundle description of a service: its names, status, languages and where its
// S-TSID and MPD are. Lists keep document order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Atsc3 {

struct UsbdName {
    std::u16string text;  // without surrounding white space
    std::u16string lang;  // empty when absent

    bool operator==(const UsbdName&) const = default;
};

struct UsbdDeliveryMethod {
    using AppService = std::vector<std::u16string>;  // its base patterns
    std::vector<AppService> broadcastAppServices;
    std::vector<AppService> unicastAppServices;

    bool operator==(const UsbdDeliveryMethod&) const = default;
};

struct Usbd {
    std::optional<std::u16string> globalServiceId;
    std::uint16_t serviceId = 0;
    std::optional<bool> serviceStatus;
    std::optional<std::u16string> fullMpdUri;
    std::optional<std::u16string> stsidUri;
    std::vector<UsbdName> names;
    std::vector<std::u16string> serviceLanguages;
    std::optional<std::u16string> capabilityCode;
    std::vector<UsbdDeliveryMethod> deliveryMethods;

    // Service id, status, names, languages and delivery methods; the global service id, the two
    // URIs and the capability code are not compared.
    bool operator==(const Usbd& other) const;
};

// Empty when the text is no well-formed document or has no top-level "bundleDescription",
// "bundleDescriptionROUTE" or "bundleDescriptionMMT" element (names matched ignoring ASCII case).
// Its "userServiceDescription" children, also written "UserServiceDescription", are read into the
// one record: later attributes replace earlier ones, lists grow.
std::optional<Usbd> ParseUsbd(std::u16string_view text);

}  // namespace Atsc3
