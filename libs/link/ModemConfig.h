// The machine's choice of data modem, shared by every program of the suite: the serial device and
// the set-up string sent before each call, kept in the key store. Also the check a telephone number
// passes before it goes into a dial command.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oku {
class KeyStore;
}

namespace oku::link {

struct ModemConfig {
    std::string device;  // e.g. "/dev/ttyS0", "/dev/ttyACM0"
    std::string setup;   // AT commands sent before each call; "AT" is put in front when missing
};

// Key and values in the key store.
inline constexpr char kModemKey[] = "Software\\KorvoSocket\\Modem";
inline constexpr char kModemDeviceValue[] = "Device";
inline constexpr char kModemSetupValue[] = "Setup";
// Echo off, word results, carrier detect following the carrier, DTR drop hanging up, busy and
// dial-tone results: what the line device relies on.
inline constexpr char kDefaultModemSetup[] = "AT&FE0V1X4&C1&D2";

// The stored choice; a setting never written reads as no device and the default set-up string.
ModemConfig LoadModemConfig(KeyStore& store);
ModemConfig LoadModemConfig();  // from the machine's key store
bool SaveModemConfig(KeyStore& store, const ModemConfig& config);
bool SaveModemConfig(const ModemConfig& config);

// Whether the configured device can carry a call: it names an existing character device.
bool ModemQualifies(const ModemConfig& config);

// The serial devices a modem may sit on, for the operator to choose from: /dev/ttyS*, /dev/ttyUSB*
// and /dev/ttyACM* character devices under `devices` (built-in ports the kernel reports as having no
// UART left out, as /sys/class/tty/<name>/type says under `sysTty`), in natural order.
std::vector<std::string> ListModemDevices(const std::filesystem::path& devices = "/dev",
                                          const std::filesystem::path& sysTty = "/sys/class/tty");

// The longest number a dial command carries: "D" and the number make at most the 40 characters that
// every modem takes after "AT" in one command line (V.250's least command line).
inline constexpr size_t kMaxDialString = 39;

// A telephone number for a dial command: digits, * # , W w P p T t ! @ + - and spaces, at least one
// digit, at most kMaxDialString characters. Anything else (a ';', a carriage return, another command,
// a blank number) is refused.
bool IsDialString(std::string_view number);

// The set-up command as sent: the stored text with "AT" in front when it lacks it.
std::string SetupCommand(const ModemConfig& config);

}  // namespace oku::link
