/*
 * Converts the saved state to bytes and back. The layout is the magic, a version, a parameter
 * count, then an id and value per parameter, then a zoom, then a count of text pairs each with two
 * length-prefixed strings; all numbers are little-endian. write_state always writes this full
 * layout under STATE_VERSION. read_state accepts versions 1 to STATE_VERSION: before 2 it reads no
 * zoom, and before 3 it reads no entries. It maps saved ids through the lookup and drops unknown
 * ones. Reader gives the bounds-checked reads; StateError turns a failed read into text.
 */
#include "frescoline-clap/state_blob.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline-clap/editor_size.hpp"

namespace fl {
namespace {

constexpr uint8_t MAGIC[4] = {'F', 'S', 'C', 'L'};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    // The least significant byte comes first, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_f32(std::vector<uint8_t>& out, float v) {
    // The raw float bits are stored, so NaN, infinities and the sign of zero all survive.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(out, bits);
}

void put_text(std::vector<uint8_t>& out, const std::string& text) {
    // Text is cut at a UTF-8 boundary to at most STATE_TEXT_MAX bytes. The two-byte length stores
    // the cut size's low byte first.
    const std::string_view cut = utf8::cut_at_boundary(text, STATE_TEXT_MAX);
    out.push_back(static_cast<uint8_t>(cut.size()));
    out.push_back(static_cast<uint8_t>(cut.size() >> 8));
    out.insert(out.end(), cut.begin(), cut.end());
}

// Bounds-checked little-endian reads over the blob.
class Reader {
public:
    // `pos` is where reading starts. A read that lacks bytes returns false and leaves the position
    // where it was.
    explicit Reader(std::span<const uint8_t> bytes, size_t pos = 0) : bytes_(bytes), pos_(pos) {}

    bool u16(uint16_t& v) {
        if (remaining() < 2) return false;
        v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool f32(float& v) {
        uint32_t bits;
        if (!u32(bits)) return false;
        std::memcpy(&v, &bits, 4);
        return true;
    }
    bool text(std::string& v) {
        uint16_t length;
        // The length is checked against the bytes left before any text is read.
        if (!u16(length) || remaining() < length) return false;
        const char* start = reinterpret_cast<const char*>(bytes_.data() + pos_);
        v = utf8::decode_lossy(std::string_view(start, length));
        pos_ += length;
        return true;
    }

private:
    size_t remaining() const { return bytes_.size() - pos_; }
    std::span<const uint8_t> bytes_;
    size_t pos_;
};

}  // namespace

std::string StateError::message() const {
    switch (kind) {
        case Kind::BadMagic:
            return "not a saved state of this plug-in";
        case Kind::Newer:
            return fmt::format("state version {} is newer than this build supports ({})", version,
                               STATE_VERSION);
        case Kind::TooLong:
            return fmt::format("state is longer than {} bytes", STATE_BYTES_MAX);
        case Kind::Truncated:
            // Truncated falls through to the shared message after the switch.
            break;
    }
    return "state is truncated";
}

std::vector<uint8_t> write_state(std::span<const ParamSpec> table, std::span<const float> values,
                                 float zoom, std::span<const StateEntry> entries) {
    // A size mismatch is fatal instead of writing a blob whose count disagrees with its pairs.
    if (values.size() != table.size()) {
        fatalf("write_state: {} values for a table of {}", values.size(), table.size());
    }
    std::vector<uint8_t> out;
    // 20 is the 12-byte header plus the 4-byte zoom and the 4-byte entry count, and each parameter
    // adds 8. The 64 per entry is only a guess.
    out.reserve(20 + 8 * table.size() + 64 * entries.size());
    out.insert(out.end(), MAGIC, MAGIC + 4);
    put_u32(out, STATE_VERSION);
    put_u32(out, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        put_u32(out, table[i].id);
        put_f32(out, values[i]);
    }
    put_f32(out, zoom);
    put_u32(out, static_cast<uint32_t>(entries.size()));
    for (const StateEntry& e : entries) {
        put_text(out, e.first);
        put_text(out, e.second);
    }
    return out;
}

std::variant<StateData, StateError> read_state(std::span<const uint8_t> bytes,
                                               const ParamLookup& lookup) {
    using K = StateError::Kind;
    // Size is checked first, so an oversized blob is TooLong whatever its magic.
    if (bytes.size() > STATE_BYTES_MAX) return StateError{K::TooLong};
    if (bytes.size() < 4 || std::memcmp(bytes.data(), MAGIC, 4) != 0)
        return StateError{K::BadMagic};
    // 12 bytes are the magic, the version and the count. With these present, the two header reads
    // below cannot fail.
    if (bytes.size() < 12) return StateError{K::Truncated};
    Reader head(bytes, 4);
    uint32_t version = 0, count = 0;
    (void)head.u32(version);
    (void)head.u32(count);
    // Version 0 is also reported as Newer.
    if (version == 0 || version > STATE_VERSION) return StateError{K::Newer, version};
    // Version 2 and later add a 4-byte zoom after the parameters.
    const size_t extra = version == 1 ? 0 : 4;
    if (bytes.size() - 12 < extra) return StateError{K::Truncated};
    // Dividing instead of multiplying avoids overflow of count * 8. A 100-byte version-2 blob
    // allows (100 - 12 - 4) / 8 = 10 parameters, so none of the reads below can fail.
    if ((bytes.size() - 12 - extra) / 8 < count) return StateError{K::Truncated};

    StateData data;
    Reader r(bytes, 12);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        float value = 0.0f;
        (void)r.u32(id);
        (void)r.f32(value);
        // Unknown ids are skipped, and the known ones keep their saved order.
        if (const auto index = lookup.index_of(id)) data.values.emplace_back(*index, value);
    }
    if (version >= 2) {
        float zoom = 0.0f;
        (void)r.f32(zoom);
        // A non-finite zoom leaves `data.zoom` empty, and any other value is snapped.
        if (std::isfinite(zoom)) data.zoom = snap_zoom(zoom);
    }
    if (version >= 3) {
        uint32_t pairs = 0;
        // The entries are not covered by the size checks above, so each of their reads is checked.
        // Bytes after the last entry are ignored.
        if (!r.u32(pairs)) return StateError{K::Truncated};
        for (uint32_t i = 0; i < pairs; ++i) {
            StateEntry e;
            if (!r.text(e.first) || !r.text(e.second)) return StateError{K::Truncated};
            data.entries.push_back(std::move(e));
        }
    }
    return data;
}

}  // namespace fl
