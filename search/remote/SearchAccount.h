// The user ID and password a search link logs in with: zero-filled fixed fields, wiped when the
// object goes. Never logged.
#pragma once

#include <string.h>

#include <string_view>

#include "platform/Cp949.h"

namespace oku::search {

struct SearchAccount {
    SearchAccount() = default;
    SearchAccount(std::string_view id, std::string_view password) { Set(id, password); }
    ~SearchAccount() {
        ::explicit_bzero(m_Id, sizeof m_Id);
        ::explicit_bzero(m_Password, sizeof m_Password);
    }
    SearchAccount(const SearchAccount&) = delete;
    SearchAccount& operator=(const SearchAccount&) = delete;

    // Code page 949 texts cut to 15 bytes on a character boundary.
    void Set(std::string_view id, std::string_view password) {
        oku::copyToField(m_Id, sizeof m_Id, id);
        oku::copyToField(m_Password, sizeof m_Password, password);
    }
    std::string_view Id() const { return oku::fieldText(m_Id, sizeof m_Id); }
    std::string_view Password() const { return oku::fieldText(m_Password, sizeof m_Password); }

private:
    char m_Id[16] = {};
    char m_Password[16] = {};
};

}  // namespace oku::search
