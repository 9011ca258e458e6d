/*
 * Stores typed byte values in one SQLite table, addressed by normalised key path and value name.
 * The constructor prepares the files, switches to WAL and creates the table; if a step fails, db_
 * stays null and later reads and writes report failure. Public operations take the recursive
 * mutex, and single-value ones pass to Locked helpers that update also uses inside its
 * transaction. The mutex orders threads sharing an object, while SQLite's own locks order programs
 * sharing the file.
 */
#include "platform/KeyStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Win32Types.h"

namespace oku {
namespace {

// Owns one prepared statement and finalises it on every return path. A failed prepare leaves s
// null, which the bool conversion reports and sqlite3_finalize accepts.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void text(int i, std::string_view v) {
        // A null pointer would bind SQL NULL, which equals nothing in a comparison, so a view
        // without data is bound as text of length 0. SQLITE_TRANSIENT makes SQLite copy the bytes,
        // which lets callers pass temporaries such as normaliseKey's result.
        sqlite3_bind_text(s, i, v.data() ? v.data() : "", static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
};

constexpr int kBusyMs = 10000;

// Escapes LIKE wildcards so a key path matches only itself as a prefix.
std::string likePrefix(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '%' || c == '_' || c == '^') out.push_back('^');
        out.push_back(c);
    }
    // The backslash before the wildcard keeps siblings out: "Soft" gives "Soft\%", which matches
    // "Soft\App" but neither "Soft" itself nor "Software".
    return out + "\\%";
}

