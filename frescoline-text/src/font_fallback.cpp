#include "frescoline-text/font_fallback.hpp"

#include <fontconfig/fontconfig.h>

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frescoline-base/file_io.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-text/font_face.hpp"

namespace fl {

namespace {

// CJK collections run to tens of megabytes; anything far beyond is no font.
constexpr size_t MAX_FONT_BYTES = size_t{256} << 20;

struct Loaded {
    std::string bytes;  // outlives the face parsed over it
    std::unique_ptr<FontFace> face;
};

}  // namespace

struct FontFallback::Impl {
    FcConfig* config = nullptr;
    // The system's setup is loaded into a config of our own, on first need:
    // fontconfig's shared default config is only ever freed by FcFini.
    bool system = false;
    bool sorted = false;
    FcFontSet* candidates = nullptr;
    // Where each candidate's file and face index was loaded; 0 when it would
    // not parse.
    std::map<std::pair<std::string, int>, uint32_t> slot_of;
    std::vector<std::unique_ptr<Loaded>> loaded;  // slot - 1
    std::unordered_map<char32_t, Found> found;

    ~Impl() {
        if (candidates) FcFontSetDestroy(candidates);
        if (config) FcConfigDestroy(config);
    }

    // Sans-serif at the embedded font's weight first, then every other font,
    // in fontconfig's order of preference.
    void sort() {
        sorted = true;
        if (system) config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_MEDIUM);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        candidates = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
    }

    // The slot of the candidate's face, loading it on first use; 0 when the
    // font cannot be read or parsed.
    uint32_t slot_for(FcPattern* candidate) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch) return 0;
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        // The low half is the face in a collection; named instances of a
        // variable font share their face.
        const auto key =
            std::pair{std::string(reinterpret_cast<const char*>(file)), index & 0xFFFF};
        if (const auto it = slot_of.find(key); it != slot_of.end()) return it->second;
        uint32_t slot = 0;
        FileRead read = read_regular_file(key.first, MAX_FONT_BYTES);
        if (read.status == FileRead::Status::ok) {
            auto entry = std::make_unique<Loaded>();
            entry->bytes = std::move(read.bytes);
            const std::span<const uint8_t> bytes(
                reinterpret_cast<const uint8_t*>(entry->bytes.data()), entry->bytes.size());
            const auto next = static_cast<uint32_t>(loaded.size() + 1);
            if (auto face = FontFace::parse(bytes, next, static_cast<uint32_t>(key.second))) {
                entry->face = std::move(face).value();
                loaded.push_back(std::move(entry));
                slot = next;
            }
        }
        slot_of.emplace(key, slot);
        return slot;
    }

    Found search(char32_t character) {
        if (!sorted) sort();
        if (!candidates) return {};
        for (int i = 0; i < candidates->nfont; ++i) {
            FcPattern* candidate = candidates->fonts[i];
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, character)) {
                continue;
            }
            FcBool outline = FcTrue;
            FcPatternGetBool(candidate, FC_OUTLINE, 0, &outline);
            if (!outline) continue;
            const uint32_t slot = slot_for(candidate);
            if (slot == 0) continue;
            const FontFace& face = *loaded[slot - 1]->face;
            const uint32_t glyph = face.glyph_index(character);
            if (glyph != 0) return {&face, slot, glyph};
        }
        return {};
    }
};

FontFallback::FontFallback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FontFallback::~FontFallback() = default;

std::shared_ptr<FontFallback> FontFallback::system() {
    auto impl = std::make_unique<Impl>();
    impl->system = true;
    return std::shared_ptr<FontFallback>(new FontFallback(std::move(impl)));
}

std::shared_ptr<FontFallback> FontFallback::from_directories(std::span<const std::string> dirs) {
    auto impl = std::make_unique<Impl>();
    impl->config = FcConfigCreate();
    for (const std::string& dir : dirs) {
        FcConfigAppFontAddDir(impl->config, reinterpret_cast<const FcChar8*>(dir.c_str()));
    }
    return std::shared_ptr<FontFallback>(new FontFallback(std::move(impl)));
}

FontFallback::Found FontFallback::find(char32_t character) {
    if (const auto it = impl_->found.find(character); it != impl_->found.end()) return it->second;
    const Found f = impl_->search(character);
    impl_->found.emplace(character, f);
    return f;
}

const FontFace& FontFallback::face(uint32_t slot) const {
    check_index(size_t{slot} - 1, impl_->loaded.size());
    return *impl_->loaded[slot - 1]->face;
}

}  // namespace fl
