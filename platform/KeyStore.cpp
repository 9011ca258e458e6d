#include "platform/KeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/Paths.h"
#include "platform/Win32Types.h"

namespace oku {
namespace {

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void text(int i, std::string_view v) {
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
    return out + "\\%";
}

}  // namespace

KeyStore& KeyStore::machine() {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<KeyStore>> stores;
    std::lock_guard lock(m);
    auto p = (root() / "registry.db").string();
    auto& slot = stores[p];
    if (!slot) slot = std::make_unique<KeyStore>(p);
    return *slot;
}

KeyStore::KeyStore(const std::filesystem::path& dbPath) : path_(dbPath) {
    // Create the file ourselves so it is never readable by others, not even for a moment.
    int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError("cannot create " + dbPath.string() + ": " + std::strerror(errno));
        return;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    if (sqlite3_open_v2(dbPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        setError(db_ ? sqlite3_errmsg(db_) : "cannot open key store");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyMs);
    // Switching to WAL needs a moment alone with the file; retry while another program does the same.
    bool ok = false;
    for (int i = 0; i < 200 && !ok; ++i) {
        ok = exec("PRAGMA journal_mode=WAL") &&
             exec("CREATE TABLE IF NOT EXISTS reg(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
                  " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name))");
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exec("PRAGMA synchronous=NORMAL");
    if (!ok) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

KeyStore::~KeyStore() {
    if (db_) sqlite3_close(db_);
}

std::string KeyStore::lastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void KeyStore::setError(const std::string& what) { error_ = what; }

bool KeyStore::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        setError(msg ? msg : "sqlite error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool KeyStore::begin() { return exec("BEGIN IMMEDIATE"); }

std::string KeyStore::normaliseKey(std::string_view key) {
    std::string k;
    for (char c : key) {
        char d = c == '/' ? '\\' : c;
        if (d == '\\' && (k.empty() || k.back() == '\\')) continue;
        k.push_back(d);
    }
    while (!k.empty() && k.back() == '\\') k.pop_back();
    static const char hklm[] = "HKEY_LOCAL_MACHINE";
    if (k.size() >= sizeof hklm - 1 && strncasecmp(k.c_str(), hklm, sizeof hklm - 1) == 0 &&
        (k.size() == sizeof hklm - 1 || k[sizeof hklm - 1] == '\\'))
        k.erase(0, k.size() == sizeof hklm - 1 ? k.size() : sizeof hklm);
    return k;
}

std::optional<KeyStore::Value> KeyStore::read(std::string_view key, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Stmt st(db_, "SELECT type, data FROM reg WHERE key = ?1 AND name = ?2");
    if (!st) return std::nullopt;
    st.text(1, normaliseKey(key));
    st.text(2, name);
    int rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) setError(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    Value v;
    v.type = static_cast<uint32_t>(sqlite3_column_int64(st.s, 0));
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.s, 1));
    int n = sqlite3_column_bytes(st.s, 1);
    if (p && n > 0) v.data.assign(p, p + n);
    return v;
}

bool KeyStore::write(std::string_view key, std::string_view name, uint32_t type, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Stmt st(db_, "INSERT OR REPLACE INTO reg(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st) return false;
    st.text(1, normaliseKey(key));
    st.text(2, name);
    sqlite3_bind_int64(st.s, 3, type);
    sqlite3_bind_blob(st.s, 4, data.empty() ? "" : static_cast<const void*>(data.data()), static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_DONE) {
        setError(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool KeyStore::remove(std::string_view key, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Stmt st(db_, "DELETE FROM reg WHERE key = ?1 AND name = ?2");
    st.text(1, normaliseKey(key));
    st.text(2, name);
    return sqlite3_step(st.s) == SQLITE_DONE;
}

bool KeyStore::removeKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    std::string k = normaliseKey(key);
    Stmt st(db_, "DELETE FROM reg WHERE key = ?1 OR key LIKE ?2 ESCAPE '^'");
    st.text(1, k);
    st.text(2, likePrefix(k));
    return sqlite3_step(st.s) == SQLITE_DONE;
}

std::vector<std::string> KeyStore::valueNames(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (!db_) return out;
    Stmt st(db_, "SELECT name FROM reg WHERE key = ?1 ORDER BY name");
    st.text(1, normaliseKey(key));
    while (sqlite3_step(st.s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
    return out;
}

std::vector<std::string> KeyStore::subKeys(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (!db_) return out;
    std::string k = normaliseKey(key);
    Stmt st(db_, "SELECT DISTINCT key FROM reg WHERE key LIKE ?1 ESCAPE '^'");
    st.text(1, k.empty() ? std::string("%") : likePrefix(k));
    size_t skip = k.empty() ? 0 : k.size() + 1;
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        std::string full = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (full.size() <= skip) continue;
        std::string child = full.substr(skip, full.find('\\', skip) - skip);
        bool seen = false;
        for (auto& c : out) seen = seen || strcasecmp(c.c_str(), child.c_str()) == 0;
        if (!seen) out.push_back(child);
    }
    return out;
}

bool KeyStore::update(std::string_view key, std::string_view name,
                      const std::function<bool(std::optional<Value>&)>& edit) {
    std::lock_guard lock(mutex_);
    if (!db_ || !begin()) return false;
    auto v = read(key, name);
    bool changed = edit(v);
    bool ok = true;
    if (changed) ok = v ? write(key, name, v->type, v->data) : remove(key, name);
    if (!exec(ok ? "COMMIT" : "ROLLBACK")) {
        exec("ROLLBACK");
        return false;
    }
    return ok;
}

bool KeyStore::readBlock(std::string_view key, void* out, size_t size) {
    auto v = read(key, {});
    if (!v) return false;
    size_t n = std::min(size, v->data.size());
    if (n) std::memcpy(out, v->data.data(), n);
    if (size > n) std::memset(static_cast<uint8_t*>(out) + n, 0, size - n);
    return true;
}

bool KeyStore::writeBlock(std::string_view key, const void* data, size_t size) {
    return write(key, {}, REG_DWORD, {static_cast<const uint8_t*>(data), size});
}

}  // namespace oku
