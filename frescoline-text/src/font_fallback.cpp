#include "frescoline-text/font_fallback.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frescoline-base/index_check.hpp"
#include "frescoline-text/font_face.hpp"
#include "frescoline-text/testing/warmup_hook.hpp"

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

std::atomic<void (*)()> before_ordering{nullptr};
std::atomic<void (*)()> while_ordering{nullptr};

}  // namespace

void testing::set_warmup_hook(void (*hook)()) {
    before_ordering = hook;
}

void testing::set_ordering_hook(void (*hook)()) {
    while_ordering = hook;
}

// The thread that loads and orders the system's setup ahead of the first
// character that needs it.
struct Warmup {
    enum Stage { LOADING, SORTING, DONE };
    std::atomic<Stage> stage{LOADING};
    // Held for the whole of the ordering and by a fork: ordering takes
    // fontconfig's cache lock once per font, and a child forked inside it
    // could never load fonts again.
    std::mutex ordering;
    std::mutex joining;
    std::thread thread;

    // Returns once the thread is gone: at once when it is, else after the
    // rest of its work.
    void join() {
        const std::lock_guard lock(joining);
        if (thread.joinable()) thread.join();
    }
};

struct FontFallback::Impl {
    // Everything below is the callers' in turn; only the warm-up, before it is
    // done, touches config, sorted and candidates without it.
    std::mutex mutex;
    // None for directories, none without a thread to be had, and none in a
    // forked child: the thread stays in the parent.
    std::unique_ptr<Warmup> warmup;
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

    ~Impl();

    void wait_for_warmup() {
        if (warmup) warmup->join();
    }

    // On the warm-up's own thread.
    void warm() {
        load();
        warmup->stage = Warmup::SORTING;
        if (auto hook = before_ordering.load()) hook();
        const std::lock_guard lock(warmup->ordering);
        if (auto hook = while_ordering.load()) hook();
        order();
        warmup->stage = Warmup::DONE;
    }

    // Taken by a fork and while the system fallback is made, so that a child
    // never inherits it half made; the fork handlers are registered as the
    // module loads, before anything can take it.
    static std::mutex forking;
    // The fork handlers' view of the system fallback; null before it is made
    // and once it is gone.
    static Impl* forked_impl;  // guarded by forking
    static void before_fork();
    static void after_fork_in_parent();
    static void after_fork_in_child();
    static const bool fork_handlers;

    void load() {
        sorted = true;
        if (system) config = FcInitLoadConfigAndFonts();
    }

    // Sans-serif at the embedded font's weight first, then every other font,
    // in fontconfig's order of preference.
    void order() {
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
        if (!sorted) {
            load();
            order();
        }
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

std::mutex FontFallback::Impl::forking;
FontFallback::Impl* FontFallback::Impl::forked_impl = nullptr;

FontFallback::Impl::~Impl() {
    if (system) {
        const std::lock_guard lock(forking);
        forked_impl = nullptr;
    }
    wait_for_warmup();
    if (candidates) FcFontSetDestroy(candidates);
    if (config) FcConfigDestroy(config);
}

// A host may fork on any thread at any moment. The child gets only the forking
// thread, so the one locked mutex it can use is one taken here.
void FontFallback::Impl::before_fork() {
    forking.lock();
    Impl* impl = forked_impl;
    if (!impl) return;
    // Ordering is soon over; loading may take seconds and is not waited for.
    if (impl->warmup) impl->warmup->ordering.lock();
    impl->mutex.lock();
}

void FontFallback::Impl::after_fork_in_parent() {
    if (Impl* impl = forked_impl) {
        impl->mutex.unlock();
        if (impl->warmup) impl->warmup->ordering.unlock();
    }
    forking.unlock();
}

// Only flags and pointers: the child may not allocate or wait here.
void FontFallback::Impl::after_fork_in_child() {
    if (Impl* impl = forked_impl) {
        if (Warmup* warmup = impl->warmup.release()) {
            warmup->ordering.unlock();
            // The thread stayed in the parent. What it had half loaded is
            // left as it is, and the child loads the setup itself when a
            // character first needs it.
            if (warmup->stage != Warmup::DONE) {
                impl->sorted = false;
                impl->config = nullptr;
                impl->candidates = nullptr;
            }
        }
        impl->mutex.unlock();
    }
    forking.unlock();
}

FontFallback::FontFallback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FontFallback::~FontFallback() = default;

namespace {

// The system fallback outlives exit-time destructors: a host tearing its
// plug-ins down from its own may still draw or free text. A finalizer, which
// runs after all of them, lets it go.
std::shared_ptr<FontFallback>* system_fallback = nullptr;

[[gnu::destructor]] void release_system_fallback() {
    delete std::exchange(system_fallback, nullptr);
}

}  // namespace

// As the module loads, before any thread of the host's can call in or fork.
const bool FontFallback::Impl::fork_handlers =
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;

std::shared_ptr<FontFallback> FontFallback::system() {
    // A child forked while a static below was being made would wait for its
    // guard for ever.
    const std::lock_guard lock(Impl::forking);
    static std::shared_ptr<FontFallback>* const shared = system_fallback =
        new std::shared_ptr<FontFallback>([] {
            auto impl = std::make_unique<Impl>();
            impl->system = true;
            impl->warmup = std::make_unique<Warmup>();
            Impl* warmed = impl.get();
            // A fork before the thread runs finds the warm-up still loading.
            Impl::forked_impl = warmed;
            try {
                impl->warmup->thread = std::thread([warmed] { warmed->warm(); });
            } catch (const std::system_error&) {
                // No thread to be had: the first character that needs a font sorts.
                impl->warmup.reset();
            }
            return std::shared_ptr<FontFallback>(new FontFallback(std::move(impl)));
        }());
    // The warm-up ends with the exit-time destructors, however many engines
    // still hold the fallback, so that no thread outlives exit.
    struct WarmupEnd {
        ~WarmupEnd() { (*shared)->impl_->wait_for_warmup(); }
    };
    static const WarmupEnd end;
    return *shared;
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
    // Waited for outside the lock, so that a fork meanwhile is not held up.
    impl_->wait_for_warmup();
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
