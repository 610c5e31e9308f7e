// torusdata.html in a real headless browser (ENGINE: chromium or firefox), opened from disk:
// it draws the default torus, redraws as answers are typed key by key, and its Save buttons
// download the very bytes the native programs write for a table of answers; a big torus has
// a progress bar, a torus too big to draw or to hold says so, and without WebGL it says so
// and still saves. PAGE names the page, TORUSDATA and TORUS2WRL the native programs, PROMPTS
// their prompts in UTF-8; pictures go to SHOTS.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, statSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { nativeFiles } from '../native.mjs';
import { launchForTests, picture, settled, waitFor } from './engines.mjs';
import { decodePng } from './png.mjs';
import { failures, measure } from './picture.mjs';

const { PAGE, PROMPTS } = process.env;
const shots = process.env.SHOTS ?? tmpdir();
const url = pathToFileURL(PAGE).href;

const work = mkdtempSync(join(tmpdir(), 'torus-page-'));
const downloads = join(work, 'downloads');
mkdirSync(downloads);
mkdirSync(shots, { recursive: true });
after(() => rmSync(work, { recursive: true, force: true }));

const { engine, browser } = await launchForTests({ downloads });
after(() => browser.close());
const shotName = (name) => join(shots, `${engine.name}-page-${name}.png`);

// What the native programs write for the fields: the data file, and torus2wrl's scene of it.
const native = (name, fields) => nativeFiles(join(work, `native-${name}`), fields);

const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// Types the answers into the fields as a person does: a click, select all, delete, then each
// character; waits until the page has read them.
async function answer(tab, fields) {
  for (const [id, text] of [['tube', fields[0]], ['ring', fields[1]], ['radius', fields[2]]]) {
    await tab.click(`#${id}`);
    await tab.keys(['SelectAll', 'Backspace', ...text]);
  }
  assert.deepEqual(await tab.evaluate('["tube", "ring", "radius"].map((id) => document.getElementById(id).value)'), fields);
  await waitFor(tab, `document.documentElement.dataset.drawn === ${JSON.stringify(JSON.stringify(fields))}`);
}

