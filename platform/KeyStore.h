// The machine's settings store, in place of the registry under HKEY_LOCAL_MACHINE.
// Each value is a key path (compared without regard to ASCII case), a value name ("" for the key's
// default value), a type and raw bytes, stored byte for byte. Safe for several programs at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ThreadSafety.h"

struct sqlite3;

namespace oku {

class KeyStore {
public:
    struct Value {
        uint32_t type = 0;
        std::vector<uint8_t> data;
    };

    // The store at root()/registry.db; one object per root, opened on first use.
    static KeyStore& machine();

    // Opens (or creates, mode 0600) the store. Neither the file nor its -wal and -shm side files are
    // followed when they are symbolic links; side files left with a wider mode get 0600.
    explicit KeyStore(const std::filesystem::path& dbPath);
    ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    bool isOpen() const;
    std::string lastError() const;
    // Why the store could not be opened (the file and the cause, e.g. "<path> is damaged (...)");
    // nothing when it opened. Every read then finds nothing and every write fails.
    std::optional<std::string> openProblem() const;
    const std::filesystem::path& path() const { return path_; }

    std::optional<Value> read(std::string_view key, std::string_view name = {});
    bool write(std::string_view key, std::string_view name, uint32_t type, std::span<const uint8_t> data);
    bool remove(std::string_view key, std::string_view name = {});
    bool removeKey(std::string_view key);  // the key, its values and every key below it
    std::vector<std::string> valueNames(std::string_view key);
    std::vector<std::string> subKeys(std::string_view key);  // names of the keys directly below

    // Read-modify-write of one value under a write lock held across programs: `edit` gets the current
    // value (or nothing) and returns false to leave the store unchanged.
    bool update(std::string_view key, std::string_view name,
                const std::function<bool(std::optional<Value>&)>& edit);
    // Runs `body` as one transaction under that write lock: the writes it makes (through this object)
    // all land, or none do when it returns false. `body` does not call update or transaction.
    bool transaction(const std::function<bool()>& body);

    // A settings block kept whole as the key's default value: copies min(size, stored) bytes into `out`
    // and zero-fills the rest. False when the key has no default value.
    bool readBlock(std::string_view key, void* out, size_t size);
    // Writes a settings block whole as the key's default value, typed REG_DWORD as the programs store it.
    bool writeBlock(std::string_view key, const void* data, size_t size);

    static std::string normaliseKey(std::string_view key);

private:
    bool exec(const char* sql) OKU_REQUIRES(mutex_);
    int execCode(const char* sql) OKU_REQUIRES(mutex_);  // SQLite's (extended) result
    void setError(const std::string& what) OKU_REQUIRES(mutex_);
    bool runTransaction(const std::function<bool()>& body) OKU_REQUIRES(mutex_);
    std::optional<Value> readLocked(std::string_view key, std::string_view name) OKU_REQUIRES(mutex_);
    bool writeLocked(std::string_view key, std::string_view name, uint32_t type,
                     std::span<const uint8_t> data) OKU_REQUIRES(mutex_);
    bool removeLocked(std::string_view key, std::string_view name) OKU_REQUIRES(mutex_);

    const std::filesystem::path path_;
    // Recursive: a transaction's body calls the public operations.
    mutable RecursiveMutex mutex_;
    sqlite3* db_ OKU_GUARDED_BY(mutex_) = nullptr;
    std::string error_ OKU_GUARDED_BY(mutex_);
    std::optional<std::string> openProblem_ OKU_GUARDED_BY(mutex_);
};

// The text a program shows once at start when the machine's store cannot be used; nothing when it can.
std::optional<std::string> settingsStoreProblem();

}  // namespace oku
