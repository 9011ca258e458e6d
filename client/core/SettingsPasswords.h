// The recorder passwords of the multi-connection entries and of the schedule entries: text in memory,
// protected form (FieldCipher) in the stored blocks. Each field's name binds its form to that field.
#pragma once

#include "common/core/ClientRegistryBlocks.h"

namespace oku {

class FieldCipher;

// Turns the password fields of a block as stored into texts: plain fields are kept (bounded to 15
// bytes), protected forms are opened; a form that cannot be opened (no cipher, another key, damage) is
// cleared. Returns the number of fields cleared.
int RevealPasswords(MultiConnectBlock& block, const FieldCipher* cipher);
int RevealPasswords(ScheduleSettings& block, const FieldCipher* cipher);

// Turns the password texts of a block (a copy about to be stored) into protected forms; empty
// passwords stay all zero. False, with the fields left as they were, when a password is not empty and
// there is no cipher.
bool ProtectPasswords(MultiConnectBlock& block, const FieldCipher* cipher);
bool ProtectPasswords(ScheduleSettings& block, const FieldCipher* cipher);

}  // namespace oku