// Makes sure `p` is a regular file (not a link) of mode 0600; `create` makes a missing one with that
// mode from the start, otherwise a missing file is fine. Files a connection may hold are never opened
// here: closing any descriptor of a file drops the process's POSIX locks on it, SQLite's included.
bool ownFile(const std::filesystem::path& p, bool create, std::string& why) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = p.string() + ": " + std::strerror(errno);
            return false;
        }
        if (!create) return true;
        // New, so no connection of this process holds it yet.
        if (File::open(p, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)) return true;
        // Another program may create the file between the lstat and the exclusive create. EEXIST
        // then leads to a second lstat, and that file goes through the same checks below.
        if (errno != EEXIST || ::lstat(p.c_str(), &st) != 0) {
            why = p.string() + ": cannot be created: " + std::strerror(errno);
            return false;
        }
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
        why = p.string() + (S_ISLNK(st.st_mode) ? ": a symbolic link" : ": not a regular file");
        return false;
    }
    if ((st.st_mode & 0777) != 0600 && ::fchmodat(AT_FDCWD, p.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
        why = p.string() + ": cannot set mode 0600: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

KeyStore& KeyStore::machine() {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<KeyStore>> stores;
    // Held through construction as well, so threads racing for the first use get one object.
    // Stores are keyed by path and never erased, which keeps the returned references valid.
    std::lock_guard lock(m);
    auto p = (root() / "registry.db").string();
    auto& slot = stores[p];
    if (!slot) slot = std::make_unique<KeyStore>(p);
    return *slot;
}

std::optional<std::string> settingsStoreProblem() {
    // Asking opens the machine's store if nothing has used it yet.
    auto problem = KeyStore::machine().openProblem();
    if (!problem) return std::nullopt;
    return "The settings file cannot be used: " + *problem + ".\nSettings will not be saved.";
}

KeyStore::KeyStore(const std::filesystem::path& dbPath) : path_(dbPath) {
    RecursiveLock lock(mutex_);
    // Create the file ourselves so it is never readable by others, not even for a moment.
    std::string why;
    if (!ownFile(dbPath, true, why) || !ownFile(dbPath.string() + "-wal", false, why) ||
        !ownFile(dbPath.string() + "-shm", false, why)) {
        setError(why);
        OKU_LOG_ERROR("platform", "key store not opened: %s", why.c_str());
        openProblem_ = why;
        return;
    }
    // Without SQLITE_OPEN_CREATE SQLite opens only an existing file, so the one ownFile made or
    // checked must already be there.
    if (sqlite3_open_v2(dbPath.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; the text is therefore copied first.
        setError(dbPath.string() + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot be opened"));
        OKU_LOG_ERROR("platform", "key store not opened: %s", error_.c_str());
        sqlite3_close(db_);
        db_ = nullptr;
        openProblem_ = error_;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyMs);
    // Switching to WAL needs a moment alone with the file; retry while another program does the same.
    // Anything but a busy or locked answer (a damaged file above all) is final at once.
    int rc = SQLITE_BUSY;
    // Extended codes keep the primary code in the low byte: 261, a busy variant, masks to 5,
    // SQLITE_BUSY. At most 200 attempts are made, 10 ms apart, besides the busy timeout within
    // each.
    for (int i = 0; i < 200 && ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED); ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rc = execCode("PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK)
            rc = execCode(
                "CREATE TABLE IF NOT EXISTS reg(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL "
                "COLLATE NOCASE,"
                " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name))");
    }
    bool ok = rc == SQLITE_OK;
    if (!ok) {
        why = dbPath.string() + ": " + error_;
        const int primary = rc & 0xff;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
            why = dbPath.string() + " is damaged (" + error_ + ")";
    }
    if (ok) exec("PRAGMA synchronous=NORMAL");
    // Side files made by the switch take the database's mode; these catch ones another program made.
    ok = ok && ownFile(dbPath.string() + "-wal", false, why) && ownFile(dbPath.string() + "-shm", false, why);
    if (!ok) {
        if (!why.empty()) setError(why);
        OKU_LOG_ERROR("platform", "key store not opened: %s", why.c_str());
        sqlite3_close(db_);
        db_ = nullptr;
    }
    if (!db_) openProblem_ = error_;
}

KeyStore::~KeyStore() {
    RecursiveLock lock(mutex_);
    if (db_) sqlite3_close(db_);
}

bool KeyStore::isOpen() const {
    RecursiveLock lock(mutex_);
    return db_ != nullptr;
}

std::string KeyStore::lastError() const {
    RecursiveLock lock(mutex_);
    return error_;
}

void KeyStore::setError(const std::string& what) {
    error_ = what;
}

bool KeyStore::exec(const char* sql) {
    return execCode(sql) == SQLITE_OK;
}

// Needs an open db_. On failure the message goes to error_ and the extended code is returned, so
// callers mask it with 0xff before comparing with primary codes.
int KeyStore::execCode(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        setError(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return sqlite3_extended_errcode(db_);
    }
    return SQLITE_OK;
}

std::optional<std::string> KeyStore::openProblem() const {
    RecursiveLock lock(mutex_);
    return openProblem_;
}

// Gives each path one spelling for storage and lookup: slashes become backslashes, and leading,
// repeated and trailing ones vanish. "/Soft//App/" becomes "Soft\App"; letter case is kept, since
// the table's NOCASE collation handles it.
std::string KeyStore::normaliseKey(std::string_view key) {
    std::string k;
    for (char c : key) {
        char d = c == '/' ? '\\' : c;
        if (d == '\\' && (k.empty() || k.back() == '\\')) continue;
        k.push_back(d);
    }
    while (!k.empty() && k.back() == '\\') k.pop_back();
    static const char hklm[] = "HKEY_LOCAL_MACHINE";
    // The root name is dropped only as a whole component: "HKEY_LOCAL_MACHINE\Soft" becomes
    // "Soft", while "HKEY_LOCAL_MACHINE2\Soft" stays. sizeof counts the terminator, so it equals
    // the 18 letters plus the backslash to erase.
    if (k.size() >= sizeof hklm - 1 && strncasecmp(k.c_str(), hklm, sizeof hklm - 1) == 0 &&
        (k.size() == sizeof hklm - 1 || k[sizeof hklm - 1] == '\\'))
        k.erase(0, k.size() == sizeof hklm - 1 ? k.size() : sizeof hklm);
    return k;
}

std::optional<KeyStore::Value> KeyStore::read(std::string_view key, std::string_view name) {
    RecursiveLock lock(mutex_);
    return readLocked(key, name);
}

std::optional<KeyStore::Value> KeyStore::readLocked(std::string_view key, std::string_view name) {
    if (!db_) return std::nullopt;
    Stmt st(db_, "SELECT type, data FROM reg WHERE key = ?1 AND name = ?2");
    if (!st) return std::nullopt;
    st.text(1, normaliseKey(key));
    st.text(2, name);
    int rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) {
        // SQLITE_DONE just means no such value, so error_ is left alone.
        if (rc != SQLITE_DONE) setError(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    Value v;
    v.type = static_cast<uint32_t>(sqlite3_column_int64(st.s, 0));
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.s, 1));
    int n = sqlite3_column_bytes(st.s, 1);
    // SQLite returns a null pointer for an empty blob. The value is still returned with empty
    // data, which keeps it distinct from a missing one.
    if (p && n > 0) v.data.assign(p, p + n);
    return v;
}

bool KeyStore::write(std::string_view key, std::string_view name, uint32_t type,
                     std::span<const uint8_t> data) {
    RecursiveLock lock(mutex_);
    return writeLocked(key, name, type, data);
}

bool KeyStore::writeLocked(std::string_view key, std::string_view name, uint32_t type,
                           std::span<const uint8_t> data) {
    if (!db_) return false;
    // The primary key ignores ASCII case, so writing "soft" over "Soft" replaces that row and
    // stores the new spelling.
    Stmt st(db_, "INSERT OR REPLACE INTO reg(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st) return false;
    st.text(1, normaliseKey(key));
    st.text(2, name);
    sqlite3_bind_int64(st.s, 3, type);
    // A null pointer would bind NULL, which the data column's NOT NULL rejects, so empty data
    // needs a non-null pointer.
    sqlite3_bind_blob(st.s, 4, data.empty() ? "" : static_cast<const void*>(data.data()),
                      static_cast<int>(data.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_DONE) {
        setError(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool KeyStore::remove(std::string_view key, std::string_view name) {
    RecursiveLock lock(mutex_);
    return removeLocked(key, name);
}

bool KeyStore::removeLocked(std::string_view key, std::string_view name) {
    if (!db_) return false;
    Stmt st(db_, "DELETE FROM reg WHERE key = ?1 AND name = ?2");
    st.text(1, normaliseKey(key));
    st.text(2, name);
    // Deleting a value that does not exist also ends in SQLITE_DONE and counts as success.
    return sqlite3_step(st.s) == SQLITE_DONE;
}

bool KeyStore::removeKey(std::string_view key) {
    RecursiveLock lock(mutex_);
    if (!db_) return false;
    std::string k = normaliseKey(key);
    // The equality covers the key's own values and the pattern those below it. LIKE ignores ASCII
    // case by default, in step with the column's collation.
    Stmt st(db_, "DELETE FROM reg WHERE key = ?1 OR key LIKE ?2 ESCAPE '^'");
    st.text(1, k);
    st.text(2, likePrefix(k));
    return sqlite3_step(st.s) == SQLITE_DONE;
}

std::vector<std::string> KeyStore::valueNames(std::string_view key) {
    RecursiveLock lock(mutex_);
    std::vector<std::string> out;
    if (!db_) return out;
    Stmt st(db_, "SELECT name FROM reg WHERE key = ?1 ORDER BY name");
    st.text(1, normaliseKey(key));
    while (sqlite3_step(st.s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
    return out;
}

// Keys have no rows of their own; they exist through the values stored under them. A child is
// therefore reported even when only a deeper key holds a value.
std::vector<std::string> KeyStore::subKeys(std::string_view key) {
    RecursiveLock lock(mutex_);
    std::vector<std::string> out;
    if (!db_) return out;
    std::string k = normaliseKey(key);
    Stmt st(db_, "SELECT DISTINCT key FROM reg WHERE key LIKE ?1 ESCAPE '^'");
    st.text(1, k.empty() ? std::string("%") : likePrefix(k));
    size_t skip = k.empty() ? 0 : k.size() + 1;
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        std::string full = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (full.size() <= skip) continue;
        // For "Soft", skip is 5, so "Soft\App\View" yields "App". Without a further backslash find
        // returns npos and substr takes the rest.
        std::string child = full.substr(skip, full.find('\\', skip) - skip);
        bool seen = false;
        // Different deeper keys can spell the same child differently, as in "App\A" and "APP\B";
        // the first spelling met is kept.
        for (auto& c : out) seen = seen || strcasecmp(c.c_str(), child.c_str()) == 0;
        if (!seen) out.push_back(child);
    }
    return out;
}

bool KeyStore::update(std::string_view key, std::string_view name,
                      const std::function<bool(std::optional<Value>&)>& edit) {
    RecursiveLock lock(mutex_);
    return runTransaction([&]() OKU_REQUIRES(mutex_) {
        auto v = readLocked(key, name);
        // A false from edit commits an empty transaction, so update still returns true. An edit
        // that resets the optional has the value deleted.
        if (!edit(v)) return true;
        return v ? writeLocked(key, name, v->type, v->data) : removeLocked(key, name);
    });
}

bool KeyStore::transaction(const std::function<bool()>& body) {
    RecursiveLock lock(mutex_);
    return runTransaction(body);
}

bool KeyStore::runTransaction(const std::function<bool()>& body) {
    // IMMEDIATE takes SQLite's write lock before the body reads, so no other program can change a
    // value between its read and its write. SQLite refuses a BEGIN inside a transaction, which is
    // why bodies must not nest them.
    if (!db_ || !exec("BEGIN IMMEDIATE")) return false;
    bool ok = body();
    if (!exec(ok ? "COMMIT" : "ROLLBACK")) {
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail; this
        // ends it.
        exec("ROLLBACK");
        return false;
    }
    return ok;
}

bool KeyStore::readBlock(std::string_view key, void* out, size_t size) {
    auto v = read(key, {});
    if (!v) return false;
    // With 12 bytes stored and a size of 16, 12 are copied and the last 4 zeroed; a longer stored
    // block is cut to size.
    size_t n = std::min(size, v->data.size());
    if (n) std::memcpy(out, v->data.data(), n);
    if (size > n) std::memset(static_cast<uint8_t*>(out) + n, 0, size - n);
    return true;
}

bool KeyStore::writeBlock(std::string_view key, const void* data, size_t size) {
    return write(key, {}, REG_DWORD, {static_cast<const uint8_t*>(data), size});
}

}  // namespace oku
