// The viewer of a build made without npm: none.
#include "viewer.h"

namespace viewer {

const bool available = false;
const std::span<const std::string_view> pageParts[4];

}  // namespace viewer
