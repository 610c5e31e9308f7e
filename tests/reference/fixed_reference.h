#pragma once

#include <string>

// x as the data file prints it, by the rules applied literally to the exact decimal
// expansion: the first 17 significant digits, raised when the 18th is 5 or more, then three
// decimals, raised when the fourth is 5 or more. Slow and independent of writeFixed.
std::string referenceFixed(double x);

// The same, right-aligned with spaces in at least `width` characters.
std::string referenceFixed(double x, int width);
