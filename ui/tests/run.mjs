// Runs the configurator's tests: the API's security checks, then the browser flow.
import { test } from 'node:test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { securityTests } from './api-security.mjs';
import { browserTests } from './configurator.mjs';
import { downloadReportTests } from './download-report.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const ddtool = process.env.DDTOOL || path.join(root, 'build', 'ddtool');
const artifacts = process.env.UI_ARTIFACTS || path.join(root, 'build', 'ui-artifacts');

test('API security', { concurrency: false }, (t) => securityTests(t, ddtool));
test('browser configurator', { concurrency: false }, (t) => browserTests(t, ddtool, artifacts));
test('download report, browser and command line alike', { concurrency: false }, (t) => downloadReportTests(t, ddtool));
