// Loads exports in three.js (GLTFLoader, MeshoptDecoder) inside Debian's
// chromium and holds every primitive's morphed positions at two key times to
// the MD3 frames they come from; any console error fails.
//   node gltf_three.js NPM_DIR SERVE_URL MD3_FILE ANIMATION GLB...
'use strict';
const fs = require('fs');
const [npm, url, md3File, animation, ...glbs] = process.argv.slice(2);
const puppeteer = require(npm + '/node_modules/puppeteer-core');

// The surfaces of an MD3: name and frames of integer coordinates.
function readMd3(bytes) {
  const b = Buffer.from(bytes);
  const name = (at) => b.toString('latin1', at, at + 64).split('\0')[0];
  const surfaces = [];
  let at = b.readInt32LE(100);
  for (let s = 0; s < b.readInt32LE(84); ++s) {
    const frames = b.readInt32LE(at + 72), verts = b.readInt32LE(at + 80);
    const xyz = at + b.readInt32LE(at + 100), list = [];
    for (let f = 0; f < frames; ++f) {
      const v = [];
      for (let i = 0; i < verts; ++i) {
        const p = xyz + (f * verts + i) * 8;
        v.push([b.readInt16LE(p), b.readInt16LE(p + 2), b.readInt16LE(p + 4)]);
      }
      list.push(v);
    }
    surfaces.push({name: name(at + 4), frames: list});
    at += b.readInt32LE(at + 104);
  }
  return surfaces;
}

async function main() {
  const surfaces = readMd3(fs.readFileSync(md3File));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  let failed = false;
  try {
    for (const glb of glbs) {
      const page = await browser.newPage();
      const errors = [];
      page.on('console', (m) => {
        // SwiftShader's note on its own speed is no fault of the file.
        if (m.type() === 'error' && !m.text().includes('GL Driver Message')) errors.push(m.text());
      });
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(url + '/page.html', {waitUntil: 'load'});
      const result = await page.evaluate(async (file, anim) => {
        return await window.sample(file, anim);
      }, glb, animation);
      await page.close();
      if (errors.length) {
        console.log(`${glb}: console errors: ${errors.join(' | ')}`);
        failed = true;
      }
      if (result.error) {
        console.log(`${glb}: ${result.error}`);
        failed = true;
        continue;
      }
      let compared = 0, worst = 0;
      for (const prim of result.prims) {
        // The other parts' surfaces are no part of this MD3.
        const s = surfaces.find((x) => x.name === prim.surface);
        if (!s) continue;
        for (const sample of prim.samples) {
          const frame = s.frames[Math.min(sample.frame, s.frames.length - 1)];
          for (let i = 0; i < frame.length; ++i) {
            // The file's (x, y, z) is glTF's (y, z, x), in units of 1/64.
            const want = [frame[i][1] / 64, frame[i][2] / 64, frame[i][0] / 64];
            const got = sample.positions[prim.vertexOf[i]];
            for (let k = 0; k < 3; ++k) worst = Math.max(worst, Math.abs(want[k] - got[k]));
            ++compared;
          }
        }
      }
      if (!compared || worst > 2e-3) {
        console.log(`${glb}: ${compared} positions compared, worst difference ${worst}`);
        failed = true;
      } else {
        console.log(`${glb}: ${compared} positions within ${worst}`);
      }
    }
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
}
main().catch((e) => {
  console.log(String(e));
  process.exit(1);
});
