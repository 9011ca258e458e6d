// Window messages with which the client and the search program hand the live display to each other,
// and the search program's quit. Each carries wParam 0 and lParam 0; the programs find each other's
// window by title.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

inline constexpr char kClientWindowTitle[] = "OkuClient";
inline constexpr char kSearchWindowTitle[] = "OkuSearch";

inline constexpr uint32_t WM_DISPLAY_RELEASED =
    WM_USER + 1110;  // client -> search: the client closed its display
inline constexpr uint32_t WM_DISPLAY_RECLAIM = WM_USER + 1111;  // client -> search: the client wants it back
inline constexpr uint32_t WM_DISPLAY_RETURNED =
    WM_USER + 1112;                                            // search -> client: search closed its display
inline constexpr uint32_t WM_DISPLAY_WANTED = WM_USER + 1113;  // search -> client (posted): search wants it
// search -> client: the search program quits (the client resumes its live sound)
inline constexpr uint32_t WM_SEARCH_CLOSED = WM_USER + 310;
