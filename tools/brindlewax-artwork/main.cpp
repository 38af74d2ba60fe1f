// Draws the instrument's artwork: the faceplate, the page backgrounds and
// every sprite layer at the scales 1.0, 1.5 and 2.0, as PNG files, and
// optionally a C++ source that embeds them for the build.
//
//   brindlewax-artwork PNG_FOLDER [EMBEDDING_SOURCE] [--preview]
//
// With --preview it also writes preview@1x.png and preview@2x.png: the
// faceplate with every sprite laid on at a sample value, for looking at.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "brindlewax/artwork.hpp"
#include "brindlewax/editor_layout.hpp"
#include "canvas.hpp"
#include "frescoline-core/png.hpp"
#include "output_file.hpp"
#include "panel.hpp"
#include "sprites.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"

namespace {

using namespace bw;

// pngs holds one entry for each value in artwork::SCALE_OF, in the same order. width and height
// are in logical pixels.
struct Image {
    std::string name;  // the embedded symbol: FACEPLATE, FX_PAGE_0, KNOB_32_1, ...
    float width = 0;
    float height = 0;
    std::vector<std::vector<uint8_t>> pngs;  // one per scale
};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// A PNG that fails to encode ends the program through fatalf, so callers always get bytes.
std::vector<uint8_t> encode(art::Canvas& canvas) {
    auto png = fl::encode_png(canvas.pixmap());
    if (!png.ok()) fl::fatalf("artwork: {}", png.error_message());
    return std::move(png).value();
}

// The faceplate comes first, then one background per page of every page group, then every layer of
// every sprite. Each image is drawn separately at each scale rather than resampled.
std::vector<Image> draw_all() {
    const fl::EditorLayout& layout = editor_layout();
    std::vector<Image> images;
    // Every panel is drawn at the full layout size. region is passed in but the lambda does not
    // use it.
    const auto panel = [&](std::string name, art::PageChoice pages, const fl::Rect* region) {
        Image img{std::move(name), layout.width, layout.height, {}};
        for (float scale : artwork::SCALE_OF) {
            art::Canvas canvas(layout.width, layout.height, scale);
            art::draw_panel(canvas, layout, pages);
            img.pngs.push_back(encode(canvas));
        }
        images.push_back(std::move(img));
    };
    panel("FACEPLATE", {}, nullptr);
    for (const fl::PageGroupSpec& group : layout.page_groups)
        for (uint16_t p = 0; p < group.pages.size(); ++p) {
            art::PageChoice pages;
            (group.name == "fx" ? pages.fx : pages.osc) = p;
            panel(upper(group.name) + "_PAGE_" + std::to_string(p), pages, &group.region);
        }
    for (const fl::AssetDesc* desc : sprite_descs())
        for (size_t k = 0; k < desc->layers.size(); ++k) {
            const fl::AssetLayer& layer = desc->layers[k];
            // Layer k of sprite knob_32 becomes KNOB_32_k, and each layer is drawn at its own
            // size.
            Image img{upper(desc->name) + "_" + std::to_string(k), layer.width, layer.height, {}};
            for (float scale : artwork::SCALE_OF) {
                art::Canvas canvas(layer.width, layer.height, scale);
                art::draw_sprite(canvas, desc->name, k, layer.width, layer.height);
                img.pngs.push_back(encode(canvas));
            }
            images.push_back(std::move(img));
        }
    return images;
}

const char* const USAGE =
    "usage: brindlewax-artwork PNG_FOLDER [EMBEDDING_SOURCE] [--preview]\n"
    "Draws the faceplate, the page backgrounds and every sprite layer at the scales 1.0,\n"
    "1.5 and 2.0 as PNG files into PNG_FOLDER, which must exist, and with EMBEDDING_SOURCE\n"
    "a C++ source that embeds them. --preview adds preview@1x.png and preview@2x.png.\n";

// --preview is the only option, and it takes no value.
constexpr bw::OptionSpec OPTIONS[] = {{"--preview", {}}};

// Bytes as a string literal: printable ASCII as itself, the rest as
// three-digit octal escapes, which never swallow a following character.
void append_literal(std::string& out, const std::vector<uint8_t>& bytes) {
    out += "    \"";
    size_t column = 0;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
            out += char(b);
            column += 1;
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", b);
            out += esc;
            column += 4;
        }
        // column counts output characters rather than bytes, since an escape counts 4. Once it
        // reaches 96, the literal is closed and a new adjacent one starts, and the compiler joins
        // them back together.
        if (column >= 96) {
            out += "\"\n    \"";
            column = 0;
        }
    }
    out += "\"";
}

