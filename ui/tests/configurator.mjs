// The device window end to end in headless Chromium (the system's browser, driven by
// playwright-core): menus, values with units, a refused edit, unlock, an edit seen live by a second
// browser, an upload, the tank picture checked against the device, and screenshots of each view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer, request } from './server.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A browser of its own (fresh profile): its own cookies, so the server sees another person.
async function openBrowser(profiles) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ddc-ui-profile-'));
  profiles.push(dir);
  return chromium.launchPersistentContext(dir, {
    executablePath: CHROMIUM, headless: true, args: ARGS, viewport: { width: 1280, height: 900 },
  });
}

const row = (page, name) => page.locator(`tr[data-variable="${name}"]`);
const trimmed = (s) => String(s).trim();

async function editValue(page, name, value) {
  const r = row(page, name);
  await r.locator('button.edit-button').click();
  const input = r.locator('form.edit input, form.edit select').first();
  await input.fill(value);
  await r.locator('form.edit button[type=submit]').click();
}

export async function browserTests(t, ddtool, artifacts) {
  fs.mkdirSync(artifacts, { recursive: true });
  const server = await startServer(ddtool);
  const profiles = [];
  const savedSet = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ddc-ui-set-')), 'device-data-set.json');
  const browsers = [];
  try {
    const base = server.base;
    const first = await openBrowser(profiles);
    browsers.push(first);
    const page = first.pages()[0] || await first.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    // Everything the page loads comes from the server itself.
    const foreign = [];
    page.on('request', (r) => { if (!r.url().startsWith(base)) foreign.push(r.url()); });

    await t.test('walk to a menu and see a value with its unit', async () => {
      await page.goto(base);
      await page.locator('#tree a', { hasText: 'basic setup' }).click();
      await page.waitForURL(/#menu\/Basic_Setup_MENU$/);
      const distance = row(page, 'parMeasuredDistance');
      await distance.waitFor();
      const api = (await request(base, 'GET', '/api/values?names=parMeasuredDistance')).json.parMeasuredDistance;
      assert.equal(trimmed(await distance.locator('td.value').textContent()), trimmed(api.value));
      assert.equal(await distance.locator('td.unit').textContent(), 'm');
      assert.match(trimmed(api.value), /^\d+\.\d{3}$/);
      assert.equal(await row(page, 'parLiquidAverageTemperature').locator('td.unit').textContent(), '°C');
      assert.match(await row(page, 'parLiquidAverageTemperature').getAttribute('class'), /read-only/);
      await page.screenshot({ path: path.join(artifacts, 'menu.png'), fullPage: true });
    });

    await t.test('a row the rules keep read-only has no editor and says which rule', async () => {
      for (const name of ['parHystereseWidth', 'parLiquidAverageTemperature']) {
        const r = row(page, name);
        assert.match(await r.getAttribute('class'), /read-only/, name);
        assert.equal(await r.locator('button.edit-button').count(), 0, `${name} offers no editor`);
      }
      const why = await row(page, 'parHystereseWidth').locator('.why').textContent();
      assert.match(why, /cannot write parHystereseWidth: .* can be written at the first access level \(now: locked\)/);
      await page.screenshot({ path: path.join(artifacts, 'refused-edit.png'), fullPage: true });
    });

    // A second browser looks at the same menu before the edit: it must see the new value pushed.
    const second = await openBrowser(profiles);
    browsers.push(second);
    const other = second.pages()[0] || await second.newPage();
    await other.goto(`${base}#menu/Basic_Setup_MENU`);
    await row(other, 'parHystereseWidth').waitFor();
    await other.locator('#live.on').waitFor();

    await t.test('unlock with the protect code, never kept in the page', async () => {
      const unlocked = page.waitForResponse((r) => r.url().includes('/api/unlock'));
      await page.fill('#protect-code', '862');
      assert.equal(await page.getAttribute('#protect-code', 'type'), 'password');
      await page.click('#unlock-form button[type=submit]');
      const response = await unlocked;
      assert.equal(response.status(), 200);
      assert.ok(!(await response.text()).includes('862'), 'the answer does not repeat the code');
      await page.locator('#message.info', { hasText: 'Protect code entered.' }).waitFor();
      assert.equal(await page.inputValue('#protect-code'), '');
      const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, document.cookie]));
      assert.ok(!stored.includes('862'));
      // Once unlocked the configuration is editable.
      await page.waitForFunction(() => !document.querySelector('tr[data-variable="parHystereseWidth"]').classList.contains('read-only'));
    });

    await t.test('edit, and see the new value in a second browser', async () => {
      await editValue(page, 'parHystereseWidth', '0.25');
      await page.locator('#message.info', { hasText: 'hysterese width: 0.250 m written.' }).waitFor();
      assert.equal(trimmed(await row(page, 'parHystereseWidth').locator('td.value').textContent()), '0.250');
      // Pushed by the server's event stream, no reload.
      await other.waitForFunction(() => document.querySelector('tr[data-variable="parHystereseWidth"] td.value').textContent.trim() === '0.250');
      await other.screenshot({ path: path.join(artifacts, 'second-browser.png'), fullPage: true });
    });

    await t.test('a second browser that tries to write is told who holds the device', async () => {
      await editValue(other, 'parGasOffset', '0.2');
      await other.locator('#message.error', { hasText: 'Another browser is editing this device' }).waitFor();
      await row(other, 'parGasOffset').locator('button.cancel').click();
    });

    await t.test('run an upload to the end with its progress and summary', async () => {
      await page.goto(`${base}#transfer`);
      await page.click('#upload-button');
      await page.locator('#transfer-summary', { hasText: 'Upload complete' }).waitFor({ timeout: 60000 });
      const [value, max] = await page.evaluate(() => [document.getElementById('progress').value, document.getElementById('progress').max]);
      assert.ok(max > 1, 'the progress bar knew how many entries there were');
      assert.equal(value, max, 'the progress bar ran to the end');
      assert.match(await page.locator('#transfer-summary').textContent(), /0 not read/);
      await page.screenshot({ path: path.join(artifacts, 'upload.png'), fullPage: true });
      const saved = await request(base, 'GET', '/api/dataset');
      assert.equal(saved.status, 200);
      assert.equal(saved.headers['content-disposition'], 'attachment; filename="device-data-set.json"');
      assert.equal(saved.json.values.parHystereseWidth.v, 0.25);
      fs.writeFileSync(savedSet, saved.body);
    });

    await t.test('the tank picture shows every element at its position with its value', async () => {
      await page.goto(`${base}#tank`);
      await page.locator('#tank-svg g.element').first().waitFor();
      const count = Number(trimmed((await request(base, 'GET', '/api/read?names=parElementNumber')).json.parElementNumber.value));
      const elements = page.locator('#tank-svg g.element');
      assert.equal(await elements.count(), count);
      const names = [];
      for (let k = 1; k <= count; k++) names.push(`parPosition${k}`, `parTemperature${k}`);
      names.push('parMeasuredDistance', 'WaterLevel', 'parGasAverageTemperature', 'parLiquidAverageTemperature');
      // The device's values, read through the server's own session.
      const device = (await request(base, 'GET', `/api/read?names=${names.join(',')}`)).json;
      let previousY = Infinity;
      for (let k = 1; k <= count; k++) {
        const g = page.locator(`#tank-svg g.element[data-number="${k}"]`);
        assert.equal(await g.getAttribute('data-position'), trimmed(device[`parPosition${k}`].value), `element ${k} position`);
        assert.equal(await g.getAttribute('data-temperature'), trimmed(device[`parTemperature${k}`].value), `element ${k} temperature`);
        assert.match(await g.locator('text').textContent(), new RegExp(`^${k}: ${trimmed(device[`parTemperature${k}`].value)} °C at `));
        const y = Number(await g.locator('circle').getAttribute('cy'));
        assert.ok(y < previousY, `element ${k} is drawn above element ${k - 1}`);
        previousY = y;
      }
      assert.equal(await page.getAttribute('#tank-svg g.level', 'data-value'), trimmed(device.parMeasuredDistance.value));
      assert.equal(await page.getAttribute('#tank-svg g.water-bottom', 'data-value'), trimmed(device.WaterLevel.value));
      assert.equal(await page.getAttribute('#tank-svg text.gas-average', 'data-value'), trimmed(device.parGasAverageTemperature.value));
      assert.equal(await page.getAttribute('#tank-svg text.liquid-average', 'data-value'), trimmed(device.parLiquidAverageTemperature.value));
      await page.screenshot({ path: path.join(artifacts, 'tank.png'), fullPage: true });
    });

    await t.test('the tank follows a new level live', async () => {
      await page.goto(`${base}#menu/Basic_Setup_MENU`);
      await editValue(page, 'parMeasuredDistance', '2.5');
      await page.locator('#message.info', { hasText: 'measured dist.: 2.500 m written.' }).waitFor({ timeout: 10000 }).catch(async (e) => { throw new Error(`${e.message}: ${await page.locator('#message').textContent()}`); });
      await other.goto(`${base}#tank`);
      await other.waitForFunction(() => document.querySelector('#tank-svg g.level')?.getAttribute('data-value') === '2.500');
    });

    await t.test('compare the device with the saved data set, then download it', async () => {
      await page.goto(`${base}#menu/Basic_Setup_MENU`);
      await editValue(page, 'parHystereseWidth', '0.3');
      await page.locator('#message.info', { hasText: 'hysterese width: 0.300 m written.' }).waitFor();
      await page.goto(`${base}#transfer`);
      await page.setInputFiles('#compare-file', savedSet);
      await page.click('#compare-button');
      await page.locator('#transfer-summary', { hasText: 'entries differ' }).waitFor({ timeout: 60000 });
      const changed = page.locator('#compare-rows tr.setting[data-variable="parHystereseWidth"] td.value');
      assert.deepEqual(await changed.allTextContents(), ['0.300 m', '0.250 m']);
      await page.screenshot({ path: path.join(artifacts, 'compare.png'), fullPage: true });
      await page.setInputFiles('#download-file', savedSet);
      await page.click('#download-button');
      await page.locator('#transfer-summary', { hasText: 'Download complete' }).waitFor({ timeout: 60000 });
      const now = (await request(base, 'GET', '/api/read?names=parHystereseWidth')).json.parHystereseWidth;
      assert.equal(trimmed(now.value), '0.250', 'the download put the saved value back');
    });

    await t.test('element calibration, identity and status, languages, offline view', async () => {
      await page.goto(`${base}#element`);
      await page.selectOption('#element-select', '3');
      await page.locator('#element-values td.value[data-name="parResistance_3"]').waitFor();
      assert.notEqual(await page.locator('#element-values td.value[data-name="parResistance_3"]').textContent(), 'not valid now');
      // The module's labels, not the collection's member names; read-only rows get no editor.
      const elementText = await page.locator('#element-values').textContent();
      assert.ok(!/ZEROADJUST|RESISTANCE/.test(elementText), elementText);
      const editors = await page.locator('#element-values tr:not(.read-only) button.edit-button').count();
      assert.equal(await page.locator('#element-values tr.read-only button.edit-button').count(), 0);
      assert.equal(editors, await page.locator('#element-values tr:not(.read-only)').count());
      await page.screenshot({ path: path.join(artifacts, 'element.png'), fullPage: true });

      await page.goto(`${base}#identity`);
      await page.locator('#identity-values td.value[data-name="tag"]').waitFor();
      await page.locator('#status-values li').first().waitFor();
      await page.screenshot({ path: path.join(artifacts, 'identity.png'), fullPage: true });
      await page.selectOption('#lang', 'de');
      await page.locator('#status-values strong', { hasText: 'Gerätestatus' }).waitFor();

      await page.selectOption('#lang', 'en');
      await page.check('#offline');
      await page.waitForURL(/#menu\/Main_MENU_OFFLINE$/);
      await page.locator('#tree-title', { hasText: 'offline' }).waitFor();
      await page.locator('#menu-entries a').first().click();
      await page.locator('#menu-title', { hasText: '(offline)' }).waitFor();
      assert.equal(await page.locator('#menu-entries button.edit-button').count(), 0, 'offline values are not edited here');
      await page.screenshot({ path: path.join(artifacts, 'offline.png'), fullPage: true });
    });

    assert.deepEqual(pageErrors, [], 'the page raised no script error');
    assert.deepEqual(foreign, [], 'the page loaded nothing from elsewhere');
  } finally {
    for (const b of browsers) await b.close().catch(() => {});
    await server.stop();
    for (const d of profiles) fs.rmSync(d, { recursive: true, force: true });
    fs.rmSync(path.dirname(savedSet), { recursive: true, force: true });
  }
}
