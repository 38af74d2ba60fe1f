#pragma once
// The instrument's pictures: PNG variants at the scales 1.0, 1.5 and 2.0 of
// the faceplate, the six page backgrounds and every sprite layer. The build
// draws them with the artwork tool and compiles the files in.
#include "frescoline-model/binding_records.hpp"

// Every image by its name: the faceplate, the pages of the fx and osc page
// groups, then each sprite's layers in layer order.
// clang-format off
#define BW_ARTWORK_IMAGES(X)                                                                  \
    X(FACEPLATE)                                                                              \
    X(FX_PAGE_0) X(FX_PAGE_1) X(FX_PAGE_2) X(FX_PAGE_3) X(OSC_PAGE_0) X(OSC_PAGE_1)           \
    X(KNOB_24_0) X(KNOB_24_1) X(KNOB_32_0) X(KNOB_32_1) X(KNOB_52_0) X(KNOB_52_1)             \
    X(FADER_18X62_0) X(FADER_18X62_1) X(FADER_18X62_2)                                        \
    X(KEY_30X15_0) X(KEY_30X15_1) X(KEY_44X17_0) X(KEY_44X17_1) X(KEY_50X17_0)                \
    X(KEY_50X17_1) X(KEY_52X17_0) X(KEY_52X17_1) X(KEY_54X19_0) X(KEY_54X19_1)                \
    X(KEY_56X17_0) X(KEY_56X17_1) X(KEY_62X17_0) X(KEY_62X17_1) X(KEY_64X15_0)                \
    X(KEY_64X15_1) X(KEY_68X22_0) X(KEY_68X22_1) X(KEY_98X17_0) X(KEY_98X17_1)
// clang-format on

namespace bw::artwork {

inline constexpr size_t SCALES = 3;
inline constexpr float SCALE_OF[SCALES] = {1.0f, 1.5f, 2.0f};

#define BW_ARTWORK_DECLARE(name) extern const fl::AssetVariant name[SCALES];
BW_ARTWORK_IMAGES(BW_ARTWORK_DECLARE)
#undef BW_ARTWORK_DECLARE

}  // namespace bw::artwork

namespace bw {

// The editor's background: 1120 x 570 logical pixels.
const fl::AssetLayer& faceplate_layer();

}  // namespace bw
