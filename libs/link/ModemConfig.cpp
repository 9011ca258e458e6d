/*
 * Keeps the modem choice as two text values in the key store, and checks or completes the text
 * that goes into modem commands. The overloads without a store pass the machine's store to the
 * others, and nothing is cached between loads. Listing devices is independent of the stored choice
 * and looks only at the file system.
 */
#include "libs/link/ModemConfig.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "libs/link/SerialPort.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"

namespace oku::link {

namespace {

// The fallback stands in for a missing value or one of another type, not for a stored empty text,
// which comes back empty.
std::string ReadText(KeyStore& store, const char* name, const char* fallback) {
    auto v = store.read(kModemKey, name);
    if (!v || v->type != REG_SZ) return fallback;
    const auto& d = v->data;
    // Stored with its terminating zero, as text values are; stop at the first zero either way.
    size_t n = 0;
    while (n < d.size() && d[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(d.data()), n);
}

bool WriteText(KeyStore& store, const char* name, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return store.write(kModemKey, name, REG_SZ, bytes);
}

}  // namespace

ModemConfig LoadModemConfig(KeyStore& store) {
    ModemConfig c;
    c.device = ReadText(store, kModemDeviceValue, "");
    c.setup = ReadText(store, kModemSetupValue, kDefaultModemSetup);
    return c;
}

ModemConfig LoadModemConfig() {
    return LoadModemConfig(KeyStore::machine());
}

bool SaveModemConfig(KeyStore& store, const ModemConfig& config) {
    // The device is written first: if that fails the set-up string is left alone, but if the
    // second write fails the new device stays stored.
    return WriteText(store, kModemDeviceValue, config.device) &&
           WriteText(store, kModemSetupValue, config.setup);
}

bool SaveModemConfig(const ModemConfig& config) {
    return SaveModemConfig(KeyStore::machine(), config);
}

bool ModemQualifies(const ModemConfig& config) {
    return IsCharacterDevice(config.device);
}

bool IsDialString(std::string_view number) {
    if (number.size() > kMaxDialString) return false;
    bool digit = false;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            digit = true;
            continue;
        }
        // strchr also finds the terminating zero of its list, so without the first test a zero
        // byte inside the number would pass.
        if (c != '\0' && std::strchr("*#,WwPpTt!@+- ", c)) continue;
        return false;
    }
    return digit;
}

std::string SetupCommand(const ModemConfig& config) {
    const std::string& s = config.setup;
    // Either case of the prefix counts: "at&F" is returned as it is, "&F" becomes "AT&F", and an
    // empty set-up becomes a bare "AT".
    if (s.size() >= 2 && (s[0] == 'A' || s[0] == 'a') && (s[1] == 'T' || s[1] == 't')) return s;
    return "AT" + s;
}

std::vector<std::string> ListModemDevices(const std::filesystem::path& devices,
                                          const std::filesystem::path& sysTty) {
    namespace fs = std::filesystem;
    struct Found {
        std::string prefix;
        long number;
        std::string path;
    };
    std::vector<Found> found;
    std::error_code ec;
    // A directory that cannot be read ends the loop through ec without throwing, leaving the list
    // empty or cut short.
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            const size_t n = std::strlen(prefix);
            if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
            const std::string digits = name.substr(n);
            // At most six digits keeps std::stol below from throwing on an overlong number.
            if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
            std::error_code tec;
            if (!fs::is_character_file(it->path(), tec)) continue;
            // The kernel keeps placeholders for built-in ports; type 0 means no UART behind one.
            if (std::strcmp(prefix, "ttyS") == 0) {
                std::ifstream type(sysTty / name / "type");
                int t = -1;
                // Only a type actually read as 0 drops the port; a missing or unreadable type file
                // keeps it.
                if (type >> t && t == 0) continue;
            }
            found.push_back({prefix, std::stol(digits), it->path().string()});
        }
    }
    // Numbers compare as values, so ttyS2 comes before ttyS10; the groups run ttyACM, ttyS,
    // ttyUSB.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.path);
    return out;
}

}  // namespace oku::link
