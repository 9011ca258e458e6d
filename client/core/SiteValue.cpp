/*
 * Reads or writes one column of a site-table row. A get answers with the field as a number or a
 * text. A set parses the leading digits, checks them against the width of the field and only then
 * stores, which is why a refused number leaves the row as it was.
 */
#include "client/core/SiteValue.h"

#include "platform/Cp949.h"

namespace oku {
namespace {

// The text's leading digits as a number, held at a value above every field's range once it grows past.
uint32_t leadingDigits(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // From 100000000 the largest next value is 1000000009, which still fits 32 bits; anything
        // above 100000000 becomes 1000000000 at the next digit, so long input cannot wrap round
        // into a valid number. "12a4" gives 12.
        v = v > 100000000u ? 1000000000u : v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

SiteValueResult refused() {
    return {-1, {}};
}

}  // namespace

SiteValueResult SiteValue(SiteTable& table, int row, int set, int column, std::string_view value) {
    SiteRecord* r = table.row(row);
    // A missing row refuses a set, but a get answers 0 and an empty text.
    if (!r) return set ? refused() : SiteValueResult{};
    if (!set) {
        switch (column) {
            case kSiteColumnType:
                return {r->type, {}};
            case kSiteColumnName:
                return {0, std::string(fieldText(r->name, sizeof r->name))};
            case kSiteColumnAddress:
                return {0, std::string(fieldText(r->address, sizeof r->address))};
            case kSiteColumnPort:
                return {r->port, {}};
            case kSiteColumnSpeed:
                return {r->speed, {}};
            default:
                return {};
        }
    }
    uint32_t n = leadingDigits(value);
    switch (column) {
        case kSiteColumnType:
            // Without this check the cast would turn 256 into 0.
            if (n > 0xFF) return refused();
            r->type = static_cast<uint8_t>(n);
            break;
        case kSiteColumnName:
            copyToField(r->name, sizeof r->name, value);
            break;
        case kSiteColumnAddress:
            copyToField(r->address, sizeof r->address, value);
            break;
        case kSiteColumnPort:
            if (n > 0xFFFF) return refused();
            r->port = static_cast<uint16_t>(n);
            break;
        case kSiteColumnSpeed:
            if (n > 0xFF) return refused();
            r->speed = static_cast<uint8_t>(n);
            break;
        default:
            break;
    }
    return {};
}

}  // namespace oku
