#pragma once

#include <span>
#include <string_view>

// The VRML97 viewer that torus2wrl's pages carry, built in from a pinned npm package; a
// build made without npm has none.
namespace viewer {

extern const bool available;
extern const std::string_view name;  // with its version, "X_ITE 15.0.1"
// Its files, each in pieces to be written one after the other: the script, its style sheet
// and its licence (its own and those of the libraries it bundles).
extern const std::span<const std::string_view> scriptText;
extern const std::span<const std::string_view> styleText;
extern const std::span<const std::string_view> licenceText;

}  // namespace viewer
