// Starts `ddtool serve` on a free loopback port for a test and stops it afterwards.
import { spawn } from 'node:child_process';
import http from 'node:http';

export async function startServer(ddtool, extraArgs = []) {
  // Our end of its standard input: if this process dies, the server stops by itself.
  const child = spawn(ddtool, ['serve', '--listen', '127.0.0.1:0', '--poll-ms', '300', '--stop-on-eof', ...extraArgs], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`ddtool serve did not start:\n${output}`)), 20000);
    const check = () => {
      const m = output.match(/at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', check);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ddtool serve exited (${code}):\n${output}`)); });
  });
  const tokenMatch = output.match(/\?token=([0-9a-f]+)/);
  return {
    base,
    token: tokenMatch ? tokenMatch[1] : null,
    output: () => output,
    // Stops the server; it must end cleanly (status 0: no crash, no sanitizer report).
    async stop() {
      let code = child.exitCode;
      if (code === null) {
        const exited = new Promise((resolve) => child.on('exit', (c) => resolve(c)));
        child.kill('SIGTERM');
        code = await exited;
      }
      if (code !== 0) throw new Error(`ddtool serve ended with status ${code}:\n${output}`);
    },
  };
}

// One raw HTTP request with exactly the headers given (no Origin unless asked).
export function request(base, method, path, { headers = {}, body } = {}) {
  const url = new URL(path, base);
  if (body !== undefined) headers = { 'Content-Length': Buffer.byteLength(body), ...headers };
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(data); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, body: data, json });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
