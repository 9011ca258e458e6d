/*
 * Translates between the bytes of configuration blocks and the values widgets hold, driven by a
 * table of field bindings. Load decodes each bound field through LoadField. Store uses the same
 * decoding to find the values that differ, has Encode turn those into field bytes, and copies them
 * only once all have passed. The form itself holds just the table, so the blocks belong to the
 * caller and must outlive the call. The parsing helpers at the end set the rules for typed
 * numbers, ports and texts.
 */
#include "client/core/SetupForm.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#include "client/core/SettingsPasswords.h"
#include "platform/Cp949.h"

namespace oku::client::setup {
namespace {

// An empty span means the binding does not fit the blocks given; callers rely on this instead of
// checking bounds themselves. The width is tested against the room left after the offset, so the
// sum cannot wrap.
std::span<const uint8_t> FieldOf(ConstBlocks blocks, const FieldBinding& b) {
    if (b.block < 0 || size_t(b.block) >= blocks.size()) return {};
    auto block = blocks[size_t(b.block)];
    if (b.offset > block.size() || b.width > block.size() - b.offset) return {};
    return block.subspan(b.offset, b.width);
}

std::span<uint8_t> FieldOf(Blocks blocks, const FieldBinding& b) {
    if (b.block < 0 || size_t(b.block) >= blocks.size()) return {};
    auto block = blocks[size_t(b.block)];
    if (b.offset > block.size() || b.width > block.size() - b.offset) return {};
    return block.subspan(b.offset, b.width);
}

int64_t LoadNumber(std::span<const uint8_t> f) {
    uint64_t v = 0;
    // Little-endian, and at most 8 bytes, since a shift by 64 would be undefined. The bytes 2C 01
    // give 0x012C, which is 300.
    for (size_t i = 0; i < f.size() && i < 8; ++i) v |= uint64_t(f[i]) << (8 * i);
    return int64_t(v);
}

bool FitsWidth(int64_t v, size_t width) {
    // Returns early because shifting by 64 bits is undefined. Below that, a one-byte field takes 0
    // to 255 and a negative value is refused.
    if (width >= 8) return true;
    return v >= 0 && uint64_t(v) < (uint64_t(1) << (8 * width));
}

FormRefusal Refuse(const FieldBinding& b, const char* why) {
    FormRefusal r;
    r.control = b.control;
    r.stringId = b.refusal;
    // The text is built only when the binding has no string id, so the caller shows one or the
    // other.
    if (!b.refusal) r.text = std::string(b.name) + why;
    return r;
}

// The bytes a value turns into, or a refusal.
struct Encoded {
    std::string bytes;
    FormRefusal refusal;
};

Encoded Encode(const FieldBinding& b, const FieldValue& v) {
    Encoded e;
    // Starting from zeros at full width ends a short text with NULs and overwrites the tail of a
    // longer text stored before. A refused value leaves these bytes zero.
    e.bytes.assign(b.width, '\0');
    auto put = [&](int64_t n) {
        for (size_t i = 0; i < b.width && i < 8; ++i) e.bytes[i] = char(uint64_t(n) >> (8 * i));
    };
    switch (b.kind) {
        case FieldKind::kCheck:
            put(v.number ? 1 : 0);
            break;
        case FieldKind::kChoice: {
            int64_t stored = v.number;
            if (!b.items.empty()) {
                // With a list, the value is an index and the item's own number is stored: for
                // items 10, 20, 30, index 1 stores 20. Without one, the index itself is stored.
                if (v.number < 0 || size_t(v.number) >= b.items.size()) {
                    e.refusal = Refuse(b, ": choose an item of the list.");
                    break;
                }
                stored = b.items[size_t(v.number)];
            }
            if (!FitsWidth(stored, b.width)) {
                e.refusal = Refuse(b, ": choose an item of the list.");
                break;
            }
            put(stored);
            break;
        }
        case FieldKind::kNumber: {
            auto n = ParseNumber(v.text, b.low, b.high);
            // The width is checked as well as the limits, so a table row whose high limit exceeds
            // its field cannot store a truncated number.
            if (!n || !FitsWidth(*n, b.width)) {
                e.refusal = Refuse(b, (": type a number from " + std::to_string(b.low) + " to " +
                                       std::to_string(b.high) + ".")
                                          .c_str());
                break;
            }
            put(*n);
            break;
        }
        case FieldKind::kText: {
            // An overlong text is cut to width - 1 bytes, not refused, so the copy below fits and
            // a NUL remains.
            auto t = FieldTextFromEdit(v.text, b.width);
            if (!t) {
                e.refusal = Refuse(b, ": the text holds a character that cannot be stored.");
                break;
            }
            std::memcpy(e.bytes.data(), t->data(), t->size());
            ::explicit_bzero(t->data(), t->size());
            break;
        }
        case FieldKind::kPassword: {
            auto t = TypedPassword(v.text);
            // Unlike a plain text, a password that leaves no room for the NUL is refused, because
            // a silently shortened one would no longer match what was typed.
            if (!t || t->size() >= b.width) {
                e.refusal = Refuse(b,
                                   ": at most 15 letters, digits or signs (Korean letters count two); "
                                   "no other characters.");
                break;
            }
            std::memcpy(e.bytes.data(), t->data(), t->size());
            ::explicit_bzero(t->data(), t->size());
            break;
        }
    }
    return e;
}

}  // namespace

// The pointer refers into the form's own table, so it is valid only while that table lives; null
// means the control is not bound.
const FieldBinding* Form::Binding(int control) const {
    for (const auto& b : m_Table)
        if (b.control == control) return &b;
    return nullptr;
}

static FieldValue LoadField(const FieldBinding& b, std::span<const uint8_t> f) {
    FieldValue v;
    switch (b.kind) {
        case FieldKind::kCheck:
            v.number = !f.empty() && LoadNumber(f) != 0 ? 1 : 0;
            break;
        case FieldKind::kChoice: {
            const int64_t stored = LoadNumber(f);
            if (b.items.empty()) {
                v.number = stored;
            } else {
                auto it = std::find(b.items.begin(), b.items.end(), stored);
                // A stored 25 with items 10, 20, 30 shows the fallback item. Store decodes the
                // field the same way, so an untouched fallback compares equal and the 25 is kept.
                v.number = it != b.items.end() ? it - b.items.begin() : b.fallbackItem;
            }
            break;
        }
        case FieldKind::kNumber:
            v.text = std::to_string(LoadNumber(f));
            break;
        case FieldKind::kText:
        case FieldKind::kPassword:
            v.text = cp949ToUtf8(fieldText(reinterpret_cast<const char*>(f.data()), f.size()));
            break;
    }
    return v;
}

FormValues Form::Load(ConstBlocks blocks) const {
    FormValues out;
    for (const auto& b : m_Table) out[b.control] = LoadField(b, FieldOf(blocks, b));
    return out;
}

FormRefusal Form::Store(const FormValues& values, Blocks blocks) const {
    std::vector<std::pair<const FieldBinding*, std::string>> encoded;
    FormRefusal refusal;
    // First pass: only checks and encodes, without touching the blocks. It stops at the first
    // refusal in table order, which is the one reported.
    for (const auto& b : m_Table) {
        auto it = values.find(b.control);
        if (it == values.end()) continue;
        auto field = FieldOf(blocks, b);
        if (field.size() != b.width) continue;  // bound outside its block: never written
        // A value as the bytes already show it leaves them alone (a check's 2 stays 2, a text the
        // operator did not touch is not checked again).
        if (LoadField(b, field) == it->second) continue;
        Encoded e = Encode(b, it->second);
        if (e.refusal) {
            refusal = e.refusal;
            break;
        }
        encoded.emplace_back(&b, std::move(e.bytes));
    }
    // Second pass: reached with every changed value already encoded to its exact field width, so
    // no copy can fail halfway.
    if (!refusal)
        for (auto& [b, bytes] : encoded) std::memcpy(FieldOf(blocks, *b).data(), bytes.data(), bytes.size());
    // Runs after a refusal too, since the encoded bytes may include a password. explicit_bzero is
    // used because the compiler may drop a plain memset on memory about to be freed.
    for (auto& [b, bytes] : encoded) ::explicit_bzero(bytes.data(), bytes.size());
    return refusal;
}

std::vector<int> Form::Changed(ConstBlocks before, ConstBlocks after) const {
    std::vector<int> out;
    for (const auto& b : m_Table) {
        // A field outside its block in both states yields two empty spans and is not listed; one
        // that fits in only one state counts as changed.
        auto x = FieldOf(before, b), y = FieldOf(after, b);
        if (x.size() != y.size() || !std::equal(x.begin(), x.end(), y.begin())) out.push_back(b.control);
    }
    return out;
}

std::vector<ByteRange> Form::Ranges() const {
    std::vector<ByteRange> out;
    out.reserve(m_Table.size());
    for (const auto& b : m_Table) out.push_back({b.block, b.offset, b.width});
    return out;
}

std::optional<int64_t> ParseNumber(std::string_view text, int64_t low, int64_t high) {
    // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the loop cannot overflow.
    // Leading zeros count towards the 18, and "007" gives 7.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    auto v = ParseNumber(text, kLowestPort, 65535);
    if (!v) return std::nullopt;
    // The upper limit of 65535 makes this cast lossless.
    return uint16_t(*v);
}

std::optional<std::string> FieldTextFromEdit(std::string_view utf8, size_t fieldSize) {
    bool ok = true;
    std::string bytes = utf8ToCp949(utf8, &ok);
    if (!ok) {
        ::explicit_bzero(bytes.data(), bytes.size());
        return std::nullopt;
    }
    // A 6-byte field has a limit of 5, so three two-byte letters are cut to two, 4 bytes, and
    // never to half a letter.
    bytes.resize(cp949PrefixLength(bytes, EditLimit(fieldSize)));
    return bytes;
}

}  // namespace oku::client::setup
