// Drives a written gallery in headless Chromium (puppeteer-core, Debian's
// chromium): node gallery_browser.js URL CASES.json
// CASES.json: {"names": [every item's name], "search": "WORD",
//              "player": "view/....html", "model": "view/....html"}
// Prints one line per check and "N passed, N failed" at the end; the exit
// status is 1 when any check failed.
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');

const [url, casesFile] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
let passed = 0, failed = 0;
function check(ok, what, detail) {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}${detail !== undefined ? ' - ' + JSON.stringify(detail) : ''}`);
}

// What the canvas shows: pixels unlike the background, and a hash of all.
async function picture(page) {
  return page.evaluate(() => {
    const c = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const g = copy.getContext('2d');
    g.drawImage(c, 0, 0);
    const px = g.getImageData(0, 0, copy.width, copy.height).data;
    let hash = 2166136261, unlike = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.abs(px[i] - 0x39) + Math.abs(px[i + 1] - 0x41) + Math.abs(px[i + 2] - 0x4a) > 24) ++unlike;
      for (let k = 0; k < 4; ++k) hash = Math.imul(hash ^ px[i + k], 16777619) >>> 0;
    }
    return { hash, unlike, total: px.length / 4 };
  });
}

// Frames to pass: the page draws on requestAnimationFrame.
const frames = (page, n) => page.evaluate((count) => new Promise((done) => {
  let left = count;
  const step = () => (--left <= 0 ? done() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

async function open(browser, path, messages) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  page.on('console', (m) => {
    // SwiftShader's own performance notice, which any WebGL page gets here.
    if ((m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') && !/GL Driver Message/.test(m.text()))
      messages.push(`${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => messages.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) messages.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.goto(new URL(path, url).href, { waitUntil: 'load' });
  return page;
}

async function viewer(browser, path, what, player) {
  const messages = [];
  const page = await open(browser, path, messages);
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  const ready = await page.$eval('body', (b) => b.dataset.ready);
  check(ready === 'yes', `${what}: the .glb loads`, await page.$eval('#status', (s) => s.textContent));
  await frames(page, 5);
  const first = await picture(page);
  check(first.unlike > first.total / 200, `${what}: the model is drawn`, first);
  await frames(page, 20);
  const second = await picture(page);
  check(second.hash !== first.hash, `${what}: it moves while playing`);
  await page.click('#play');
  await frames(page, 3);
  const paused = await picture(page);
  await frames(page, 20);
  check((await picture(page)).hash === paused.hash, `${what}: it keeps still while paused`);
  await page.$eval('#frame', (s) => { s.value = String(Math.floor(Number(s.max) / 2)); s.dispatchEvent(new Event('input')); });
  await frames(page, 3);
  check((await picture(page)).hash !== paused.hash, `${what}: the frame slider moves it`);
  if (player) {
    const legs = await page.$$eval('#legs option', (o) => o.map((x) => x.value));
    const torso = await page.$$eval('#torso option', (o) => o.map((x) => x.value));
    check(legs.includes('LEGS_WALK') && torso.includes('TORSO_GESTURE') && !legs.some((n) => n.startsWith('TORSO_')),
          `${what}: legs and torso animations are listed apart`, { legs, torso });
    let before = await picture(page);
    await page.select('#legs', 'LEGS_WALK');
    await page.$eval('#frame', (s) => { s.value = '3'; s.dispatchEvent(new Event('input')); });
    await frames(page, 3);
    let after = await picture(page);
    check(after.hash !== before.hash, `${what}: switching the legs' animation changes the picture`);
    before = after;
    await page.select('#torso', 'TORSO_GESTURE');
    await page.$eval('#frame', (s) => { s.value = '3'; s.dispatchEvent(new Event('input')); });
    await frames(page, 3);
    after = await picture(page);
    check(after.hash !== before.hash, `${what}: switching the torso's animation changes the picture`);
    const skins = await page.$$eval('#skin option', (o) => o.map((x) => x.value));
    check(skins.length >= 2, `${what}: skin sets are listed`, skins);
    before = after;
    const other = skins.find((s) => s !== skins[0]);
    await page.select('#skin', other);
    await page.waitForSelector(`body[data-skin="${other}"]`, { timeout: 20000 });
    await frames(page, 3);
    after = await picture(page);
    check(after.hash !== before.hash, `${what}: switching the skin set to ${other} changes the picture`);
  }
  const before = await picture(page);
  await page.click('#tags');
  await frames(page, 3);
  check((await picture(page)).hash !== before.hash, `${what}: the tags show on demand`);
  const findings = await page.$$eval('#findings li', (l) => l.length);
  check(findings > 0, `${what}: the checker's findings are listed`);
  check(messages.length === 0, `${what}: no console error or warning`, messages);
  await page.close();
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    const messages = [];
    const page = await open(browser, 'index.html', messages);
    const names = await page.$$eval('.card .name', (c) => c.map((x) => x.textContent));
    check(JSON.stringify(names) === JSON.stringify(cases.names), 'the index lists every player, then every model', names);
    // Thumbnails load lazily as they scroll into view: each is fetched here.
    const thumbs = await page.$$eval('.card img', (imgs) => Promise.all(imgs.map((i) =>
      fetch(i.src).then((r) => r.ok && r.headers.get('content-type') === 'image/png', () => false))));
    check(thumbs.length === cases.names.length && thumbs.every(Boolean), 'every card has its thumbnail', thumbs);
    await page.type('#search', cases.search);
    const shown = await page.$$eval('.card:not([hidden]) .name', (c) => c.map((x) => x.textContent));
    const expected = cases.names.filter((n) => n.toLowerCase().includes(cases.search.toLowerCase()));
    check(expected.length > 0 && expected.length < cases.names.length && JSON.stringify(shown) === JSON.stringify(expected),
          `the search box keeps the names holding "${cases.search}"`, shown);
    check(messages.length === 0, 'the index: no console error or warning', messages);
    await page.close();
    await viewer(browser, cases.player, 'player page', true);
    await viewer(browser, cases.model, 'model page', false);
  } catch (e) {
    check(false, 'the browser run', String(e && e.stack || e));
  } finally {
    await browser.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
