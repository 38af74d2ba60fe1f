# Writes OUT, a C++ source holding the bytes of IN as the array SYMBOL and its
# length SYMBOL_size. Run with cmake -P by bw_embed_file.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
"#include <cstddef>
#include <cstdint>
extern const uint8_t ${SYMBOL}[];
extern const size_t ${SYMBOL}_size;
alignas(16) const uint8_t ${SYMBOL}[${size}] = {
${bytes}
};
const size_t ${SYMBOL}_size = ${size};
")
file(RENAME ${OUT}.tmp ${OUT})
