/*
 * Converts the password fields of the multi-connection and schedule blocks between protected forms
 * and text, in place. Each block type is first turned into a list of fields, and the shared reveal
 * and protect routines work on that list, so a field's position in it is also its position in the
 * stored form bytes. Revealing returns the forms it could not open; the caller passes these back
 * when protecting, so that an untouched entry keeps its stored form. Protecting overwrites the
 * text, so it is meant for a copy of the block.
 */
#include "client/core/SettingsPasswords.h"

#include <string.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/FieldCipher.h"
#include "platform/Cp949.h"

namespace oku {
namespace {

// The pointer leads into the caller's block: writing through it changes the block, and the list
// must not outlive it.
struct PasswordField {
    char* bytes;
    std::string name;     // the binding of forms written before the entry binding
    std::string context;  // the field's name with the entry's address, port and ID
};

std::string entryContext(const std::string& name, std::string_view address, uint16_t port,
                         std::string_view id) {
    // The zero bytes keep the parts apart; without them address "a1" with port 23 would give the
    // same context as "a" with port 123. Stored forms are bound to this exact layout, so changing
    // it makes them unreadable.
    std::string c = name;
    c.push_back('\0');
    c.append(address);
    c.push_back('\0');
    c.append(std::to_string(port));
    c.push_back('\0');
    c.append(id);
    return c;
}

// Field index and entry number are the same here. The order and the names are part of the stored
// data and must stay as they are.
std::vector<PasswordField> fieldsOf(MultiConnectBlock& b) {
    std::vector<PasswordField> out;
    for (int e = 0; e < kMultiConnectEntries; ++e) {
        auto& entry = b.entries[e];
        std::string name = "MultiConnect/" + std::to_string(e) + "/password";
        std::string context = entryContext(name, fieldText(entry.address, sizeof entry.address), entry.port,
                                           fieldText(entry.loginId, sizeof entry.loginId));
        out.push_back({entry.password, std::move(name), std::move(context)});
    }
    return out;
}

std::vector<PasswordField> fieldsOf(ScheduleSettings& b) {
    // A scheduled connection has no port of its own (Lan entries always use the recorder's default).
    std::vector<PasswordField> out;
    // Two fields per entry, dial before Lan, so entry 3 has field indexes 6 and 7.
    for (int e = 0; e < kScheduleEntries; ++e) {
        auto& entry = b.entries[e];
        std::string dial = "Schedule/" + std::to_string(e) + "/dialPassword";
        std::string dialContext = entryContext(dial, fieldText(entry.telephone, sizeof entry.telephone), 0,
                                               fieldText(entry.dialId, sizeof entry.dialId));
        out.push_back({entry.dialPassword, std::move(dial), std::move(dialContext)});
        std::string lan = "Schedule/" + std::to_string(e) + "/lanPassword";
        std::string lanContext = entryContext(lan, fieldText(entry.address, sizeof entry.address), 0,
                                              fieldText(entry.lanId, sizeof entry.lanId));
        out.push_back({entry.lanPassword, std::move(lan), std::move(lanContext)});
    }
    return out;
}

// Tries to open each field according to its recorded form and leaves either text or an empty field
// behind.
PasswordReading reveal(const std::vector<PasswordField>& fields, std::span<const uint8_t> forms,
                       const FieldCipher* cipher) {
    PasswordReading r;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        const uint8_t form = i < forms.size() ? forms[i] : uint8_t{kFormUnknown};
        std::optional<std::string> text;
        bool byName = false;
        if (!FieldCipher::isProtected(f.bytes, kPasswordFieldSize)) {
            text = std::string(fieldText(f.bytes, kPasswordFieldSize));
        } else if (cipher) {
            // An unrecorded form is most likely one from before the entry binding.
            if (form != kFormByEntry)
                byName = (text = cipher->reveal(f.bytes, kPasswordFieldSize, f.name)).has_value();
            // Reached at once for a form recorded as bound to its entry, and for an unrecorded one
            // after the name alone has failed.
            if (!text && form != kFormByName) text = cipher->reveal(f.bytes, kPasswordFieldSize, f.context);
        }
        if (!text) {
            KeptPassword k;
            k.field = static_cast<int>(i);
            // The stored bytes must be saved before copyToField below clears the field.
            std::memcpy(k.stored.data(), f.bytes, kPasswordFieldSize);
            k.form = form;
            k.context = f.context;
            r.unreadable.push_back(std::move(k));
        } else if (byName) {
            // Counts only forms that opened by name, so the caller can tell that the block should
            // be written again.
            ++r.openedByName;
        }
        copyToField(f.bytes, kPasswordFieldSize, text ? *text : std::string());
        // Wipes the temporary text; explicit_bzero is used because a plain memset before
        // destruction may be optimized away.
        if (text) ::explicit_bzero(text->data(), text->size());
    }
    return r;
}

// Runs in a fixed order: drop outdated kept forms, check every field, convert, then put the kept
// forms back. Only kDone means that the block is ready to store.
ProtectResult protect(const std::vector<PasswordField>& fields, const FieldCipher* cipher,
                      std::vector<KeptPassword>& kept, std::vector<uint8_t>& forms) {
    // A kept form goes back into its field while nothing was typed there and its entry is unchanged.
    std::erase_if(kept, [&](const KeptPassword& k) {
        // The index is checked first, since the later conditions use it. This must run while the
        // fields still hold text, because typed text is what replaces a kept form.
        return k.field < 0 || static_cast<size_t>(k.field) >= fields.size() ||
               fields[k.field].bytes[0] != '\0' || fields[k.field].context != k.context;
    });
    bool needsKey = false;
    for (const auto& f : fields) {
        std::string_view text = fieldText(f.bytes, kPasswordFieldSize);
        // All fields are checked before any is changed, so kNotStorable and kNeedsKey leave the
        // block and the form bytes untouched.
        if (!PasswordStorable(text)) return ProtectResult::kNotStorable;
        needsKey = needsKey || !text.empty();
    }
    // A block with only empty passwords needs no cipher; past this point the cipher is used only
    // for fields with text.
    if (needsKey && !cipher) return ProtectResult::kNeedsKey;
    forms.assign(fields.size(), kFormUnknown);
    bool ok = true;
    for (size_t i = 0; i < fields.size() && ok; ++i) {
        const auto& f = fields[i];
        char text[kPasswordFieldSize] = {};
        // The protected form is written over the same bytes the text is read from, so the text is
        // copied out first.
        std::memcpy(text, f.bytes, kPasswordFieldSize);
        std::string_view typed = fieldText(text, kPasswordFieldSize);
        if (!typed.empty()) {
            ok = cipher->protect(typed, f.context, f.bytes, kPasswordFieldSize);
            forms[i] = kFormByEntry;
        } else {
            // Also clears leftover bytes behind the leading zero, so that an empty password is
            // stored as all zeros.
            std::memset(f.bytes, 0, kPasswordFieldSize);
        }
        ::explicit_bzero(text, sizeof text);
    }
    // Has to follow the loop, which zeroes empty fields and would wipe a form put back earlier.
    // The form byte returns with it, so the next reading tries the same binding.
    for (const auto& k : kept) {
        std::memcpy(fields[k.field].bytes, k.stored.data(), kPasswordFieldSize);
        forms[k.field] = k.form;
    }
    return ok ? ProtectResult::kDone : ProtectResult::kFailed;
}

bool holdsProtected(const std::vector<PasswordField>& fields) {
    for (const auto& f : fields)
        if (FieldCipher::isProtected(f.bytes, kPasswordFieldSize)) return true;
    return false;
}

}  // namespace

