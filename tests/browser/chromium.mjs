// Drives Debian's headless Chromium through the DevTools protocol over a pipe (Node's
// standard library alone): open a page, wait for the state it reports, take a screenshot.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A browser of its own, with an empty profile, that reaches no network.
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'torus-chromium-'));
  const child = spawn(chromiumPath, [
    '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-default-apps', '--mute-audio', '--hide-scrollbars',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank',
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

// Opens `url` at width x height, waits until the page's <html data-state> is `drawn` or
// `error` (or until the timeout), and returns that state, the page's console messages and
// a PNG of the viewport.
export async function shoot(browser, url, { width = 640, height = 480, timeout = 60000 } = {}) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  const consoleMessages = [];
  const listener = (message) => {
    if (message.sessionId === sessionId && message.method === 'Runtime.consoleAPICalled')
      consoleMessages.push(message.params.args.map((a) => a.value ?? a.description).join(' '));
    if (message.sessionId === sessionId && message.method === 'Runtime.exceptionThrown')
      consoleMessages.push(message.params.exceptionDetails.exception?.description ?? 'exception');
  };
  browser.listeners.push(listener);
  try {
    await send('Runtime.enable');
    await send('Page.enable');
    await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    await send('Page.navigate', { url });
    const deadline = Date.now() + timeout;
    let state = 'loading';
    while (Date.now() < deadline) {
      const { result } = await send('Runtime.evaluate', {
        expression: 'document.documentElement && document.documentElement.dataset.state', returnByValue: true });
      state = result.value ?? 'loading';
      if (state !== 'loading') break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const { result: text } = await send('Runtime.evaluate', { expression: 'document.body ? document.body.innerText : ""', returnByValue: true });
    const { data } = await send('Page.captureScreenshot', { format: 'png' });
    return { state, text: text.value, consoleMessages, png: Buffer.from(data, 'base64') };
  } finally {
    browser.listeners.splice(browser.listeners.indexOf(listener), 1);
    await browser.send('Target.closeTarget', { targetId }).catch(() => {});
  }
}
