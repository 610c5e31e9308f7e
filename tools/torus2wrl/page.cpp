#include "page.h"

#include "viewer.h"

#include <cstdio>
#include <ostream>

namespace {

// A browser's WebGL holds about 100 bytes a vertex; past a million vertices many give up.
constexpr std::int64_t manyVertices = 1'000'000;

constexpr std::string_view head = R"(<!DOCTYPE html>
<html lang="en" data-state="loading">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>torus</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #aaa; font: 13px/1.4 sans-serif; }
body { display: flex; flex-direction: column; }
x3d-canvas { display: block; flex: 1; min-height: 0; width: 100%; }
footer { padding: 4px 8px; background: #111; }
footer p { margin: 0; }
a { color: #ccc; }
#warning, #problem { color: #fc6; }
#problem { flex: 1; margin: 2em; font-size: 16px; }
</style>
</head>
<body>
<x3d-canvas splashScreen="false" notifications="false" contextMenu="false" timings="false"></x3d-canvas>
<footer>
)";

// The viewer runs from text the page holds: run as a script element of its own it would take
// that element's empty src as its base URL and fail, and it would fetch its style sheet and
// the components of the VRML97 profile, which a page opened from disk cannot.
constexpr std::string_view run = R"(<script>
"use strict";
(async () => {
  const page = document.documentElement;
  const problem = (text) => {
    const words = document.createElement("p");
    words.id = "problem";
    words.textContent = text;
    document.querySelector("x3d-canvas").replaceWith(words);
    page.dataset.state = "error";
  };
  try {
    if (!document.createElement("canvas").getContext("webgl2")) {
      problem("This page draws the torus with WebGL 2, which this browser does not offer or " +
              "has switched off. The scene is in the page's source as VRML97 text, and " +
              "torus2wrl writes it as a file that any VRML97 browser opens.");
      return;
    }
    // Outside this element's own run the viewer takes the page's address as its base URL.
    await new Promise((resolve) => setTimeout(resolve));
    (0, eval)(document.getElementById("viewer").textContent);
    const canvas = document.querySelector("x3d-canvas");
    const browser = X3D.getBrowser(canvas);
    // The viewer keeps its view hidden until its style sheet loads: it is here already.
    const style = document.createElement("style");
    style.textContent = document.getElementById("viewer-style").textContent;
    canvas.shadowRoot.prepend(style);
    canvas.shadowRoot.querySelector(".x_ite-private-browser").style.display = "";
    // The same nodes under an X3D header, whose profile asks for nothing but what is built in.
    const text = scene.replace(/^#VRML V2\.0 utf8\n/,
                               "#X3D V3.3 utf8\nPROFILE Interchange\nCOMPONENT Geometry3D:4\n");
    await browser.replaceWorld(await browser.createX3DFromString(text));
    for (let frame = 0; frame < 3; ++frame)
      await new Promise((resolve) => requestAnimationFrame(resolve));
    page.dataset.state = "drawn";
  } catch (error) {
    problem("The torus could not be drawn: " + (error && error.message ? error.message : error));
  }
})();
</script>
</body>
</html>
)";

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

// A JavaScript string literal of `text`, with nothing in it that could end its script
// element or start a comment there: '<', '>' and '&' as escapes too.
void writeJsString(std::ostream& out, std::string_view text)
{
    out << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out << "\\n";
        } else if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out << escape;
        } else {
            out << c;
        }
    }
    out << '"';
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

void writePage(std::ostream& out, std::string_view scene, std::string_view warning)
{
    out << head;
    if (!warning.empty()) {
        out << "<p id=\"warning\">This page may not draw: ";
        writeHtmlText(out, warning);
        out << ".</p>\n";
    }
    out << "<p>Drag to turn the torus. Drawn by <a href=\"https://create3000.github.io/x_ite/\">"
        << viewer::name
        << "</a>, under the MIT licence: its text, and those of the libraries it bundles, are in "
           "this page's source.</p>\n</footer>\n";
    out << "<script type=\"text/plain\" id=\"viewer-licence\">\n";
    writeParts(out, viewer::licenceText);
    out << "</script>\n<script type=\"text/plain\" id=\"viewer-style\">\n";
    writeParts(out, viewer::styleText);
    out << "</script>\n<script type=\"text/plain\" id=\"viewer\">\n";
    writeParts(out, viewer::scriptText);
    out << "</script>\n<script>\nconst scene = ";
    writeJsString(out, scene);
    out << ";\n</script>\n" << run;
}
