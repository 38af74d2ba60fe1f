#pragma once
// A seam for tests: the system fallback's warm-up calls the hook on its own
// thread once the setup is loaded, just before it orders the fonts. Null for
// none; set it before the first call of FontFallback::system().
namespace fl::testing {

void set_warmup_hook(void (*hook)());

}  // namespace fl::testing
