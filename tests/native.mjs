// The native programs the pages' files are compared with: TORUSDATA and TORUS2WRL.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

// Runs torusdata, then torus2wrl, in `folder` (made here) with the fields as three lines of
// standard input; the paths of the data file and of the scene (null where torus2wrl refuses
// the file).
export function nativeFiles(folder, fields) {
  mkdirSync(folder);
  execFileSync(process.env.TORUSDATA, { cwd: folder, input: fields.map((f) => f + '\n').join(''),
                                        stdio: ['pipe', 'ignore', 'ignore'] });
  try {
    execFileSync(process.env.TORUS2WRL, { cwd: folder, stdio: 'ignore' });
  } catch {}
  const scene = join(folder, 'torus.wrl');
  return { data: join(folder, 'torusdata.txt'), scene: existsSync(scene) ? scene : null };
}
