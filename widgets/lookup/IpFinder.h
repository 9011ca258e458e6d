// IpFinder: other programs learn a recorder's current address by its ID from the lookup server named
// by the machine's lookup setting (libs/lookup/LookupSettings.h). Both functions need the calling
// program's widget application and run on its GUI thread; they return when their dialog has ended.
#pragma once

#include <cstddef>

// The smallest address buffer the functions take: "255.255.255.255" and its NUL.
inline constexpr size_t kIpFinderAddressSize = 16;

extern "C" {

// Opens the lookup dialog, in which the operator searches by ID, browses the server's lists and picks
// an address. On OK the address ("%d.%d.%d.%d") goes into `address` with a NUL and the result is 1;
// otherwise 0 and `address` is left as it was (also without an application or with a buffer smaller
// than kIpFinderAddressSize).
int GetIP(char* address, size_t addressSize);

// Asks for one ID (`id`, NUL-terminated, code page 949) without the dialog, showing only a small wait
// dialog for at most 4 seconds; `kind` 0 asks question 1, any other value question 10. Results:
// 10 the address is in `address` (with a NUL; "0.0.0.0" when the recorder has none); 1 the ID is not
// 4 to 12 bytes (nothing asked); 2 no answer in time, a refusal, a connection error or Cancel; 0 when
// nothing could be started (no application, no ID, or a buffer smaller than kIpFinderAddressSize).
char QGetIP(char* address, size_t addressSize, const char* id, int kind);
}