// Clicks a Save button and waits for its file in the downloads folder; returns where it was
// moved to, or null and the page's words where the page made none. `watch`, if given, is
// called while the file is being made.
async function save(tab, what, name, watch = null) {
  const file = what === 'data' ? 'torusdata.txt' : 'torus.wrl';
  await tab.evaluate('delete document.documentElement.dataset.saved');
  await tab.click(what === 'data' ? '#save-data' : '#save-scene');
  const saved = await waitFor(tab, `(${watch ?? '() => null'})() ?? document.documentElement.dataset.saved`, 300000);
  if (saved === 'error') return { file: null, status: await tab.evaluate('document.getElementById("status").textContent') };
  // The browser writes the download beside its name first, then renames it.
  const target = join(downloads, file);
  const deadline = Date.now() + 120000;
  while (!(existsSync(target) && readdirSync(downloads).every((f) => !/\.(part|crdownload)$/.test(f)) &&
           statSync(target).size > 0)) {
    if (Date.now() > deadline) throw new Error(`no download of ${file}: ${readdirSync(downloads)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const kept = join(work, `${name}-${file}`);
  renameSync(target, kept);
  return { file: kept, status: await tab.evaluate('document.getElementById("status").textContent') };
}

const tab = await browser.open(url, { width: 800, height: 480 });
after(() => tab.close());

test('opened from disk, the page draws the default torus and says what it will write', async () => {
  assert.equal(await settled(tab), 'drawn');
  const png = await picture(tab, 640, 480);
  writeFileSync(shotName('default'), png);
  assert.deepEqual(failures(measure(decodePng(png))), {});
  assert.equal(await tab.evaluate('document.getElementById("line").textContent'),
    '24 × 24 points, ring radius 5 — 2,228 bytes');
  assert.equal(await tab.evaluate('document.title'), 'torus 24 × 24, radius 5');
  const prompts = readFileSync(PROMPTS, 'utf8').trimEnd().split(' ');
  assert.deepEqual(await tab.evaluate('[...document.querySelectorAll("label span")].map((s) => s.textContent)'), prompts);
  await tab.view(800, 480);
});

test('answers typed key by key redraw the torus', async () => {
  await answer(tab, ['48', '48', '3']);
  assert.equal(await settled(tab), 'drawn');
  const png = await picture(tab, 640, 480);
  writeFileSync(shotName('typed'), png);
  const fat = measure(decodePng(png));
  assert.deepEqual(failures(fat), {});
  assert.equal(await tab.evaluate('document.title'), 'torus 48 × 48, radius 3');
  // A ring radius of 3 around a tube of radius 1: the hole is half the ring's width, and the
  // ring covers more of the picture than the default's thinner ring.
  const thin = measure(decodePng(readFileSync(shotName('default'))));
  assert.ok(fat.share > 1.3 * thin.share, `the typed torus covers ${fat.share}, the default ${thin.share}`);
  await tab.view(800, 480);
});

test('a torus of many points is drawn with fewer, in a moment, and says so', async () => {
  await answer(tab, ['300', '300', '5']);
  assert.equal(await settled(tab), 'drawn');
  assert.equal(await tab.evaluate('document.getElementById("drawn-with").textContent'),
    'Drawn with 99 × 99 points, so as to keep up with typing; the files have them all.');
  const png = await picture(tab, 640, 480);
  writeFileSync(shotName('fewer'), png);
  assert.deepEqual(failures(measure(decodePng(png))), {});
  await answer(tab, ['24', '24', '5']);
  assert.equal(await tab.evaluate('document.getElementById("drawn-with").textContent'), '');
  await tab.view(800, 480);
});

// Answers as a person might type them, and what the page must say of them.
const cases = [
  { name: 'defaults', fields: ['24', '24', '5'], line: '24 × 24 points, ring radius 5 — 2,228 bytes' },
  { name: 'full-width', fields: ['８', '30', '3.5'],
    notices: ['"８" is not a number; tube points: 24 (the default)',
              '"８" is not a number; ring points: 24 (the default)',
              '"８" is not a number; ring radius: 5 (the default)'] },
  // What a question leaves unread goes on to the next, as at the console.
  { name: 'letters', fields: ['abc', '6', '2'],
    notices: ['"abc" is not a number; tube points: 24 (the default)',
              '"abc" is not a number; ring points: 24 (the default)',
              '"abc" is not a number; ring radius: 5 (the default)'] },
  { name: 'later-letters', fields: ['6', '30', 'x'], notices: ['"x" is not a number; ring radius: 5 (the default)'] },
  { name: 'negative', fields: ['-5', '-5', '-5'], line: '-5 × -5 points, ring radius -5 — 164 bytes' },
  { name: 'exponent', fields: ['1e3', '6', '1e3'] },
  { name: 'radius-1e15', fields: ['9', '9', '1e15'], line: '9 × 9 points, ring radius 1e+15 — 1,046 bytes' },
  { name: 'infinite-radius', fields: ['4', '4', '1e999'], sceneError: "torusdata.txt:9: 'inf' is not a number" },
];
for (const c of cases) {
  test(`answers ${c.fields.join(' | ')}: the files the programs write`, async () => {
    await answer(tab, c.fields);
    if (c.line) assert.equal(await tab.evaluate('document.getElementById("line").textContent'), c.line);
    if (c.notices)
      assert.deepEqual(await tab.evaluate('[...document.querySelectorAll("#notices li")].map((li) => li.textContent)'), c.notices);
    const expected = native(c.name, c.fields);
    const data = await save(tab, 'data', c.name);
    assert.ok(data.file, data.status);
    assert.ok(readFileSync(data.file).equals(readFileSync(expected.data)), 'torusdata.txt differs');
    const scene = await save(tab, 'scene', c.name);
    if (c.sceneError) {
      assert.equal(scene.file, null);
      assert.match(scene.status, new RegExp(c.sceneError.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      assert.equal(expected.scene, null);
    } else {
      assert.ok(scene.file, scene.status);
      assert.ok(readFileSync(scene.file).equals(readFileSync(expected.scene)), 'torus.wrl differs');
    }
  });
}

test('a torus of tens of megabytes: too big to draw, saved with a progress bar', async () => {
  const fields = ['400000', '400000', '5'];
  await answer(tab, fields);
  assert.equal(await tab.evaluate('document.documentElement.dataset.state'), 'big');
  assert.match(await tab.evaluate('document.getElementById("too-big").textContent'), /too big to draw/);
  assert.match(await tab.evaluate('document.getElementById("line").textContent'), /^400,000 × 400,000 points, ring radius 5 — up to /);
  await tab.evaluate('window.progressSeen = 0');
  const watch = `() => { const p = document.getElementById("progress");
    if (!p.hidden && p.value > 0 && p.value < 1) window.progressSeen = Math.max(window.progressSeen, p.value); return null; }`;
  const data = await save(tab, 'data', 'big', watch);
  const expected = native('big', fields);
  assert.equal(digest(data.file), digest(expected.data), 'torusdata.txt differs');
  assert.ok(await tab.evaluate('window.progressSeen') > 0, 'no progress bar was seen');
  assert.equal(await tab.evaluate('document.getElementById("progress").hidden'), true);
  assert.match(await tab.evaluate('document.getElementById("line").textContent'),
    new RegExp(`— ${statSync(expected.data).size.toLocaleString('en')} bytes$`));
  const scene = await save(tab, 'scene', 'big');
  assert.equal(digest(scene.file), digest(expected.scene), 'torus.wrl differs');
});

test('a torus larger than a browser can hold: a clear message, and no file', async () => {
  await answer(tab, ['2147483647', '2147483647', '5']);
  const data = await save(tab, 'data', 'huge');
  assert.equal(data.file, null);
  assert.match(data.status, /torusdata\.txt would be up to [\d,.]+ MB: more than this browser can hold/);
  assert.deepEqual(readdirSync(downloads), []);
});

test('without WebGL the page says so in words, and still saves the file', async () => {
  const plain = await engine.launch({ webgl: false, downloads });
  try {
    const page = await plain.open(url, { width: 800, height: 480 });
    assert.equal(await settled(page), 'error');
    const text = await page.evaluate('document.body.innerText');
    assert.match(text, /WebGL 2, which this browser does not offer/);
    assert.doesNotMatch(text, /Drag/);
    await waitFor(page, 'document.getElementById("line").textContent.endsWith("2,228 bytes")');
    const data = await save(page, 'data', 'no-webgl');
    assert.ok(readFileSync(data.file).equals(readFileSync(native('no-webgl', ['24', '24', '5']).data)));
  } finally {
    await plain.close();
  }
});
