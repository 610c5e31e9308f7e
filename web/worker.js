"use strict";
// The page's worker: runs the module, away from the page's typing and drawing. Asked first
// { code } (the module in base64, answered with the compiled { module } and the program's
// { words }) or { module }, then { read: [tube, ring, radius], draw } or { save: "data" |
// "scene", fields }. Answers a read with the module's reading ({ line, notices, marks, title,
// drawn, … }) and { bytes, scene, sceneError } (or { error }), and a save with { reading },
// { progress }es, then { handing } and { blob, line }, or { error, reading }.

// A read counts the file's bytes where it is at most this long: a moment, not a wait.
const countedBytes = 16 << 20;
// The largest file a page hands to the browser: above it a Blob or an array may not be had.
const heldBytes = 2 ** 31 - 1;

let exports = null;
let pieces = null;   // what page.write keeps; null while it only counts
let written = 0;
let onProgress = null;

// The few calls of the C library's the module makes: no environment, and what it would
// print (an abort's message) on the console.
const wasi = {
  fd_write(fd, iovs, count, wrote) {
    // Addresses come as signed 32-bit numbers: those past 2 GiB as negative ones.
    iovs >>>= 0;
    wrote >>>= 0;
    const view = new DataView(exports.memory.buffer);
    let total = 0, text = "";
    for (let i = 0; i < count; ++i) {
      const at = view.getUint32(iovs + 8 * i, true), length = view.getUint32(iovs + 8 * i + 4, true);
      text += new TextDecoder().decode(new Uint8Array(exports.memory.buffer, at, length));
      total += length;
    }
    if (text) console.error(text);
    view.setUint32(wrote, total, true);
    return 0;
  },
  environ_sizes_get(count, size) {
    const view = new DataView(exports.memory.buffer);
    view.setUint32(count >>> 0, 0, true);
    view.setUint32(size >>> 0, 0, true);
    return 0;
  },
  environ_get() { return 0; },
  fd_seek() { return exports.noSeek(); },   // nothing here can seek
  fd_close() { return 0; },
  proc_exit(code) { throw new Error(`the module ended (${code})`); },
};

const page = {
  write(at, size) {
    size >>>= 0;
    written += size;
    if (pieces) {
      try {
        pieces.push(new Uint8Array(exports.memory.buffer, at >>> 0, size).slice());
      } catch {
        return exports.noMemory();  // this browser holds no more
      }
    }
    return 0;
  },
  progress(done, total) {
    if (onProgress) onProgress(done, total);
  },
};

function start(module) {
  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi, page });
  exports = instance.exports;
  exports._initialize();
}

// Hands the answers to the module and reads them.
function read(fields) {
  const encoded = fields.map((field) => new TextEncoder().encode(field));
  const at = exports.answersBuffer(...encoded.map((bytes) => bytes.length)) >>> 0;
  let end = at;
  for (const bytes of encoded) {
    new Uint8Array(exports.memory.buffer, end, bytes.length).set(bytes);
    end += bytes.length;
  }
  return JSON.parse(text(exports.readAnswers()));
}

// A NUL-terminated UTF-8 text of the module's, at an address the module returned.
function text(address) {
  const memory = new Uint8Array(exports.memory.buffer);
  const at = address >>> 0, end = memory.indexOf(0, at);
  if (end < 0) throw new Error("the module's text has no end");
  return new TextDecoder().decode(memory.subarray(at, end));
}

// Runs `make` (the module's data or scene) keeping what it writes; { pieces }, or { error }
// with words for a person ("tooLarge" where memory ran out).
function make(make) {
  pieces = [];
  written = 0;
  try {
    const status = make();
    if (status === 0) return { pieces };
    if (status === -1) return { error: text(exports.lastMessage()) || "torus2wrl made no scene" };
    return { error: status === exports.noMemory() ? "tooLarge" : `error ${status}` };
  } catch (error) {
    // A run that fails ends the module's: a new one serves the next request.
    start(module);
    const memory = error instanceof RangeError || error instanceof WebAssembly.RuntimeError;
    return { error: memory ? "tooLarge" : String(error && error.message ? error.message : error) };
  } finally {
    pieces = null;
  }
}

let module = null;
onmessage = ({ data }) => {
  if (data.code) {
    const binary = atob(data.code), bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    module = new WebAssembly.Module(bytes);
    start(module);
    postMessage({ module, words: JSON.parse(text(exports.pageWords())) });
    return;
  }
  if (data.module) {
    module = data.module;
    start(module);
    return;
  }
  if (data.read) {
    try {
      postMessage(readAnswers(data.read, data.draw));
    } catch (error) {
      start(module);
      postMessage({ error: String(error && error.message ? error.message : error) });
    }
    return;
  }
  if (data.save) {
    const reading = read(data.fields);
    postMessage({ reading });
    if (reading.bound > heldBytes) {
      postMessage({ error: "tooLarge", reading, ofData: true });
      return;
    }
    // A scene is made in two stages, the data file and then its scene, each counted from 0:
    // one bar, half for each.
    const stages = data.save === "data" ? 1 : 2;
    let last = 0, stage = 0, before = 0;
    onProgress = (done, total) => {
      const part = total > 0 ? done / total : 1;
      if (part < before && stage + 1 < stages) ++stage;
      before = part;
      const now = Date.now();
      if (now - last < 100) return;
      last = now;
      postMessage({ progress: (stage + part) / stages });
    };
    const made = make(() => (data.save === "data" ? exports.makeData() : exports.makeScene()));
    onProgress = null;
    if (!made.pieces) {
      postMessage({ error: made.error, reading, ofData: data.save === "data" });
      return;
    }
    postMessage({ handing: true });
    const blob = new Blob(made.pieces, { type: data.save === "data" ? "text/plain" : "model/vrml" });
    postMessage({ blob, line: data.save === "data" ? text(exports.describeBytes(blob.size)) : null });
  }
};

// What the page shows of the answers `fields`: what they read as, the file's size where it
// is quickly counted, and the scene to draw where `draw` (with fewer points where the reading
// says so).
function readAnswers(fields, draw) {
  const reading = read(fields);
  const answer = { ...reading, bytes: null, scene: null };
  if (reading.bound <= countedBytes) {
    written = 0;
    if (exports.makeData() === 0) {
      answer.bytes = written;
      answer.line = text(exports.describeBytes(written));
    }
  }
  if (draw) {
    const made = make(() => exports.makeDrawnScene());
    answer.scene = made.pieces ? new TextDecoder().decode(concat(made.pieces)) : null;
    answer.sceneError = made.pieces ? null : made.error;
  }
  return answer;
}

function concat(pieces) {
  const all = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return all;
}
