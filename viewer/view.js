"use strict";
// What both pages do with the viewer: start it on the page's x3d-canvas, show a VRML97
// scene in it, or put words in its place where it cannot draw.
const torusView = {
  webgl: document.createElement("canvas").getContext("webgl2") !== null,

  // Words in place of the drawing; <html data-state> becomes "error".
  problem(text) {
    const words = document.createElement("p");
    words.id = "problem";
    words.textContent = text;
    document.querySelector("x3d-canvas")?.replaceWith(words);
    document.getElementById("hint")?.remove();
    document.documentElement.dataset.state = "error";
  },

  reason: (error) => (error && error.message ? error.message : String(error)),

  // Runs the viewer's script and returns its browser for the page's x3d-canvas.
  async start() {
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
    return browser;
  },

  // Shows `scene`, VRML97 text, and waits until it is on the screen.
  async show(browser, scene) {
    // The same nodes under an X3D header, whose profile asks for nothing but what is built in.
    const text = scene.replace(/^#VRML V2\.0 utf8\n/,
                               "#X3D V3.3 utf8\nPROFILE Interchange\nCOMPONENT Geometry3D:4\n");
    await browser.replaceWorld(await browser.createX3DFromString(text));
    for (let frame = 0; frame < 3; ++frame)
      await new Promise((resolve) => requestAnimationFrame(resolve));
  },
};
