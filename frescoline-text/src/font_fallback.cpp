#include "frescoline-text/font_fallback.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frescoline-base/index_check.hpp"
#include "frescoline-text/font_face.hpp"

namespace fl {

namespace {

// CJK collections run to tens of megabytes; anything far beyond is no font.
constexpr size_t MAX_FONT_BYTES = size_t{256} << 20;

// A font file mapped read-only, as the rasteriser maps the files it opens
// itself: the pages are the system's page cache, read only where a glyph or a
// table is, and one copy however many engines draw from it.
struct Loaded {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::unique_ptr<FontFace> face;  // parsed over the mapping

    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() {
        face.reset();
        if (bytes) ::munmap(const_cast<uint8_t*>(bytes), size);
    }
};

// Null for anything but a regular file within the limit; non-blocking, so
// that a pipe under the name can't hang the caller.
std::unique_ptr<Loaded> map_font_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    std::unique_ptr<Loaded> entry;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= MAX_FONT_BYTES) {
        const auto size = static_cast<size_t>(st.st_size);
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            entry = std::make_unique<Loaded>();
            entry->bytes = static_cast<const uint8_t*>(at);
            entry->size = size;
        }
    }
    ::close(fd);
    return entry;
}

}  // namespace

struct FontFallback::Impl {
    // Everything below is the callers' in turn; only the warm-up, before
    // warming is ready, touches config and candidates without it.
    std::mutex mutex;
    std::future<void> warming;
    FcConfig* config = nullptr;
    // The system's setup is loaded into a config of our own: fontconfig's
    // shared default config is only ever freed by FcFini.
    bool system = false;
    bool sorted = false;
    FcFontSet* candidates = nullptr;
    // Where each candidate's file and face index was loaded; 0 when it would
    // not parse.
    std::map<std::pair<std::string, int>, uint32_t> slot_of;
    std::vector<std::unique_ptr<Loaded>> loaded;  // slot - 1
    std::unordered_map<char32_t, Found> found;

    ~Impl() {
        if (warming.valid()) warming.wait();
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
        if (auto entry = map_font_file(key.first.c_str())) {
            const std::span<const uint8_t> bytes(entry->bytes, entry->size);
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
        if (warming.valid()) warming.get();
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
    static const std::shared_ptr<FontFallback> shared = [] {
        auto impl = std::make_unique<Impl>();
        impl->system = true;
        Impl* warmed = impl.get();
        try {
            impl->warming = std::async(std::launch::async, [warmed] { warmed->sort(); });
        } catch (const std::system_error&) {
            // No thread to be had: the first character that needs a font sorts.
        }
        return std::shared_ptr<FontFallback>(new FontFallback(std::move(impl)));
    }();
    return shared;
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
    const std::lock_guard lock(impl_->mutex);
    if (const auto it = impl_->found.find(character); it != impl_->found.end()) return it->second;
    const Found f = impl_->search(character);
    impl_->found.emplace(character, f);
    return f;
}

const FontFace& FontFallback::face(uint32_t slot) const {
    const std::lock_guard lock(impl_->mutex);
    check_index(size_t{slot} - 1, impl_->loaded.size());
    return *impl_->loaded[slot - 1]->face;
}

}  // namespace fl
