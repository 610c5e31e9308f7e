// The core reaching up to the console: refused likewise.
#include "console.h"
