// The scene library reaching up to the output files: the build must refuse it, as the scene
// does not link the output library and so does not see its headers.
#include "output_file.h"
