#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fl {

// Where a preset lives. Together with the preset's name it identifies one preset: a factory
// preset by its category, a user preset by its folder. "No place" is an empty optional.
struct PresetPlace {
    // A user preset in the store's root, outside any folder.
    struct Uncategorised {
        bool operator==(const Uncategorised&) const = default;
    };
    // A factory preset; the text is the category of a record of the factory table, not a copy.
    struct Factory {
        std::string_view category;
        bool operator==(const Factory&) const = default;
    };
    // A user preset in the folder of that name.
    struct Folder {
        std::string name;
        bool operator==(const Folder&) const = default;
    };

    std::variant<Uncategorised, Factory, Folder> value;

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    bool operator==(const PresetPlace&) const = default;
};

// The folder of a user folder place; none for any other.
inline std::optional<std::string> place_folder(const PresetPlace& place) {
    if (const auto* f = place.get_if<PresetPlace::Folder>()) return f->name;
    return std::nullopt;
}

// One entry of the editor's preset lists.
struct PresetRow {
    std::string name;
    PresetPlace place;
    bool operator==(const PresetRow&) const = default;
};

}  // namespace fl
