// Drives Debian's headless Chromium through the DevTools protocol over a pipe (Node's
// standard library alone): open a page, wait for the state it reports, take a screenshot.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A browser of its own, with an empty profile, that reaches no network; `extraArgs` are more
// of Chromium's switches.
export async function launch(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'torus-chromium-'));
  const child = spawn(chromiumPath, [
    '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-default-apps', '--mute-audio', '--hide-scrollbars',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', ...extraArgs, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const writer = child.stdio[3], reader = child.stdio[4];
  const pending = new Map(), listeners = [];
  let nextId = 1, buffered = Buffer.alloc(0);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  reader.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (let end; (end = buffered.indexOf(0)) >= 0; buffered = buffered.subarray(end + 1)) {
      const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
      if (message.id && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} (${message.error.code})`));
        else resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    writer.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  const close = async () => {
    try { await send('Browser.close'); } catch { child.kill(); }
    await exited;
    rmSync(profile, { recursive: true, force: true });
  };
  const failed = exited.then((code) => { throw new Error(`chromium ended (${code}): ${stderr.slice(-2000)}`); });
  failed.catch(() => {});
  try {
    await Promise.race([send('Browser.getVersion'), failed]);
  } catch (error) {
    await close();
    throw error;
  }
  return { send, listeners, close };
}

// Opens `url`, waits until the page's <html data-state> is no longer `loading` (or until the
// timeout), and returns that state, the page's text and console messages, and a PNG of its
// x3d-canvas element sized width x height (of the whole view where it has none).
export async function shoot(browser, url, { width = 640, height = 480, timeout = 60000 } = {}) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate',
      { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(exceptionDetails.text);
    return result.value;
  };
  const view = (viewHeight) => send('Emulation.setDeviceMetricsOverride',
    { width, height: viewHeight, deviceScaleFactor: 1, mobile: false });
  const consoleMessages = [];
  const listener = (message) => {
    if (message.sessionId !== sessionId) return;
    if (message.method === 'Runtime.consoleAPICalled')
      consoleMessages.push(message.params.args.map((a) => a.value ?? a.description).join(' '));
    if (message.method === 'Runtime.exceptionThrown')
      consoleMessages.push(message.params.exceptionDetails.exception?.description ?? 'exception');
  };
  browser.listeners.push(listener);
  try {
    await send('Runtime.enable');
    await send('Page.enable');
    await view(height);
    await send('Page.navigate', { url });
    const deadline = Date.now() + timeout;
    let state = 'loading';
    while (state === 'loading' && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      state = (await evaluate('document.documentElement && document.documentElement.dataset.state')) ?? 'loading';
    }
    const box = () => evaluate(`(() => {
      const r = (document.querySelector('x3d-canvas') ?? document.documentElement).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    })()`);
    let clip = await box();
    if (clip.height !== height) {
      // The page's footer takes some of the view: grow the view so that the canvas has the size.
      await view(height + Math.round(height - clip.height));
      await evaluate('new Promise((resolve) => { let n = 5; const next = () => --n ? requestAnimationFrame(next) : resolve(); requestAnimationFrame(next); })');
      clip = await box();
    }
    const text = await evaluate('document.body ? document.body.innerText : ""');
    const { data } = await send('Page.captureScreenshot', { format: 'png', clip: { ...clip, scale: 1 } });
    return { state, text, consoleMessages, png: Buffer.from(data, 'base64') };
  } finally {
    browser.listeners.splice(browser.listeners.indexOf(listener), 1);
    await browser.send('Target.closeTarget', { targetId }).catch(() => {});
  }
}
