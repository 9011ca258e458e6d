// The recorder passwords of the multi-connection entries and of the schedule entries: text in memory,
// protected form (FieldCipher) in the stored blocks. A form is bound to its field's name and to the
// entry's address, port and ID, so it opens only for the recorder it was typed for: a changed address
// makes it unreadable until the password is typed again. Forms written before that binding are bound to
// the field's name only; they are opened that way once and then written again bound to their entry.
//
// How each field's form is bound is stored beside the block, as the value PasswordForms of the block's
// key: one PasswordForm byte per password field, in field order.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/ClientRegistryBlocks.h"

namespace oku {

class FieldCipher;

inline constexpr char kPasswordFormsValue[] = "PasswordForms";

enum PasswordForm : uint8_t {
    kFormUnknown = 0,  // plain or empty; for a protected form, not recorded: tried both ways
    kFormByName = 1,   // bound to the field's name only (written before the entry binding)
    kFormByEntry = 2,  // bound to the field's name and the entry's address, port and ID
};

// A stored protected form that could not be opened, kept to be written back unchanged.
struct KeptPassword {
    int field = 0;  // the field's index in its block's order
    std::array<char, kPasswordFieldSize> stored{};
    uint8_t form = kFormUnknown;
    std::string context;  // the entry it was read with; once that changes, the form is dropped
};

struct PasswordReading {
    std::vector<KeptPassword> unreadable;  // cleared in memory
    int openedByName = 0;                  // forms to be written again, bound to their entry
};

// Turns the password fields of a block as stored into texts. `forms` is the stored PasswordForms value
// (fields beyond it count as kFormUnknown). Plain fields are kept (bounded to 15 bytes), protected forms
// are opened; a form that cannot be opened (no cipher, another key, a changed entry, damage) is cleared
// in memory and returned.
PasswordReading RevealPasswords(MultiConnectBlock& block, std::span<const uint8_t> forms,
                                const FieldCipher* cipher);
PasswordReading RevealPasswords(ScheduleSettings& block, std::span<const uint8_t> forms,
                                const FieldCipher* cipher);

enum class ProtectResult {
    kDone,
    kNeedsKey,     // a password is to be protected and there is no cipher
    kNotStorable,  // a password is not storable (see PasswordStorable)
    kFailed,       // the protection itself failed
};

// Turns the password texts of a block (a copy about to be stored) into protected forms bound to their
// entries and fills `forms` with the PasswordForms value to store beside it. An empty field whose kept
// form still belongs to the same entry gets that form back, byte for byte; `kept` is left holding only
// the forms so written back (also when the result is not kDone). Empty passwords stay all zero.
ProtectResult ProtectPasswords(MultiConnectBlock& block, const FieldCipher* cipher,
                               std::vector<KeptPassword>& kept, std::vector<uint8_t>& forms);
ProtectResult ProtectPasswords(ScheduleSettings& block, const FieldCipher* cipher,
                               std::vector<KeptPassword>& kept, std::vector<uint8_t>& forms);

// Whether any password field of a block as stored holds a protected form.
bool HoldsProtectedPasswords(const MultiConnectBlock& block);
bool HoldsProtectedPasswords(const ScheduleSettings& block);

// A stored password is at most 15 bytes of printable ASCII and two-byte code page 949 characters.
bool PasswordStorable(std::string_view cp949);
// A password as typed (UTF-8) in the code page 949 bytes it is kept in; nothing when it is not storable
// (a character code page 949 lacks, a control character, more than 15 bytes), so that the page refuses it.
std::optional<std::string> TypedPassword(std::string_view utf8);

}  // namespace oku
