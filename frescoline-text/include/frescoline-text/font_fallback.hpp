#pragma once
// System fonts for the characters the embedded font lacks, found through
// fontconfig. The candidates are ordered once; each font is read and parsed
// when it first supplies a glyph, and stays until the fallback goes. The
// answer for a character depends only on the fontconfig setup, never on what
// was drawn before. [thread-safe] One fallback may serve engines on several threads.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace fl {

class FontFace;

class FontFallback {
public:
    // The fonts of the system's fontconfig setup: one fallback per process.
    // The first call starts loading and ordering the setup on a thread of its
    // own, so that the first character that needs a font waits for it only
    // when it comes at once. A child forked before that is done loads the
    // setup itself when a character first needs it.
    static std::shared_ptr<FontFallback> system();
    // Only the fonts in these directories; none gives a fallback that finds
    // nothing.
    static std::shared_ptr<FontFallback> from_directories(std::span<const std::string> dirs);
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    struct Found {
        const FontFace* face = nullptr;  // null when no font has the character
        uint32_t slot = 0;               // 1 for the first font loaded, and so on
        uint32_t glyph_index = 0;
    };
    // [thread-safe]
    Found find(char32_t character);
    // A slot find has answered; the face lives as long as the fallback.
    const FontFace& face(uint32_t slot) const;

private:
    struct Impl;
    explicit FontFallback(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace fl
