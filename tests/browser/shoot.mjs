// node shoot.mjs PAGE.html OUT.png [WIDTHxHEIGHT]: a picture of a page as headless Chromium
// draws it, for scripts/preview.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './chromium.mjs';
import { shoot } from './engines.mjs';

const [page, out, size = '640x480'] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const browser = await launch();
try {
  const shot = await shoot(browser, pathToFileURL(resolve(page)).href, { width, height });
  writeFileSync(out, shot.png);
  if (shot.state !== 'drawn') {
    console.error(`preview: the page did not draw (${shot.state}): ${shot.text}`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
}
