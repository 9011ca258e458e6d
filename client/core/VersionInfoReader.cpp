/*
 * Chooses one translation from a module's version resource and copies its texts, and separately
 * describes the running system. Read clears earlier results, takes the fixed information, lets
 * FindTranslation pick an entry and queries one path per field. The free functions keep no state
 * and fall back to a fixed value when the system gives no answer.
 */
#include "client/core/VersionInfoReader.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oku::client {

VersionResource::~VersionResource() = default;

CVersionInfoReader::CVersionInfoReader() {
    Reset();
}

CVersionInfoReader::~CVersionInfoReader() = default;

void CVersionInfoReader::Reset() {
    m_FixedInfo.fill(0);
    for (auto& t : m_Text) t.clear();
}

bool CVersionInfoReader::FindTranslation(std::span<const uint32_t> entries, uint16_t language, uint32_t* out,
                                         bool samePrimary) {
    // The whole table is searched for an exact match first, so a later exact entry beats an
    // earlier one that shares only the primary language. When nothing matches, *out is left
    // untouched.
    for (uint32_t e : entries)
        if ((e & 0xFFFF) == language) {
            *out = e;
            return true;
        }
    if (!samePrimary) return false;
    for (uint32_t e : entries)
        if ((e & 0xFF) == (language & 0xFF)) {
            *out = e;
            return true;
        }
    return false;
}

bool CVersionInfoReader::Read(const VersionResource& module, uint16_t userLanguage) {
    Reset();
    if (auto fixed = module.FixedInfo()) m_FixedInfo = *fixed;
    const std::vector<uint32_t> table = module.Translations();
    if (table.empty()) return false;
    uint32_t chosen = 0;
    // The first successful search ends the chain. For user language 0x0412 and a table holding
    // only 0x04B00409, the first three searches fail and 9 matches the low byte, giving the prefix
    // \StringFileInfo\040904B0\.
    if (!FindTranslation(table, userLanguage, &chosen, false) &&
        !FindTranslation(table, userLanguage, &chosen, true) && !FindTranslation(table, 0, &chosen, true) &&
        !FindTranslation(table, 9, &chosen, true))
        chosen = table.front();
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", unsigned(chosen & 0xFFFF),
                  unsigned(chosen >> 16));
    // A text the module lacks stays empty from Reset and does not make Read fail.
    for (int f = 0; f < kFieldCount; ++f)
        if (auto text = module.Query(std::string(prefix) + kFieldNames[f])) m_Text[size_t(f)] = *text;
    return true;
}

uint16_t UserLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset. The first non-empty one decides alone: LC_ALL=C gives
        // 0x0409 even when LANG is ko_KR.
        if (!v || !*v) continue;
        return std::strncmp(v, "ko", 2) == 0 ? 0x0412 : 0x0409;
    }
    return 0x0409;
}

std::string SystemVersionText() {
    utsname u{};
    if (::uname(&u) != 0 || !u.sysname[0]) return "Unknow";
    return std::string(u.sysname) + " " + u.release;
}

std::string MachineAddressText() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "0.0.0.0";
    std::string text = "0.0.0.0";
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        // s_addr is in network byte order, so its bytes in memory are already in dotted order on
        // any host.
        const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        text = buf;
        break;
    }
    ::freeifaddrs(list);
    return text;
}

}  // namespace oku::client
