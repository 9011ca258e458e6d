// Named-offset access to a fixed binary record kept as raw bytes: little-endian numbers, zero-terminated
// code page 949 texts bounded by their field. Reads outside the record give 0 or nothing and writes
// outside it change nothing, so a wrong offset never runs past the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/Bytes.h"
#include "platform/Cp949.h"

namespace oku {

template <typename Byte>
class BasicRecordRef {
public:
    BasicRecordRef() = default;
    explicit BasicRecordRef(std::span<Byte> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<Byte> bytes() const { return bytes_; }
    // The field's bytes, or an empty span when it does not lie inside the record.
    std::span<Byte> field(size_t offset, size_t size) const {
        return fits(offset, size) ? bytes_.subspan(offset, size) : std::span<Byte>();
    }

    uint8_t u8(size_t offset) const { return fits(offset, 1) ? bytes_[offset] : 0; }
    uint16_t u16(size_t offset) const {
        return fits(offset, 2) ? bytes::loadLe16(bytes_.data() + offset) : 0;
    }
    uint32_t u32(size_t offset) const {
        return fits(offset, 4) ? bytes::loadLe32(bytes_.data() + offset) : 0;
    }
    // The text of a field: its bytes up to the first NUL or the field's end.
    std::string_view text(size_t offset, size_t size) const {
        if (!fits(offset, size)) return {};
        return fieldText(reinterpret_cast<const char*>(bytes_.data() + offset), size);
    }

    void setU8(size_t offset, uint8_t v) const requires(!std::is_const_v<Byte>) {
        if (fits(offset, 1)) bytes_[offset] = v;
    }
    void setU16(size_t offset, uint16_t v) const requires(!std::is_const_v<Byte>) {
        if (fits(offset, 2)) bytes::storeLe16(bytes_.data() + offset, v);
    }
    void setU32(size_t offset, uint32_t v) const requires(!std::is_const_v<Byte>) {
        if (fits(offset, 4)) bytes::storeLe32(bytes_.data() + offset, v);
    }
    // Stores a text in a field, cut on a character boundary so that its NUL fits, the rest of the field
    // zero-filled. False when it was cut (or the field lies outside the record).
    bool setText(size_t offset, size_t size, std::string_view cp949) const requires(!std::is_const_v<Byte>) {
        if (!fits(offset, size)) return false;
        return copyToField(reinterpret_cast<char*>(bytes_.data() + offset), size, cp949);
    }

private:
    bool fits(size_t offset, size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

    std::span<Byte> bytes_;
};

using RecordRef = BasicRecordRef<uint8_t>;
using ConstRecordRef = BasicRecordRef<const uint8_t>;

}  // namespace oku
