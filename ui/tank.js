// The tank picture: the probe's elements at their positions, coloured by temperature, the liquid
// level, the water bottom and the two average temperatures, drawn from /api/tank data.
'use strict';

(function () {
  const NS = 'http://www.w3.org/2000/svg';
  const W = 720, H = 560, TOP = 30, BOTTOM = 520, TANK_X = 140, TANK_W = 220, PROBE_X = 250;

  function el(name, attrs, text) {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Blue for the coldest element, red for the warmest; all one colour when they agree.
  function colour(t, lo, hi) {
    const f = hi > lo ? Math.min(1, Math.max(0, (t - lo) / (hi - lo))) : 0.5;
    const hue = 240 - 240 * f;
    return `hsl(${hue.toFixed(0)}, 75%, 50%)`;
  }

  function trim(s) { return String(s).trim(); }

  function draw(container, d) {
    const lengthUnit = d.parDistanceUnit.shown;
    const elements = d.elements;
    const heights = [d.parProbeLength.v, d.parMeasuredDistance.v, ...elements.map((e) => e.position.v)];
    const span = Math.max(1e-6, ...heights.filter((h) => Number.isFinite(h))) * 1.08;
    const y = (h) => BOTTOM - (BOTTOM - TOP) * Math.max(0, h) / span;
    const temps = elements.map((e) => e.temperature.v);
    const lo = Math.min(...temps), hi = Math.max(...temps);

    const svg = el('svg', { viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': 'tank picture', id: 'tank-svg' });
    svg.append(el('title', {}, 'Tank with the probe\'s elements'));
    // Tank walls, liquid and water.
    svg.append(el('rect', { x: TANK_X, y: TOP, width: TANK_W, height: BOTTOM - TOP, fill: '#f1f4f7', stroke: '#44546a', 'stroke-width': 2 }));
    const level = d.parMeasuredDistance.v, water = d.WaterLevel.v;
    svg.append(el('rect', { x: TANK_X + 1, y: y(level), width: TANK_W - 2, height: BOTTOM - y(level), fill: '#cfe3f6', class: 'liquid' }));
    svg.append(el('rect', { x: TANK_X + 1, y: y(water), width: TANK_W - 2, height: BOTTOM - y(water), fill: '#6f9fcf', class: 'water' }));
    // Probe.
    svg.append(el('line', { x1: PROBE_X, y1: TOP - 12, x2: PROBE_X, y2: y(0), stroke: '#333', 'stroke-width': 3 }));

    const levelGroup = el('g', { class: 'level', 'data-value': trim(d.parMeasuredDistance.shown) });
    levelGroup.append(el('line', { x1: TANK_X - 20, y1: y(level), x2: TANK_X + TANK_W + 10, y2: y(level), stroke: '#1d5fa8', 'stroke-width': 2, 'stroke-dasharray': '6 3' }));
    levelGroup.append(el('text', { x: 8, y: y(level) + 4, fill: '#1d5fa8' }, `level ${trim(d.parMeasuredDistance.shown)} ${lengthUnit}`));
    svg.append(levelGroup);

    const waterGroup = el('g', { class: 'water-bottom', 'data-value': trim(d.WaterLevel.shown) });
    waterGroup.append(el('text', { x: 8, y: Math.min(BOTTOM - 4, y(water) + 4), fill: '#2e5f8f' }, `water ${trim(d.WaterLevel.shown)} ${lengthUnit}`));
    svg.append(waterGroup);

    const tUnit = d.parTemperatureUnit.shown;
    const gas = el('text', { x: TANK_X + 8, y: Math.max(TOP + 16, y(level) - 10), class: 'gas-average', 'data-value': trim(d.parGasAverageTemperature.shown) },
      `gas ${trim(d.parGasAverageTemperature.shown)} ${tUnit}`);
    const liquid = el('text', { x: TANK_X + 8, y: Math.min(BOTTOM - 20, y(level) + 20), class: 'liquid-average', 'data-value': trim(d.parLiquidAverageTemperature.shown) },
      `liquid ${trim(d.parLiquidAverageTemperature.shown)} ${tUnit}`);
    svg.append(gas, liquid);

    for (const e of elements) {
      const g = el('g', {
        class: 'element', 'data-number': e.number,
        'data-position': trim(e.position.shown), 'data-temperature': trim(e.temperature.shown),
      });
      const cy = y(e.position.v);
      g.append(el('circle', { cx: PROBE_X, cy, r: 7, fill: colour(e.temperature.v, lo, hi), stroke: '#222' }));
      g.append(el('line', { x1: PROBE_X + 8, y1: cy, x2: TANK_X + TANK_W + 18, y2: cy, stroke: '#9aa5b1' }));
      g.append(el('text', { x: TANK_X + TANK_W + 22, y: cy + 4 },
        `${e.number}: ${trim(e.temperature.shown)} ${e.temperature.unit} at ${trim(e.position.shown)} ${e.position.unit}`));
      svg.append(g);
    }
    svg.append(el('text', { x: TANK_X, y: H - 14, fill: '#5b6570' },
      `${elements.length} elements; probe length ${trim(d.parProbeLength.shown)} ${lengthUnit}`));
    container.replaceChildren(svg);
  }

  window.drawTank = draw;
})();
