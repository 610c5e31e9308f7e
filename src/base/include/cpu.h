#pragma once

// Whether this CPU runs AVX2 and FMA, for the loops that have a version built for them.
bool hasAvx2AndFma();
