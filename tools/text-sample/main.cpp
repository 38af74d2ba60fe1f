// text-sample [out.png]: sample text at the editor's sizes, at zoom 1 (left)
// and 2 (right), light on the dark panel colour, written to out/text/sample.png
// by default. The PNG is stored uncompressed: it is for looking at, not keeping.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frescoline-text/text_engine.hpp"

namespace {

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + start, png.size() - start));
}

// An RGBA8 PNG of the pixmap, un-premultiplied, in stored (uncompressed)
// deflate blocks.
std::vector<uint8_t> encode_png(const fl::Pixmap& p) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < p.height(); ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < p.width(); ++x) {
            const uint8_t* px = p.pixel(x, y);
            const uint32_t a = px[3];
            for (int c = 0; c < 3; ++c) raw.push_back(a ? uint8_t((px[c] * 255 + a / 2) / a) : 0);
            raw.push_back(uint8_t(a));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        if (n == 0) break;
    }
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    put32(z, s2 << 16 | s1);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, p.width());
    put32(header, p.height());
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out = argc > 1 ? argv[1] : "out/text/sample.png";
    const fl::TextEngine& engine = fl::ui_text_engine(fl::TextUser::Widgets);
    const fl::FontFace& face = *engine.face();

    constexpr uint32_t W = 1330, H = 360;
    fl::OwnedPixmap pixmap = *fl::OwnedPixmap::create(W, H);
    for (size_t i = 0; i < pixmap.bytes().size(); i += 4) {
        pixmap.bytes()[i] = 24;
        pixmap.bytes()[i + 1] = 24;
        pixmap.bytes()[i + 2] = 27;
        pixmap.bytes()[i + 3] = 255;
    }
    fl::Pixmap view = pixmap.view();

    const float sizes[] = {9, 11, 13, 16, 22, 32};
    const char* lines[] = {
        "Cutoff 1.25 kHz  Res 42 %",
        "AVATAR Tower WAVE Ty. Yo!",
        "Preset: Glass Harp \xE2\x80\x94 k\xC3\xBChl, \xC3\xA9t\xC3\xA9",
        "0123456789 +-=/%",
        "Bad \xff bytes, missing \xE4\xB8\xAD",
        "Attack Decay Sustain Release",
    };
    for (const float zoom : {1.0f, 2.0f}) {
        const fl::Transform t{zoom, 0, 0, zoom, zoom == 1 ? 10.0f : 470.0f, 0};
        float y = 10;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const float size = sizes[i];
            const fl::LineMetrics m = fl::TextEngine::line_metrics(face, size);
            y += m.ascent;
            const fl::TextStyle style{face, 0.93f, 0.93f, 0.93f, 1.0f, size};
            const float end = fl::TextEngine::draw(engine.cache(), view, lines[i], 0, y, style, t);
            // The accent at half alpha marks where the pen stopped.
            const fl::TextStyle mark{face, 1.0f, 0.42f, 0.38f, 0.5f, size};
            fl::TextEngine::draw(engine.cache(), view, "|", end, y, mark, t);
            y += -m.descent + 4;
        }
    }

    const std::vector<uint8_t> png = encode_png(view);
    std::filesystem::create_directories(out.parent_path());
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "text-sample: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
