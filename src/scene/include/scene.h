#pragma once

#include "torus.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// What is wrong with a data file, and on which line (from 1).
struct SceneFault {
    int line;
    std::string message;
};

// The fault as a message names it, after the file it was found in: "torusdata.txt:2: ...".
std::string faultMessage(std::string_view file, const SceneFault& fault);

// How many points each list of a scene has, its closing point included, and how wide it is.
struct SceneSize {
    std::int64_t crossSection = 0;
    std::int64_t spine = 0;
    double spineRadius = 0.0;  // the spine's closing x: the ring radius less 1, as printed
};

// Reads a torus data file (a crossSection list of x z points and a spine list of x y z
// points, each closed by a line without a comma) from `in` and writes a VRML97 scene of the
// torus to `out`: an Extrusion holding the points as printed, and a viewpoint that shows it
// whole. Returns the first fault of the input; `out` then holds a partial scene. Tells the
// lists' sizes in `size`, if given.
std::optional<SceneFault> writeScene(std::istream& in, std::ostream& out,
                                     SceneSize* size = nullptr);

// The size of the scene of the data file written for `params`: the lists' points, the closing
// ones included, and the spine radius as the file prints it.
SceneSize sceneSizeOf(const TorusParameters& params);

// The title of a page of the scene: the torus's points and its ring radius, "torus 24 × 24,
// radius 5". The web page's module gives it too, for the answers it reads.
std::string pageTitle(const SceneSize& size);
