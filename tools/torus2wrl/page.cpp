#include "page.h"

#include "message.h"
#include "viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// A browser's WebGL holds about 100 bytes a vertex; past a million vertices many give up.
constexpr std::int64_t manyVertices = 1'000'000;

void writeParts(std::ostream& out, std::span<const std::string_view> parts)
{
    for (const std::string_view part : parts)
        out << part;
}

// Text for inside an HTML element: its markup characters as references.
void writeHtmlText(std::ostream& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '<':
            out << "&lt;";
            break;
        case '>':
            out << "&gt;";
            break;
        case '&':
            out << "&amp;";
            break;
        default:
            out << c;
        }
    }
}

}  // namespace

std::string sizeWarning(const SceneSize& size)
{
    const std::int64_t vertices = size.crossSection * size.spine;
    if (vertices < manyVertices)
        return {};
    return "the torus has " + std::to_string(size.crossSection) + " x " +
           std::to_string(size.spine) + " = " + std::to_string(vertices) +
           " vertices; a web browser may run out of memory or time drawing so many, and show "
           "nothing";
}

void writePage(std::ostream& out, std::string_view scene, const SceneSize& size,
               std::string_view warning)
{
    writeParts(out, viewer::pageParts[0]);
    writeHtmlText(out, pageTitle(size));
    writeParts(out, viewer::pageParts[1]);
    if (!warning.empty()) {
        out << "<p id=\"warning\">This page may not draw: ";
        writeHtmlText(out, warning);
        out << ".</p>\n";
    }
    writeParts(out, viewer::pageParts[2]);
    putScriptString(scene, [&](std::string_view piece) { out << piece; });
    writeParts(out, viewer::pageParts[3]);
}
