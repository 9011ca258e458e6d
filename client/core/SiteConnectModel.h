// The rules of the client's site connect dialog without its widgets: the lines of the site grid (the
// site table's rows in use, or the multi-connection entries in use), the chosen row and type, the
// receive image size with the state of its three radios, and the search of "Find a Place".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/core/CClientRegistry.h"

namespace oku::client {

enum ConnectType : uint8_t {
    kConnectNormal = 1,  // a row of the site table
    kConnectMulti = 2,   // the multi-connection entries
};

// The chosen type after OK: the site type (1 Lan, 2 Dial, 3 Dynamic) or this for a multi-connection.
inline constexpr int kChosenMulti = 4;

// Receive image sizes, the values of the site table's speed column.
enum ReceiveSize : uint8_t { kSizeNormal = 1, kSizeMidium = 2, kSizeFast = 3 };

// What "Find a Place" compares the typed text with.
enum FindKind : uint8_t { kFindServer = 0, kFindAddress = 1 };

class SiteConnectModel {
public:
    static constexpr int kLines = 100;  // data lines of the grid

    // One data line; texts are code page 949 bytes. `index` is the site-table row or the entry index,
    // -1 on an empty line.
    struct Line {
        std::string server;
        std::string address;
        uint8_t type = 0;
        int index = -1;
    };

    // The three size radios (Normal, Midium, Fast).
    struct SizeRadios {
        std::array<bool, 3> enabled{};
        bool midiumHidden = false;
    };

    explicit SiteConnectModel(ClientRegistryBlocks& blocks);

    // The dialog's start: Normal connection, the site table's lines, size Normal with its radios
    // disabled, "Find a Place" offered.
    void Init();
    // The lines of the current connect type, from the first data line on; the rest empty.
    void Fill();
    // The connect type radios: the lines are filled anew.
    void SetConnectType(uint8_t type);
    // A grid line was selected (0-99; anything else selects nothing): the chosen row, and in Normal
    // connection the size radios and the size by the row's type and stored size.
    void SelectLine(int line);
    // A size radio (1-3): the receive image size, stored at once as the chosen row's speed.
    void SetReceiveSize(uint8_t size);

    enum class Ending { Stay, NotSelected, Ok };
    // OK with `focusedLine` the grid's current line (-1 none). Normal: NotSelected while no row was
    // chosen or the line shows none; otherwise the line's row and type are chosen and the size stored.
    // Multi: the line's entry (maybe -1) with type 4.
    Ending OnOK(int focusedLine);
    // A double click ends the dialog as OK when the line shows a row or an entry.
    Ending OnDoubleClick(int line);

    // "Find a Place": the first row in use whose name (kFindServer) or address (kFindAddress) equals
    // `text` exactly, -1 when none does.
    int FindRow(uint8_t kind, std::string_view text) const;
    // The data line showing `index`, -1 when none does.
    int LineOf(int index) const;

    const std::array<Line, kLines>& Lines() const { return m_Lines; }
    const SizeRadios& Radios() const { return m_Radios; }
    bool FindOffered() const { return m_ConnectType == kConnectNormal; }

    uint8_t m_LastGroup = 0;
    int m_ChosenRow = -1;
    int m_ChosenType = -1;
    uint8_t m_ConnectType = kConnectNormal;
    uint8_t m_ReceiveSize = kSizeNormal;

private:
    void ApplyRowRadios(int row);

    ClientRegistryBlocks& m_Blocks;
    std::array<Line, kLines> m_Lines;
    SizeRadios m_Radios;
};

}  // namespace oku::client
