// read_library on any bytes: never crashes; an accepted library imports into a store without
// failing, and the store written out reads back as a library.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frescoline/memory_preset_store.hpp"
#include "frescoline/preset_library.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)fl::is_preset_library(text);
    auto library = fl::read_library(text);
    if (!library) return 0;

    fl::MemoryPresetStore store;
    const fl::ImportReport report =
        fl::import_library(store, *library, fl::ProductInfo{"Brindlewax", "0.1.7"});
    (void)fl::import_summary(report);
    if (report.imported + report.skipped.size() < library->presets.size()) std::abort();

    const fl::LibraryText written = fl::write_library(store, std::nullopt);
    auto back = fl::read_library(written.text);
    if (!back || back->presets.size() != written.count || written.count != report.imported)
        std::abort();
    return 0;
}