PasswordReading RevealPasswords(MultiConnectBlock& block, std::span<const uint8_t> forms,
                                const FieldCipher* cipher) {
    return reveal(fieldsOf(block), forms, cipher);
}
PasswordReading RevealPasswords(ScheduleSettings& block, std::span<const uint8_t> forms,
                                const FieldCipher* cipher) {
    return reveal(fieldsOf(block), forms, cipher);
}
ProtectResult ProtectPasswords(MultiConnectBlock& block, const FieldCipher* cipher,
                               std::vector<KeptPassword>& kept, std::vector<uint8_t>& forms) {
    return protect(fieldsOf(block), cipher, kept, forms);
}
ProtectResult ProtectPasswords(ScheduleSettings& block, const FieldCipher* cipher,
                               std::vector<KeptPassword>& kept, std::vector<uint8_t>& forms) {
    return protect(fieldsOf(block), cipher, kept, forms);
}
// The cast is needed because fieldsOf takes a changeable block; holdsProtected only reads through
// the pointers.
bool HoldsProtectedPasswords(const MultiConnectBlock& block) {
    return holdsProtected(fieldsOf(const_cast<MultiConnectBlock&>(block)));
}
bool HoldsProtectedPasswords(const ScheduleSettings& block) {
    return holdsProtected(fieldsOf(const_cast<ScheduleSettings&>(block)));
}

// The same test serves typing and protecting, so a password accepted by TypedPassword is not
// refused later by protect.
bool PasswordStorable(std::string_view cp949) {
    return FieldCipher::fits(cp949, kPasswordFieldSize);
}

// The converted text is returned only if the conversion succeeded and the result fits; otherwise
// it is wiped before nothing is returned.
std::optional<std::string> TypedPassword(std::string_view utf8) {
    bool ok = false;
    std::string cp949 = utf8ToCp949(utf8, &ok);
    if (ok && PasswordStorable(cp949)) return cp949;
    ::explicit_bzero(cp949.data(), cp949.size());
    return std::nullopt;
}

}  // namespace oku
