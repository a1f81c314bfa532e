// One fault case through both front ends: a data set whose position 3 the download cannot restore
// (positions need the second access level), downloaded with a read-back. The page must report what
// `ddtool download --verify` reports, line for line, and must not call it complete.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

function ddtoolIn(ddtool, stateHome, args) {
  const r = spawnSync(ddtool, args, { env: { ...process.env, XDG_STATE_HOME: stateHome, NO_COLOR: '1' }, encoding: 'utf8', timeout: 120000 });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

export async function downloadReportTests(t, ddtool) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ddc-ui-download-'));
  const cliState = path.join(work, 'state');
  fs.mkdirSync(cliState);
  const server = await startServer(ddtool);
  const dir = path.join(work, 'profile');
  let browser;
  try {
    // A fresh probe holds position 3 at 1.4 m; the file asks for 1.5 m.
    const original = path.join(work, 'original.json');
    const up = ddtoolIn(ddtool, cliState, ['upload', '-o', original]);
    assert.equal(up.status, 0, up.err);
    const doc = JSON.parse(fs.readFileSync(original, 'utf8'));
    doc.values.parPosition3.v = 1.5;
    const edited = path.join(work, 'edited.json');
    fs.writeFileSync(edited, JSON.stringify(doc, null, 1));

    const cli = ddtoolIn(ddtool, cliState, ['download', '--verify', edited]);
    assert.equal(cli.status, 1, cli.err);
    const cliLines = cli.err.trim().split('\n');
    const cliProblems = cliLines.filter((l) => l.startsWith('ddtool: download: ')).map((l) => l.slice('ddtool: '.length));
    const cliCounts = cliLines.find((l) => l.startsWith('downloaded ')).split('; ')[0];
    assert.ok(cliProblems.some((l) => l.startsWith('download: parPosition3 (position 3) not restored: the file has 1.500 m, the device 1.400 m')),
      cli.err);

    browser = await chromium.launchPersistentContext(dir, { executablePath: CHROMIUM, headless: true, args: ARGS });
    const page = browser.pages()[0] || await browser.newPage();
    await page.goto(`${server.base}#transfer`);
    await page.check('#download-verify');
    await page.setInputFiles('#download-file', edited);
    await page.click('#download-button');
    const summary = page.locator('#transfer-summary', { hasText: 'Download ' });
    await summary.waitFor({ timeout: 120000 });
    const head = await page.evaluate(() => document.querySelector('#transfer-summary').firstChild.textContent);
    assert.match(head, /^Download ended with problems: /, 'a setting not restored is no complete download');
    // The page's session has seen some values already (left unchanged, not written again), so only
    // the written and verified counts may differ.
    const counts = (text) => text.replace(/^downloaded \d+ values/, 'downloaded N values').replace(/, \d+ verified,/, ', N verified,');
    assert.equal(counts(head.replace(/^Download ended with problems: /, '').split('; ')[0]), counts(cliCounts));
    const pageProblems = await page.locator('#transfer-summary ul.problems li').allTextContents();
    assert.deepEqual(pageProblems, cliProblems);
    assert.equal(await page.locator('#message.error').count(), 1, 'said as an error');
  } finally {
    if (browser) await browser.close().catch(() => {});
    await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}
