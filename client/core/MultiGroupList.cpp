#include "client/core/MultiGroupList.h"

#include <algorithm>
#include <cerrno>

#include "client/core/SettingsPasswords.h"
#include "platform/File.h"

namespace oku {

int LoadMultiGroupList(const std::filesystem::path& path, std::vector<MultiConnectGroup>& groups,
                       const FieldCipher* cipher, int* unreadable) {
    groups.clear();
    if (unreadable) *unreadable = 0;
    File f = File::openRegular(path);
    if (!f) {
        // A missing list is made empty; an existing one is never written.
        if (errno == ENOENT) File::createExclusive(path, 0600);
        return 1;
    }
    if (const auto st = f.status(); st && st->regular()) {
        size_t count =
            std::min<size_t>(static_cast<size_t>(st->size) / sizeof(MultiConnectGroup), kMaxMultiGroups);
        groups.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (!f.readAt(static_cast<int64_t>(i * sizeof(MultiConnectGroup)), &groups[i],
                          sizeof groups[i])) {
                groups.resize(i);  // the file shrank while being read
                break;
            }
            // The file records no binding: each form is tried as bound to its name, then to its entry.
            int lost = static_cast<int>(RevealPasswords(groups[i].block, {}, cipher).unreadable.size());
            if (unreadable) *unreadable += lost;
        }
    }
    return 1;
}

}  // namespace oku