// The generated source first defines one byte array per image and scale inside an anonymous
// namespace. It then defines a public AssetVariant array for each image, pairing SCALE_OF[s] with
// that array and its byte count.
std::string embedding_source(const std::vector<Image>& images) {
    std::string out =
        "// Written by brindlewax-artwork; the build makes it again whenever the tool changes.\n"
        "#include \"brindlewax/artwork.hpp\"\n\nnamespace bw::artwork {\n\nnamespace {\n\n";
    for (const Image& img : images)
        for (size_t s = 0; s < img.pngs.size(); ++s) {
            out += "const unsigned char " + img.name + "_" + std::to_string(s) + "[] =\n";
            append_literal(out, img.pngs[s]);
            out += ";\n\n";
        }
    out += "}  // namespace\n\n";
    for (const Image& img : images) {
        out += "const fl::AssetVariant " + img.name + "[SCALES] = {\n";
        for (size_t s = 0; s < img.pngs.size(); ++s)
            out += "    {SCALE_OF[" + std::to_string(s) + "], {" + img.name + "_" +
                   std::to_string(s) + ", " + std::to_string(img.pngs[s].size()) + "}},\n";
        out += "};\n";
    }
    out += "\n}  // namespace bw::artwork\n";
    return out;
}

const char* SCALE_TAG[] = {"1x", "1.5x", "2x"};

