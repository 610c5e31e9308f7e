#pragma once

// Where a file is mounted, from the mount tables in /proc (Linux).

#include <string>

#include <sys/stat.h>

namespace mounts {

// Whether `file`, named `base` in the folder open at `folder`, is the root of a mount (a bind
// mount's source, a container's -v file:file): in this process's mount namespace, and in every
// other one this process may read (all, for root). Such a mount goes on showing the earlier
// file after a rename. False where there is no /proc to tell.
bool mountedElsewhere(int folder, const std::string& base, const struct stat& file);

}  // namespace mounts
