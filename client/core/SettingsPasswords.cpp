#include "client/core/SettingsPasswords.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/core/FieldCipher.h"
#include "platform/Cp949.h"

namespace oku {
namespace {

struct PasswordField {
    char* bytes;
    std::string where;
};

std::vector<PasswordField> fieldsOf(MultiConnectBlock& b) {
    std::vector<PasswordField> out;
    for (int e = 0; e < kMultiConnectEntries; ++e)
        out.push_back({b.entries[e].password, "MultiConnect/" + std::to_string(e) + "/password"});
    return out;
}

std::vector<PasswordField> fieldsOf(ScheduleSettings& b) {
    std::vector<PasswordField> out;
    for (int e = 0; e < kScheduleEntries; ++e) {
        out.push_back({b.entries[e].dialPassword, "Schedule/" + std::to_string(e) + "/dialPassword"});
        out.push_back({b.entries[e].lanPassword, "Schedule/" + std::to_string(e) + "/lanPassword"});
    }
    return out;
}

int reveal(const std::vector<PasswordField>& fields, const FieldCipher* cipher) {
    int cleared = 0;
    for (auto& f : fields) {
        std::optional<std::string> text;
        if (!FieldCipher::isProtected(f.bytes, kPasswordFieldSize))
            text = std::string(fieldText(f.bytes, kPasswordFieldSize));
        else if (cipher)
            text = cipher->reveal(f.bytes, kPasswordFieldSize, f.where);
        if (!text) ++cleared;
        copyToField(f.bytes, kPasswordFieldSize, text ? *text : std::string());
    }
    return cleared;
}

bool protect(const std::vector<PasswordField>& fields, const FieldCipher* cipher) {
    if (!cipher)
        for (auto& f : fields)
            if (f.bytes[0] != '\0') return false;
    for (auto& f : fields) {
        std::string text(fieldText(f.bytes, kPasswordFieldSize));
        if (text.empty()) {
            std::memset(f.bytes, 0, kPasswordFieldSize);
            continue;
        }
        cipher->protect(text, f.where, f.bytes, kPasswordFieldSize);
    }
    return true;
}

}  // namespace

int RevealPasswords(MultiConnectBlock& block, const FieldCipher* cipher) {
    return reveal(fieldsOf(block), cipher);
}
int RevealPasswords(ScheduleSettings& block, const FieldCipher* cipher) {
    return reveal(fieldsOf(block), cipher);
}
bool ProtectPasswords(MultiConnectBlock& block, const FieldCipher* cipher) {
    return protect(fieldsOf(block), cipher);
}
bool ProtectPasswords(ScheduleSettings& block, const FieldCipher* cipher) {
    return protect(fieldsOf(block), cipher);
}

}  // namespace oku
