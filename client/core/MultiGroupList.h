// MultiGroupList.lgr: saved multi-connection sets, records of 8,256 bytes with no header. The client
// reads it at start and never writes it.
#pragma once

#include <filesystem>
#include <vector>

#include "common/core/ClientRegistryBlocks.h"

namespace oku {

class FieldCipher;

inline constexpr int kMaxMultiGroups = 100;

// Reads the groups of the file at `path` into `groups` (at most 100; a partial last record is ignored),
// their passwords as texts (SettingsPasswords.h; a form that cannot be read is cleared and counted in
// `unreadable`). A missing file is created empty. Returns 1 in every case; the table is empty when the
// file could not be read.
int LoadMultiGroupList(const std::filesystem::path& path, std::vector<MultiConnectGroup>& groups,
                       const FieldCipher* cipher, int* unreadable = nullptr);

}  // namespace oku
