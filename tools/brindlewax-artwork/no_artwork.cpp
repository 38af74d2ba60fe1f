// The tool draws the artwork from the layout, so it is built before any
// artwork exists: every image here has empty variants.
#include "brindlewax/artwork.hpp"

namespace bw::artwork {

#define BW_ARTWORK_EMPTY(name) const fl::AssetVariant name[SCALES] = {};
BW_ARTWORK_IMAGES(BW_ARTWORK_EMPTY)
#undef BW_ARTWORK_EMPTY

}  // namespace bw::artwork
