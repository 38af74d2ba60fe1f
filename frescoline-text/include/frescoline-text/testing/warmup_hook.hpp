#pragma once
// Seams for tests: the system fallback's warm-up calls the warm-up hook on its
// own thread once the setup is loaded, just before it orders the fonts, and
// the ordering hook as it orders them, the ordering's lock held. Null for
// none; set them before the first call of FontFallback::system().
namespace fl::testing {

void set_warmup_hook(void (*hook)());
void set_ordering_hook(void (*hook)());

}  // namespace fl::testing
