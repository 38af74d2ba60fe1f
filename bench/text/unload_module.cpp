// Stands in for a plug-in module whose editor draws text: opening it makes the
// system fallback, as an editor's first text engine does.
#include "frescoline-text/font_fallback.hpp"

extern "C" __attribute__((visibility("default"))) void bw_bench_open_editor() {
    fl::FontFallback::system();
}

extern "C" __attribute__((visibility("default"))) void bw_bench_first_fallback() {
    fl::FontFallback::system()->find(U'\u65E5');
}
