/*
 * Enters the recorder in the machine's site table in two stages. A loaded copy of the table is
 * used to choose a row, then that row's record is rewritten inside the key store's update call.
 * The choice is made before the update, so the record is checked again there.
 */
#include "tools/oku-recsim/SitePublisher.h"

#include <cstring>

#include "common/core/SiteTable.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"

namespace oku::recsim {

int PublishSite(const std::string& name, int port, std::string& error) {
    oku::KeyStore& store = oku::KeyStore::machine();
    oku::SiteTable table;
    table.load(store);
    int row = -1;
    for (int r = 0; r < oku::SiteTable::kRows && row < 0; ++r)
        if (table.row(r)->type != oku::kSiteFree &&
            oku::fieldText(table.row(r)->name, sizeof table.row(r)->name) == name)
            row = r;
    // Runs only when no row has the name, so a row 7 of that name wins over a free row 2.
    for (int r = 0; r < oku::SiteTable::kRows && row < 0; ++r)
        if (table.row(r)->type == oku::kSiteFree) row = r;
    if (row < 0) {
        error = "the site table is full";
        return -1;
    }
    const char* key = oku::kRegistrySections[oku::SiteTable::sectionOfRow(row)].key;
    const size_t at = oku::SiteTable::offsetOfRow(row);
    // Read, change and write the one block under the store's write lock, so a program saving the table
    // meanwhile does not lose this row or overwrite its own.
    const bool written = store.update(key, "", [&](std::optional<oku::KeyStore::Value>& v) {
        if (!v) v = oku::KeyStore::Value{REG_DWORD, {}};
        // A missing or short value grows to the full block with zero bytes, which keeps the copies
        // at `at` within the data.
        v->data.resize(sizeof(oku::SiteListBlock));
        oku::SiteRecord rec{};
        std::memcpy(&rec, v->data.data() + at, sizeof rec);
        // Another program may have filled the row since the table was loaded; a record with a
        // different name is left alone.
        if (rec.type != oku::kSiteFree && oku::fieldText(rec.name, sizeof rec.name) != name) return false;
        rec = {};
        rec.type = oku::kSiteLan;
        rec.speed = 1;
        oku::copyToField(rec.name, sizeof rec.name, name);
        oku::copyToField(rec.address, sizeof rec.address, "127.0.0.1");
        rec.port = static_cast<uint16_t>(port);
        std::memcpy(v->data.data() + at, &rec, sizeof rec);
        return true;
    });
    if (!written) {
        error = "cannot write the site table: " + store.lastError();
        return -1;
    }
    return row;
}

}  // namespace oku::recsim