// The faceplate with every sprite drawn the way the raster painters place
// them, at a value that varies from control to control.
std::vector<uint8_t> preview(const std::vector<Image>& images, size_t scale_index) {
    const float scale = artwork::SCALE_OF[scale_index];
    const fl::EditorLayout& layout = editor_layout();
    // Looking up a name that was never drawn ends the program, so a sprite missing a layer that a
    // control needs fails loudly.
    const auto image = [&](std::string_view name) -> const std::vector<uint8_t>& {
        for (const Image& img : images)
            if (img.name == name) return img.pngs[scale_index];
        fl::fatalf("artwork: no image {}", name);
    };
    // The faceplate PNG for this scale is decoded and becomes the target, so every sprite is
    // composited onto a copy of it.
    auto frame = fl::decode_png(image("FACEPLATE"));
    fl::Pixmap target = frame->view();
    const auto draw = [&](std::string_view name, const fl::Transform& t) {
        auto img = fl::decode_png(image(name));
        fl::draw_pixmap(target, 0, 0, *img, 1.0f, fl::BlendMode::source_over,
                        fl::FilterQuality::bilinear, t);
    };
    const fl::Transform base = fl::Transform::from_scale(scale);
    for (const fl::ControlSpec& s : layout.controls) {
        // Controls without an asset are skipped. Paged controls are shown only on page 0, which
        // matches the faceplate that has no page chosen.
        if (!s.asset || (s.paged && s.page != 0)) continue;
        const std::string sprite = upper(s.asset->name);
        // v takes values in tenths from 0 to 1 that change from control to control: index 1 gives
        // 37%11=4, so 0.4, and index 2 gives 74%11=8, so 0.8.
        const float v = float((s.index * 37) % 11) / 10.0f;
        // Sprite pixels are device pixels. Scaling by 1/scale before base scales by scale maps
        // them one to one at the control's logical position.
        const fl::Transform at = base.pre_translate(s.x, s.y).pre_scale(1 / scale, 1 / scale);
        if (s.kind == fl::ControlKind::knob) {
            draw(sprite + "_1", at);
            // v=0.5 points the knob straight up. With a 270-degree sweep and v=0.4, the angle is
            // -27 degrees. The rotation turns the pointer layer about the control's centre, while
            // layer 1 stays still beneath it.
            const float angle = (v - 0.5f) * s.asset->sweep_degrees;
            draw(sprite + "_0", base.pre_concat(fl::Transform::from_rotation(
                                                    angle, s.x + s.width / 2, s.y + s.height / 2))
                                    .pre_translate(s.x, s.y)
                                    .pre_scale(1 / scale, 1 / scale));
        } else if (s.kind == fl::ControlKind::fader) {
            draw(sprite + "_0", at);
            // Example: width 20 and height 100 give thumb min(12,25)=12. With v=0.4, top = y +
            // 0.6*88 = y+52.8, so v=1 puts the thumb at the top.
            const float thumb = std::min(0.6f * s.width, 0.25f * s.height);
            const float top = s.y + (1 - v) * std::max(s.height - thumb, 1.0f);
            auto lit = fl::decode_png(image(sprite + "_1"));
            fl::Paint paint;
            // The lit layer is used as a pattern anchored at the control's origin, so only the
            // strip from the thumb's middle down to the bottom shows it.
            paint.pattern = fl::Pattern{
                *lit, fl::Transform::from_translate(s.x, s.y).pre_scale(1 / scale, 1 / scale)};
            fl::fill_rect(target, {s.x, top + thumb / 2, s.width, s.y + s.height - top - thumb / 2},
                          paint, base);
            draw(sprite + "_2", base.pre_translate(s.x, top).pre_scale(1 / scale, 1 / scale));
        } else {
            // Other controls show layer 1 when v is at least 0.5, and the tab at position 0 always
            // shows it.
            draw(sprite + (v >= 0.5f || (s.kind == fl::ControlKind::tab && s.position == 0) ? "_1"
                                                                                            : "_0"),
                 at);
        }
    }
    return *fl::encode_png(*frame);
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    // At most two words are accepted: the folder and the optional source path.
    const auto line = bw::read_command_line(bw::arguments(argc, argv), OPTIONS, 2);
    if (!line) return bw::usage_error("brindlewax-artwork", line.error_message());
    if (line->help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (line->words.empty()) return bw::usage_error("brindlewax-artwork", "PNG_FOLDER is missing");
    // want_preview relies on --preview being the only option, so any option present means
    // --preview.
    const bool want_preview = !line->options.empty();
    const std::string folder(line->words[0]);
    const std::optional<std::string> source =
        line->words.size() == 2 ? std::optional<std::string>(line->words[1]) : std::nullopt;
    const bw::PathWord paths[] = {{"PNG_FOLDER", folder, "a folder name"},
                                  {"EMBEDDING_SOURCE", source}};
    if (auto named = bw::check_path_words(paths); !named)
        return bw::usage_error("brindlewax-artwork", named.error_message());
    // Where the files go is checked before anything is drawn.
    if (auto usable = bw::OutputFile::prepare("PNG_FOLDER", folder + "/faceplate@1x.png"); !usable)
        return bw::failure("brindlewax-artwork", usable.error_message());
    if (source) {
        if (auto usable = bw::OutputFile::prepare("EMBEDDING_SOURCE", *source); !usable)
            return bw::failure("brindlewax-artwork", usable.error_message());
    }
    const std::vector<Image> images = draw_all();
    const auto as_text = [](const std::vector<uint8_t>& png) {
        return std::string_view(reinterpret_cast<const char*>(png.data()), png.size());
    };
    // Every file and its bytes, prepared before the first is written: no two on one file.
    std::vector<std::pair<std::string, std::string>> files;
    for (const Image& img : images)
        for (size_t s = 0; s < img.pngs.size(); ++s) {
            std::string name = img.name;
            for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            files.emplace_back(folder + "/" + name + "@" + SCALE_TAG[s] + ".png",
                               std::string(as_text(img.pngs[s])));
        }
    // Only indexes 0 and 2 are previewed, which gives the files tagged 1x and 2x.
    if (want_preview)
        for (size_t s : {size_t{0}, size_t{2}})
            files.emplace_back(folder + "/preview@" + SCALE_TAG[s] + ".png",
                               std::string(as_text(preview(images, s))));
    // Entries before pictures are reported as PNG_FOLDER and any entry after them as
    // EMBEDDING_SOURCE, so a failure names the argument the path came from.
    const size_t pictures = files.size();
    if (source) files.emplace_back(*source, embedding_source(images));
    std::vector<bw::OutputFile> outs;
    std::vector<const bw::OutputFile*> prepared;
    // reserve keeps outs from reallocating, so the pointers stored in prepared, taken from
    // outs.back(), stay valid while the vector grows.
    outs.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // Each file is prepared against the ones already prepared, so two entries aimed at one
        // file fail here, before anything is written.
        auto out = bw::OutputFile::prepare(i < pictures ? "PNG_FOLDER" : "EMBEDDING_SOURCE",
                                           files[i].first, {}, prepared);
        if (!out) return bw::failure("brindlewax-artwork", out.error_message());
        outs.push_back(std::move(*out));
        prepared.push_back(&outs.back());
    }
    // Writing starts only after every file has been prepared. The first failed write returns, and
    // files written before it stay as written.
    for (size_t i = 0; i < files.size(); ++i) {
        if (auto w = bw::write_output(outs[i], files[i].second); !w)
            return bw::failure("brindlewax-artwork", w.error_message());
    }
    return 0;
}
