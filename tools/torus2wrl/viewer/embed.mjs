// Writes a C++ source holding the viewer's files as text, for torus2wrl to put into its
// pages: node embed.mjs DIST OUTPUT, DIST being x_ite's dist folder.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dist, output] = process.argv.slice(2);
const version = JSON.parse(readFileSync(join(dist, '..', 'package.json'), 'utf8')).version;

// ISO C++ promises string literals of 65536 characters: each file goes in pieces below that.
const pieceBytes = 16384;

// A string literal of these bytes: printable ASCII as it is, all else as three octal digits.
function literal(bytes) {
  let text = '"';
  for (const byte of bytes) {
    if (byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f)
      text += String.fromCharCode(byte);
    else
      text += '\\' + byte.toString(8).padStart(3, '0');
  }
  return text + '"';
}

function pieces(name, file) {
  const bytes = readFileSync(join(dist, file));
  // The page holds each file in a script element, which this would end early.
  if (/<\/script|<!--/i.test(bytes.toString('latin1')))
    throw new Error(`${file} holds text that would end its script element`);
  const parts = [];
  for (let at = 0; at < bytes.length; at += pieceBytes)
    parts.push('    ' + literal(bytes.subarray(at, at + pieceBytes)) + ',');
  return `const std::string_view ${name}Parts[] = {\n${parts.join('\n')}\n};\n`;
}

writeFileSync(output, `// Made by embed.mjs from x_ite ${version}: do not edit.
#include "viewer.h"

namespace viewer {

const bool available = true;
const std::string_view name = "X_ITE ${version}";

namespace {
${pieces('script', 'x_ite.min.js')}
${pieces('style', 'x_ite.css')}
${pieces('licence', 'LICENSE.md')}
}  // namespace

const std::span<const std::string_view> scriptText = scriptParts;
const std::span<const std::string_view> styleText = styleParts;
const std::span<const std::string_view> licenceText = licenceParts;

}  // namespace viewer
`);
