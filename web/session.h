#pragma once

#include "extrusion.h"
#include "torus.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the page's three fields answer, read as the console reads a person's three lines.
struct Reading {
    TorusParameters params;
    std::vector<std::string> notices;  // the console's notices, without its name
    std::uint64_t bound = 0;           // bytes the file has at most
    // Beside each field, how its text was read where not by its own question alone: "not
    // read; its question took \"34\" from the tube points field", or empty.
    std::array<std::string, 3> marks;
};

// Reads the answers the way torusdata reads them at a terminal: each field is the line typed
// at its question, an empty field the end-of-input key that skips just that question, and
// what a line leaves unread goes on to the next question, as at the console.
Reading readFields(std::string_view tube, std::string_view ring, std::string_view radius);

// A file's size as the page tells it: "2,228 bytes", or where `bytes` is only a bound, "up to
// 52,510.2 MB".
std::string sizeText(std::uint64_t bytes, bool bound = false);

// The page's line for what will be written: "24 × 24 points, ring radius 5 — 2,228 bytes",
// or "… — up to 52,510.2 MB".
std::string describe(const TorusParameters& params, std::uint64_t bytes, bool bound = false);

// The answers in short: "24 × 24, radius 5".
std::string answersText(const TorusParameters& params);

// Told how far a long piece of work is: done of total.
using Progress = void (*)(std::int64_t done, std::int64_t total);

// Hands the data file for `params`, as torusdata writes it, to `sink` in pieces, telling
// `progress` how far it is. Returns 0 or the errno value of the first failure.
int writeData(const TorusParameters& params, OutputSink sink, void* context,
              Progress progress = nullptr);

// Hands the scene torus2wrl makes of that file to `sink`, telling `progress` how far the file
// is, then how far the scene is. Returns 0, or -1 with torus2wrl's message
// ("torusdata.txt:9: 'inf' is not a number") in `message`, or the errno value of a failure
// of the sink.
int writeSceneOf(const TorusParameters& params, OutputSink sink, void* context,
                 std::string& message, Progress progress = nullptr);
