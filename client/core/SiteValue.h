// One column of one site-table row as text, the way the connect code and the client page read and
// write the site table. Texts are code page 949 bytes, as the rows hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/SiteTable.h"

namespace oku {

enum SiteColumn : int {
    kSiteColumnType = 0,
    kSiteColumnName = 1,
    kSiteColumnAddress = 2,
    kSiteColumnPort = 3,
    kSiteColumnSpeed = 4,
};

// A get gives the column's number (type, port, speed) or its text (name, address); a set gives number 0
// when stored and -1 when refused (a row outside 0-99, a number too large for its field), leaving the
// row unchanged.
struct SiteValueResult {
    int32_t number = 0;
    std::string text;
};

// `set` 0 reads the column, 1 writes `value` into it. A number is the text's leading decimal digits (0
// when there are none); a name or address is cut on a character boundary to fit its field.
SiteValueResult SiteValue(SiteTable& table, int row, int set, int column, std::string_view value = {});

}  // namespace oku
