#pragma once

#include "answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads the answer to one question into `field`, with the reader for its type. When none can
// be read, `field` keeps its value and the result tells a person so, naming the question:
// "\"８\" is not a number; tube points: 24 (the default)", or "no answer; ..." at the end of
// input.
std::optional<std::string> readAnswer(Input& input, std::int32_t& field, std::string_view name);
std::optional<std::string> readAnswer(Input& input, double& field, std::string_view name);

// `text` without its leading ASCII white space.
std::string_view withoutLeadingSpace(std::string_view text);

// A count as a person reads it, grouped by commas: "2,228".
std::string grouped(std::uint64_t n);

// An answer as the console shows it: a count as it is, a radius as short as it is exact
// ("5", "0.5", "1e+15").
std::string shown(std::int32_t n);
std::string shown(double x);
