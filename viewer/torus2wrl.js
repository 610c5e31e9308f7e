"use strict";
(async () => {
  const page = document.documentElement;
  const problem = (text) => {
    const words = document.createElement("p");
    words.id = "problem";
    words.textContent = text;
    document.querySelector("x3d-canvas").replaceWith(words);
    document.getElementById("hint").remove();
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
