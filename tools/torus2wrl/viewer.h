#pragma once

#include <span>
#include <string_view>

// torus2wrl's web page, with the VRML97 viewer built in from a pinned npm package; a build
// made without npm has none.
namespace viewer {

extern const bool available;
// The page's text around its three blanks (the title, the warning and the scene), each part
// in pieces to be written one after the other.
extern const std::span<const std::string_view> pageParts[4];

}  // namespace viewer
