// What the connect dialogs of the search and backup programs list: the client's 20 own site rows
// followed by the 100 rows of its site table, and the rule that refuses a dial-up site while another
// program of the suite may hold the modem.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/core/ClientRegistryBlocks.h"

class CRegSettings;

namespace oku {

class ConnectSiteTable {
public:
    static constexpr int kRows = 120;

    // One line of the list: a used row.
    struct Line {
        int row;
        std::string name;     // code page 949 bytes
        std::string address;  // address or telephone number, code page 949 bytes
        uint8_t type;
    };

    // Rows 0-19 from the client's system block, then 20 rows from each of "NetworkList" to
    // "NetworkList4" until the first list that is missing (the rows after it stay empty). Returns the
    // number of site lists read.
    int Load(CRegSettings& settings);

    // The used rows (type not 0), in row order.
    std::vector<Line> Lines() const;
    // The row, or null outside 0-119.
    const SiteRecord* Row(int row) const;

    SiteRecord m_Sites[kRows]{};
};

// The type column: "Lan", "Dial", "ADSL" for types 1-3, empty for any other value.
const char* SiteTypeText(uint8_t type);

// Widths of the three columns (server, address, type) in a list `clientWidth` wide: two, four and two
// eighths, the server column taking what the division leaves.
std::array<int, 3> ConnectColumnWidths(int clientWidth);

// Window titles of the programs that may hold the modem while another one asks.
inline constexpr const char* kSearchDialBlockers[] = {"OkuClient", "OkuBackup", "JournalView"};
inline constexpr const char* kBackupDialBlockers[] = {"OkuClient", "OkuSearch", "JournalView"};

// True when a window with one of the titles exists now.
bool AnyProgramRuns(std::span<const char* const> titles);

// A Dial row is refused while DialUpInUse is set and a program that may hold the modem runs.
bool DialUpRefused(const SiteRecord& site, uint8_t dialUpInUse, bool blockerRuns);

}  // namespace oku
