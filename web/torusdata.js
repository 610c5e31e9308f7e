"use strict";
// The page's script: hands the answers to the worker as they are typed, draws the torus it
// makes, and saves the files it makes. <html data-state> tells how the drawing stands:
// "loading", "drawn", "big" (too big to draw), "undrawn" (no scene of the file) or "error";
// data-read and data-drawn hold the answers last read and last shown, data-saved what was
// saved ("data", "scene" or "error").
(async () => {
  const page = document.documentElement;
  const fields = ["tube", "ring", "radius"].map((id) => document.getElementById(id));
  const line = document.getElementById("line");
  const notices = document.getElementById("notices");
  const progress = document.getElementById("progress");
  const status = document.getElementById("status");
  const tooBig = document.getElementById("too-big");
  const drawnWith = document.getElementById("drawn-with");
  const canvas = document.querySelector("x3d-canvas");
  const saves = { data: document.getElementById("save-data"), scene: document.getElementById("save-scene") };
  const names = { data: "torusdata.txt", scene: "torus.wrl" };

  const megabytes = (bytes) => `${(bytes / 1e6).toLocaleString("en", { maximumFractionDigits: 1 })} MB`;

  // The worker that reads compiles the module from the page's text, away from the page's
  // thread (which starts the viewer meanwhile), and hands it back for the workers that save.
  const workerUrl = URL.createObjectURL(new Blob([document.getElementById("worker").textContent],
                                                 { type: "text/javascript" }));
  const reader = new Worker(workerUrl);
  reader.postMessage({ code: document.getElementById("module").textContent });
  let compiled;
  const module = new Promise((resolve) => { compiled = resolve; });
  // A worker for one request, sent as soon as the module is compiled.
  const newWorker = (request) => {
    const worker = new Worker(workerUrl);
    module.then((compiledModule) => {
      worker.postMessage({ module: compiledModule });
      worker.postMessage(request);
    });
    return worker;
  };

  // The viewer, where the browser has WebGL 2 (the page reads and saves without it), started
  // while the worker reads the first answers.
  const webgl = torusView.webgl;
  let browser = null;
  const startViewer = async () => {
    if (!webgl) {
      torusView.problem("This page draws the torus with WebGL 2, which this browser does not " +
                        "offer or has switched off. It still reads your answers and saves " +
                        "torusdata.txt and torus.wrl, which any VRML97 browser opens.");
      return;
    }
    try {
      browser = await torusView.start();
    } catch (error) {
      torusView.problem("The torus cannot be drawn: " + torusView.reason(error));
    }
  };

  // Draws one scene at a time, the latest asked for.
  let drawing = false, nextScene = null;
  async function draw(scene, answers) {
    nextScene = { scene, answers };
    if (drawing || !browser) return;
    drawing = true;
    while (nextScene) {
      const { scene, answers } = nextScene;
      nextScene = null;
      try {
        await torusView.show(browser, scene);
        // Unless later answers came meanwhile, to be drawn or shown as not drawable.
        if (!nextScene && answers === page.dataset.read) {
          page.dataset.state = "drawn";
          page.dataset.drawn = answers;
        }
      } catch (error) {
        torusView.problem("The torus could not be drawn: " + torusView.reason(error));
        browser = null;
        nextScene = null;
      }
    }
    drawing = false;
  }

  // One read at a time: while one is out, the latest answers wait for it.
  let reading = false, pending = false, asked = null;
  const readDone = () => {
    reading = false;
    if (pending) {
      pending = false;
      ask();
    }
  };
  const ask = () => {
    if (reading) {
      pending = true;
      return;
    }
    reading = true;
    asked = fields.map((field) => field.value);
    reader.postMessage({ read: asked, draw: webgl });
  };
  reader.onmessage = async ({ data }) => {
    if (data.module) {
      compiled(data.module);
      return;
    }
    const answers = JSON.stringify(asked);
    readDone();
    if (data.error) {
      status.textContent = "These answers could not be read: " + data.error;
      return;
    }
    const { tube, ring, radius, bound } = data.reading;
    document.title = `torus ${tube} × ${ring}, radius ${radius}`;
    line.textContent = data.line ??
      `${tube.toLocaleString("en")} × ${ring.toLocaleString("en")} points, ring radius ${radius} — up to ${megabytes(bound)}`;
    notices.replaceChildren(...data.reading.notices.map((notice) => {
      const item = document.createElement("li");
      item.textContent = notice;
      return item;
    }));
    page.dataset.read = answers;
    await viewerStarted;
    if (!browser) return;
    if (data.scene === null) {
      nextScene = null;
      // torus2wrl's words where it makes no scene of the file (an infinite radius, say).
      tooBig.textContent = data.sceneError ? `torus2wrl cannot draw this file: ${data.sceneError}` :
        `A torus of ${data.vertices.toLocaleString("en")} vertices is too big to draw here; ` +
        "Save still makes its files.";
      tooBig.hidden = false;
      drawnWith.textContent = "";
      canvas.style.visibility = "hidden";
      page.dataset.state = data.sceneError ? "undrawn" : "big";
      page.dataset.drawn = answers;
      return;
    }
    tooBig.hidden = true;
    canvas.style.visibility = "";
    drawnWith.textContent = data.drawnWith
      ? `Drawn with ${data.drawnWith.tube.toLocaleString("en")} × ` +
        `${data.drawnWith.ring.toLocaleString("en")} points, so as to keep up with typing; ` +
        "the files have them all."
      : "";
    draw(data.scene, answers);
  };
  reader.onerror = (event) => {
    status.textContent = "This page cannot read the answers here: " + event.message;
    page.dataset.state = "error";
    readDone();
  };
  for (const field of fields)
    field.addEventListener("input", ask);
  document.getElementById("answers").addEventListener("submit", (event) => event.preventDefault());

  // Saves in a worker of its own, so that typing and drawing go on; a new save stops the last,
  // and says so.
  let saver = null;
  const finish = (text) => {
    saver.terminate();
    saver = null;
    progress.hidden = true;
    status.textContent = text;
    page.dataset.saving = "";
  };
  const tooLarge = (what, data) => data.ofData
    ? `${what === "data" ? names.data + " would be" : names.scene + " is made of a " + names.data + " of"} ` +
      `up to ${megabytes(data.bound)}: more than this browser can hold. The console program ` +
      "torusdata writes files of any size."
    : `${names[what]} is more than this browser can hold.`;
  for (const [what, button] of Object.entries(saves)) {
    button.addEventListener("click", () => {
      const stopped = saver ? `${names[page.dataset.saving]} was stopped; ` : "";
      if (saver) finish("");
      const answers = fields.map((field) => field.value);
      // Set before the module is ready, so that a second click stops this save.
      const worker = saver = newWorker({ save: what, fields: answers });
      page.dataset.saving = what;
      status.textContent = `${stopped}making ${names[what]}…`;
      progress.value = 0;
      progress.hidden = false;
      worker.onerror = (event) => {
        if (saver !== worker) return;
        finish(`${names[what]} was not made: ${event.message}`);
        page.dataset.saved = "error";
      };
      worker.onmessage = ({ data }) => {
        if (saver !== worker) return;
        if (data.progress !== undefined) {
          progress.value = data.progress;
          return;
        }
        if (data.handing) {
          status.textContent = `handing ${names[what]} to the browser…`;
          return;
        }
        if (data.error) {
          finish(data.error === "tooLarge" ? tooLarge(what, data)
                                           : `${names[what]} was not made: ${data.error}`);
          page.dataset.saved = "error";
          return;
        }
        // The exact size, for the answers saved, unless others were typed meanwhile.
        if (data.line && answers.every((answer, i) => answer === fields[i].value))
          line.textContent = data.line;
        const link = document.createElement("a");
        link.href = URL.createObjectURL(data.blob);
        link.download = names[what];
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        finish(`saved ${names[what]}`);
        page.dataset.saved = what;
      };
    });
  }

  ask();
  const viewerStarted = startViewer();
})().catch((error) => {
  document.documentElement.dataset.state = "error";
  document.getElementById("status").textContent = "This page cannot run here: " + error.message;
});
