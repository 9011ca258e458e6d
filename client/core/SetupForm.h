// The set-up pages' form layer: one table per page binds each control to the bytes it edits (a block,
// an offset, a width, an encoding and the values it accepts), so that showing a page's copy, storing the
// operator's input back and telling what changed are done here once for every page.
//
// A page holds copies of the blocks it edits (a configuration section, a settings block). Load turns
// the bound bytes into control values; the page shows them and reads them back from its widgets; Store
// checks every value and writes all of them or none; Changed compares two states of the blocks over the
// bound bytes only. Values are what a widget holds: a check state or a list index as a number, an
// edit's text as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oku::client::setup {

enum class FieldKind : uint8_t {
    kCheck,     // check box; the field (1 byte) holds 0/1, any non-zero shows checked
    kChoice,    // list; the field holds the value of the chosen item (`items`, or the index itself)
    kNumber,    // edit with a decimal number in `low`..`high`, little-endian in 1, 2 or 4 bytes
    kText,      // edit with a code page 949 text, zero-terminated inside the field
    kPassword,  // masked edit; as kText, and only texts a stored password can carry (TypedPassword)
};

struct FieldBinding {
    int control = 0;  // the control's id
    int block = 0;    // which of the page's blocks
    size_t offset = 0;
    size_t width = 1;
    FieldKind kind = FieldKind::kCheck;
    int64_t low = 0, high = 0;   // kNumber: accepted values
    std::vector<int64_t> items;  // kChoice: the stored value of each item; empty: value = index
    int fallbackItem = 0;        // kChoice: the item shown for a stored value no item has
    int refusal = 0;             // skin string for a refused value; 0: a text naming the field
    const char* name = "";       // what the field is, for that text
};

struct FieldValue {
    int64_t number = 0;  // kCheck, kChoice
    std::string text;    // kNumber, kText, kPassword (UTF-8)
    bool operator==(const FieldValue&) const = default;
};
using FormValues = std::map<int, FieldValue>;

// Why Store refused: the first control whose value cannot be stored, and what to tell the operator
// (a skin string, else `text`).
struct FormRefusal {
    int control = 0;
    int stringId = 0;
    std::string text;
    explicit operator bool() const { return control != 0; }
};

struct ByteRange {
    int block = 0;
    size_t offset = 0;
    size_t size = 0;
    bool operator==(const ByteRange&) const = default;
};

using Blocks = std::span<const std::span<uint8_t>>;
using ConstBlocks = std::span<const std::span<const uint8_t>>;

class Form {
public:
    Form() = default;
    explicit Form(std::vector<FieldBinding> table) : m_Table(std::move(table)) {}

    const std::vector<FieldBinding>& Table() const { return m_Table; }
    const FieldBinding* Binding(int control) const;

    // The values of every bound control from the blocks. A field outside its block shows as zero/empty.
    FormValues Load(ConstBlocks blocks) const;
    // Checks every value given (controls without a value are left alone), then writes them all; on a
    // refusal nothing is written.
    FormRefusal Store(const FormValues& values, Blocks blocks) const;
    // The controls whose bytes differ between two states of the blocks, in table order.
    std::vector<int> Changed(ConstBlocks before, ConstBlocks after) const;
    // The bytes the table binds, in table order.
    std::vector<ByteRange> Ranges() const;

private:
    std::vector<FieldBinding> m_Table;
};

// A decimal number typed into an edit: digits only (no sign, no blank, nothing after them), within
// `low`..`high`; nothing otherwise.
std::optional<int64_t> ParseNumber(std::string_view text, int64_t low, int64_t high);
// A port typed into an edit: a number from 1000 to 65535.
inline constexpr int64_t kLowestPort = 1000;
std::optional<uint16_t> ParsePort(std::string_view text);

// An edit's UTF-8 text as the code page 949 bytes a field of `fieldSize` bytes keeps: nothing when a
// character cannot be carried; otherwise cut on a character boundary so that the NUL fits.
std::optional<std::string> FieldTextFromEdit(std::string_view utf8, size_t fieldSize);
// The bytes an edit may hold for a field of `fieldSize` bytes (the NUL kept out).
inline size_t EditLimit(size_t fieldSize) {
    return fieldSize ? fieldSize - 1 : 0;
}

}  // namespace oku::client::setup
