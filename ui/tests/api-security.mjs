// The API as a hostile client sees it: Origin, token, Host, bad JSON, oversized bodies, and the
// protect code never coming back.
import assert from 'node:assert/strict';
import { startServer, request } from './server.mjs';

export async function securityTests(t, ddtool) {
  await t.test('loopback server: Origin, Host, JSON and body-size checks', async () => {
    const server = await startServer(ddtool);
    try {
      const base = server.base;
      const origin = base.replace(/\/$/, '');
      const page = await request(base, 'GET', '/');
      assert.equal(page.status, 200);
      const cookie = page.headers['set-cookie'][0].split(';')[0];
      assert.match(cookie, /^ddc_client=[0-9a-f]{32}$/);
      const write = JSON.stringify({ name: 'parHystereseWidth', value: '0.3' });
      const cases = [
        { what: 'no Origin', headers: { Cookie: cookie }, body: write, status: 403, error: /names no Origin/ },
        { what: 'foreign Origin', headers: { Cookie: cookie, Origin: 'http://evil.example' }, body: write, status: 403, error: /cross-origin/ },
        { what: 'Origin on another port', headers: { Cookie: cookie, Origin: 'http://127.0.0.1:1' }, body: write, status: 403, error: /cross-origin/ },
        { what: 'broken JSON', headers: { Cookie: cookie, Origin: origin }, body: '{"name":', status: 400, error: /not JSON/ },
        { what: 'JSON that is not an object', headers: { Cookie: cookie, Origin: origin }, body: '[1,2]', status: 400, error: /JSON object/ },
        { what: 'value of the wrong type', headers: { Cookie: cookie, Origin: origin }, body: '{"name":"parHystereseWidth","value":3}', status: 400, error: /'value' must be a string/ },
        { what: 'unknown variable', headers: { Cookie: cookie, Origin: origin }, body: '{"name":"parHysteresWidth","value":"1"}', status: 400, error: /did you mean 'parHystereseWidth'/ },
        { what: 'locked device', headers: { Cookie: cookie, Origin: origin }, body: write, status: 422, error: /cannot write parHystereseWidth/ },
      ];
      for (const c of cases) {
        const r = await request(base, 'POST', '/api/write', { headers: c.headers, body: c.body });
        assert.equal(r.status, c.status, `${c.what}: ${r.body}`);
        assert.match(r.json.error, c.error, c.what);
      }
      const big = await request(base, 'POST', '/api/compare', {
        headers: { Cookie: cookie, Origin: origin, 'Content-Type': 'application/json' }, body: 'x'.repeat(2 * 1024 * 1024) });
      assert.equal(big.status, 413, 'an oversized body is refused');
      const badSet = await request(base, 'POST', '/api/compare', { headers: { Cookie: cookie, Origin: origin }, body: '{"values": 5}' });
      assert.equal(badSet.status, 400, badSet.body);
      assert.ok(badSet.json.error.length > 0);
      const rebinding = await request(base, 'GET', '/api/info', { headers: { Host: 'attacker.example:80' } });
      assert.equal(rebinding.status, 403, 'a page served under another host name gets nothing');
      const lang = await request(base, 'GET', '/api/menu?name=Main_MENU&lang=xx');
      assert.equal(lang.status, 400);
      const bytes = await request(base, 'GET', '/api/menu?name=%FF%FE');
      assert.equal(bytes.status, 400, 'a name that is not UTF-8 is a bad request, not a failure');
      assert.match(bytes.json.error, /no menu named/);

      // The protect code is accepted, never echoed, and never printed by the server.
      const unlock = await request(base, 'POST', '/api/unlock', {
        headers: { Cookie: cookie, Origin: origin }, body: JSON.stringify({ code: '862' }) });
      assert.equal(unlock.status, 200, unlock.body);
      assert.ok(!unlock.body.includes('862'));
      const wrongType = await request(base, 'POST', '/api/unlock', {
        headers: { Cookie: cookie, Origin: origin }, body: JSON.stringify({ code: 'x9x7x' }) });
      assert.equal(wrongType.status, 422);
      assert.ok(!wrongType.body.includes('x9x7x'), 'a mistyped code is not echoed');
      const menu = await request(base, 'GET', '/api/menu?name=Diagnostics_MENU');
      const code = menu.json.entries.find((e) => e.name === 'parProtectCode');
      assert.equal(code.value, '***');
      assert.equal(code.edit.current, undefined);
      assert.ok(!JSON.stringify(code).includes('862'));

      // Another browser (another client cookie) cannot write while the first one holds the device.
      const ok = await request(base, 'POST', '/api/write', { headers: { Cookie: cookie, Origin: origin }, body: write });
      assert.equal(ok.status, 200, ok.body);
      const other = await request(base, 'POST', '/api/write', {
        headers: { Cookie: 'ddc_client=0123456789abcdef0123456789abcdef', Origin: origin }, body: write });
      assert.equal(other.status, 409);
      assert.match(other.json.error, /Another browser is editing this device/);

      // Looking at an element changes nothing; selecting it is an edit, with the same checks.
      const look = await request(base, 'GET', '/api/element?n=5');
      assert.equal(look.json.selected, false);
      assert.ok(look.json.values.some((v) => v.name === 'parResistance_5' && !v.valid));
      const foreignSelect = await request(base, 'POST', '/api/element', {
        headers: { Cookie: 'ddc_client=0123456789abcdef0123456789abcdef', Origin: origin }, body: '{"n":"5"}' });
      assert.equal(foreignSelect.status, 409);
      const select = await request(base, 'POST', '/api/element', { headers: { Cookie: cookie, Origin: origin }, body: '{"n":"5"}' });
      assert.equal(select.status, 200, select.body);
      assert.equal(select.json.selected, true);
      assert.ok(select.json.values.some((v) => v.name === 'parResistance_5' && v.valid));
      const badElement = await request(base, 'POST', '/api/element', { headers: { Cookie: cookie, Origin: origin }, body: '{"n":"17"}' });
      assert.equal(badElement.status, 400);
      assert.match(badElement.json.error, /element must be 1 to 16, or 20/);
    } finally {
      await server.stop();
    }
    // As a value of its own: a port number or a token may hold the same digits.
    assert.ok(!/(?<![0-9A-Za-z])862(?![0-9A-Za-z])/.test(server.output()), 'the server printed the protect code');
  });

  await t.test('token server: every request needs the printed token', async () => {
    const server = await startServer(ddtool, ['--require-token']);
    try {
      const base = server.base;
      const origin = base.replace(/\/$/, '');
      assert.match(server.token, /^[0-9a-f]{32}$/);
      const noToken = await request(base, 'GET', '/api/info');
      assert.equal(noToken.status, 401);
      assert.match(noToken.json.error, /token/);
      assert.equal((await request(base, 'GET', '/')).status, 401);
      assert.equal((await request(base, 'GET', '/?token=00000000000000000000000000000000')).status, 401);
      const first = await request(base, 'GET', `/?token=${server.token}`);
      assert.equal(first.status, 303, 'the first visit turns the token into a cookie');
      assert.equal(first.headers.location, '/');
      const tokenCookie = first.headers['set-cookie'].find((c) => c.startsWith('ddc_token='));
      assert.match(tokenCookie, /HttpOnly/);
      assert.match(tokenCookie, /SameSite=Strict/);
      const cookie = tokenCookie.split(';')[0];
      const info = await request(base, 'GET', '/api/info', { headers: { Cookie: cookie } });
      assert.equal(info.status, 200);
      assert.equal(info.json.token_required, true);
      assert.ok(!info.body.includes(server.token), 'no response repeats the token');
      const post = await request(base, 'POST', '/api/release', { headers: { Origin: origin } });
      assert.equal(post.status, 401, 'a state-changing request without the token is refused');
      const withToken = await request(base, 'POST', '/api/release', { headers: { Cookie: cookie, Origin: origin } });
      assert.equal(withToken.status, 200);
      const header = await request(base, 'GET', '/api/info', { headers: { 'X-DDC-Token': server.token } });
      assert.equal(header.status, 200);
    } finally {
      await server.stop();
    }
  });
}
