// The viewer of a build made without npm: none.
#include "viewer.h"

namespace viewer {

const bool available = false;
const std::string_view name;
const std::span<const std::string_view> scriptText;
const std::span<const std::string_view> styleText;
const std::span<const std::string_view> licenceText;

}  // namespace viewer
