// What a picture of the torus must show, each as a check that returns null when it holds and
// else says what is wrong. A pixel belongs to the ring when it is brighter than the black
// background by more than `lit`.
const lit = 40;

export function measure({ width, height, rgb }) {
  const at = (x, y) => (y * width + x) * 3;
  const ring = (x, y) => { const i = at(x, y); return rgb[i] + rgb[i + 1] + rgb[i + 2] > lit; };
  // Runs of ring pixels along a row or a column.
  const runs = (points) => {
    let count = 0, inside = false;
    for (const [x, y] of points) {
      const now = ring(x, y);
      if (now && !inside) ++count;
      inside = now;
    }
    return count;
  };
  const row = (y) => Array.from({ length: width }, (_, x) => [x, y]);
  const column = (x) => Array.from({ length: height }, (_, y) => [x, y]);

  let covered = 0, unmatched = 0;
  const greenOverRed = [], blueOverRed = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      if (!ring(x, y)) {
        if (ring(width - 1 - x, y)) ++unmatched;
        continue;
      }
      ++covered;
      if (!ring(width - 1 - x, y)) ++unmatched;
      const i = at(x, y), [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
      // Lit by the diffuse colour mostly: neither in shadow nor in the white highlight.
      if (r > 80 && r < 230) {
        greenOverRed.push(g / r);
        blueOverRed.push(b / r);
      }
    }
  }
  // Kinks in the brightness along rows, well inside the ring: smooth shading has none to
  // speak of, a facet edge is one (a second difference over `kink`).
  const kink = 10;
  const brightness = (x, y) => { const i = at(x, y); return rgb[i] + rgb[i + 1] + rgb[i + 2]; };
  let inside = 0, kinks = 0;
  for (let y = 2; y < height - 2; ++y) {
    for (let x = 3; x < width - 3; ++x) {
      let interior = true;
      for (let d = -3; d <= 3 && interior; ++d)
        interior = ring(x + d, y) && ring(x, y + Math.sign(d) * Math.min(2, Math.abs(d)));
      if (!interior) continue;
      ++inside;
      if (Math.abs(brightness(x - 1, y) - 2 * brightness(x, y) + brightness(x + 1, y)) > kink) ++kinks;
    }
  }
  const median = (values) => values.length ? values.sort((a, b) => a - b)[values.length >> 1] : NaN;
  const cx = width >> 1, cy = height >> 1;
  let hole = 0;
  for (let y = cy - 5; y <= cy + 5; ++y)
    for (let x = cx - 5; x <= cx + 5; ++x)
      if (ring(x, y)) ++hole;
  return {
    share: covered / (width * height),
    holeCovered: hole,
    rowRuns: runs(row(cy)),
    columnRuns: runs(column(cx)),
    asymmetry: covered ? unmatched / (2 * covered) : 1,
    greenOverRed: median(greenOverRed),
    blueOverRed: median(blueOverRed),
    kinkShare: inside ? kinks / inside : 1,
  };
}

// The diffuse colour of the scene's material, 0.8 0.55 0.25.
const green = 0.55 / 0.8, blue = 0.25 / 0.8;

export const checks = {
  covers: (m) => m.share > 0.08 && m.share < 0.6 ? null : `the ring covers ${(100 * m.share).toFixed(1)} % of the picture`,
  hole: (m) => m.holeCovered === 0 ? null : `the centre is not background: ${m.holeCovered} of 121 pixels are lit`,
  crossings: (m) => m.rowRuns === 2 && m.columnRuns === 2 ? null : `the middle row crosses the ring ${m.rowRuns} times, the middle column ${m.columnRuns}`,
  symmetric: (m) => m.asymmetry < 0.02 ? null : `${(100 * m.asymmetry).toFixed(1)} % of the ring has no mirror image`,
  colour: (m) => Math.abs(m.greenOverRed - green) < 0.08 && Math.abs(m.blueOverRed - blue) < 0.08 ? null
    : `green/red ${m.greenOverRed.toFixed(3)} and blue/red ${m.blueOverRed.toFixed(3)}, not ${green.toFixed(3)} and ${blue.toFixed(3)}`,
  smooth: (m) => m.kinkShare < 0.02 ? null : `${(100 * m.kinkShare).toFixed(2)} % of the ring's inner pixels sit on a kink in its shading`,
};

// The checks that fail, with what each found.
export function failures(measures) {
  return Object.fromEntries(Object.entries(checks)
    .map(([name, check]) => [name, check(measures)]).filter(([, problem]) => problem));
}
