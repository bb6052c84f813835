// The query loop a Playwright user would write against the same result page:
// one headless Chromium kept running between queries; each cycle loads the
// page, waits for its table, reads every element with the same snapshot
// script as Quarn's reader, blanks the page and waits for the next cycle.
// bench/peer_bench runs it and measures its process tree; this script only
// says where it is, on its standard output:
//   "reload <n>", "read <n> <cells>", "blank <n>", and "done" at the end.
//
// Usage: node loop.mjs <address> <cycles> <cycle ms> <cells> <snapshot script file>
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const [address, cyclesText, cycleMsText, cellsText, scriptFile] = process.argv.slice(2);
const cycles = Number(cyclesText), cycleMs = Number(cycleMsText), cells = Number(cellsText);
const snapshotScript = readFileSync(scriptFile, 'utf8');

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // As root, Chromium refuses its sandbox.
  chromiumSandbox: process.getuid() !== 0,
});
const page = await browser.newPage();
const sleep = (ms) => new Promise((done) => setTimeout(done, Math.max(0, ms)));

for (let n = 0; n <= cycles; ++n) {
  const started = Date.now();
  console.log(`reload ${n}`);
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction((wanted) => document.getElementsByTagName('td').length >= wanted, cells, {
    polling: 100,
    timeout: 60000,
  });
  // The snapshot script's answer, as Quarn's reader asks for it; only its
  // count of cells goes back to the measuring program.
  const found = await page.evaluate(
    (script) => {
      const answer = (0, eval)(script);
      return (answer.match(/<td/gi) || []).length;
    },
    snapshotScript,
  );
  console.log(`read ${n} ${found}`);
  await page.goto('about:blank');
  console.log(`blank ${n}`);
  await sleep(cycleMs - (Date.now() - started));
}
await browser.close();
console.log('done');
