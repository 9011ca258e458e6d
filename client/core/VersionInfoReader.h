// The version dialog's information: a module's version strings chosen by language (the reader), the
// system's name and version, and the machine's network address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oku::client {

// A module's version information, asked the way a version reader asks it.
class VersionResource {
public:
    virtual ~VersionResource();
    // The 52-byte fixed file information; none when the module has none.
    virtual std::optional<std::array<uint8_t, 52>> FixedInfo() const = 0;
    // The translation table: the language in the low word, the code page in the high word.
    virtual std::vector<uint32_t> Translations() const = 0;
    // A text by its path ("\StringFileInfo\041203B5\ProductVersion"); none when missing.
    virtual std::optional<std::string> Query(std::string_view path) const = 0;
};

class CVersionInfoReader {
public:
    // The twelve texts, in the order they are read.
    enum Field : int {
        kCompanyName,
        kFileDescription,
        kFileVersion,
        kInternalName,
        kLegalCopyright,
        kOriginalFileName,
        kProductName,
        kProductVersion,
        kComments,
        kLegalTrademarks,
        kPrivateBuild,
        kSpecialBuild,
        kFieldCount
    };
    static constexpr const char* kFieldNames[kFieldCount] = {
        "CompanyName",    "FileDescription",  "FileVersion",  "InternalName",
        "LegalCopyright", "OriginalFileName", "ProductName",  "ProductVersion",
        "Comments",       "LegalTrademarks",  "PrivateBuild", "SpecialBuild"};

    CVersionInfoReader();
    virtual ~CVersionInfoReader();
    // Zero fixed information, empty texts.
    virtual void Reset();
    // Reads the texts of the translation chosen for `userLanguage`: that language, then its primary
    // language, then language 0 and English by primary language, else the first entry. False (and
    // everything empty) when the module has no translation.
    bool Read(const VersionResource& module, uint16_t userLanguage);
    // The entry whose language is `language`; with `samePrimary`, failing that, the first whose low
    // byte (the primary language) matches.
    static bool FindTranslation(std::span<const uint32_t> entries, uint16_t language, uint32_t* out,
                                bool samePrimary);

    std::string GetProductName() const { return m_Text[kProductName]; }
    std::string GetProductVersion() const { return m_Text[kProductVersion]; }
    const std::string& Text(Field f) const { return m_Text[f]; }
    const std::array<uint8_t, 52>& FixedInfo() const { return m_FixedInfo; }

private:
    std::array<uint8_t, 52> m_FixedInfo{};
    std::array<std::string, kFieldCount> m_Text;
};

// The user's language as a language number: Korean 0x0412 when the locale says so, else English
// (United States) 0x0409.
uint16_t UserLanguageId();
// The system's name and release ("Linux 6.1.0-18-amd64"); "Unknow" when it cannot be told.
std::string SystemVersionText();
// The machine's first IPv4 address on an interface that is up and not the loopback, "%d.%d.%d.%d";
// "0.0.0.0" when it has none.
std::string MachineAddressText();

}  // namespace oku::client
