// The live view's page: draws each preview the tool sends, the full frame's own pixels as tiles
// when zoomed to 1:1 and beyond, and the figures, charts and controls beside it. Everything it
// needs comes from the tool that served it.
"use strict";

const FRAME_W = 9576, FRAME_H = 6380;
const TILE = 256;
const SATURATED = 65535;
const MARK = [255, 0, 255];  // saturated pixels: magenta, which no stretch of grey gives
const HISTORY = 600;

const $ = (id) => document.getElementById(id);
const canvas = $("frame");
const ctx = canvas.getContext("2d");

const view = {
  preview: null,   // {json, bitmap, saturated, grey}
  state: null,
  scale: 0, ox: 0, oy: 0, fitted: true,
  tiles: new Map(), tileFrame: 0, pending: new Set(),
  lut: null, lutKey: "",
  focus: [], thermal: [],
  drag: null, region: null,
};

// For the browser tests: what the page drew and read.
window.lunvexView = {
  framesDrawn: 0, tilesDrawn: 0, histogramDraws: 0, readout: null,
  focusPoints: () => view.focus.length, thermalPoints: () => view.thermal.length,
  preview: () => view.preview && view.preview.json,
  state: () => view.state,
  zoomTo: (x, y, scale) => zoomTo(x, y, scale),
  // The preview's grey value at a box of the scaled image, as drawn (before the marks).
  previewGrey: (bx, by) => view.preview ? view.preview.grey[(by * view.preview.json.width + bx) * 4] : -1,
  // The screen position of a frame pixel's centre, in CSS pixels of the canvas.
  screenOf: (x, y) => ({ x: (x + 0.5 - view.ox) * view.scale / ratio(),
                         y: (y + 0.5 - view.oy) * view.scale / ratio() }),
  canvasPixel: (cx, cy) => Array.from(ctx.getImageData(cx, cy, 1, 1).data),
};

function ratio() { return window.devicePixelRatio || 1; }

// --- the stretch, as the tool builds its table -------------------------------------------------
function midtones(m, x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x === m) return 0.5;
  return (m - 1) * x / ((2 * m - 1) * x - m);
}
function stretched(kind, lv, v) {
  const t = Math.min(1, Math.max(0, (v - lv.low) / Math.max(lv.high - lv.low, 1e-9)));
  switch (kind) {
    case "auto": return midtones(lv.midtone, t);
    case "log": return Math.log1p(1000 * t) / Math.log1p(1000);
    case "asinh": return Math.asinh(10 * t) / Math.asinh(10);
    default: return t;
  }
}
function lutFor(p) {
  const key = p.stretch + p.levels.low + "/" + p.levels.high + "/" + p.levels.midtone;
  if (view.lutKey !== key) {
    const lut = new Uint8Array(65536);
    for (let v = 0; v < 65536; v++) lut[v] = Math.round(Math.min(1, Math.max(0, stretched(p.stretch, p.levels, v))) * 255);
    view.lut = lut;
    view.lutKey = key;
  }
  return view.lut;
}

// --- messages ------------------------------------------------------------------------------------
async function onPreview(buffer) {
  const bytes = new DataView(buffer);
  if (buffer.byteLength < 12 || String.fromCharCode(...new Uint8Array(buffer, 0, 4)) !== "LVP1") return;
  const jsonLength = bytes.getUint32(4, true);
  const json = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 8, jsonLength)));
  let at = 8 + jsonLength;
  const marks = bytes.getUint32(at, true);
  at += 4;
  const saturated = new Uint32Array(buffer.slice(at, at + 4 * marks));
  at += 4 * marks;
  const bitmap = await createImageBitmap(new Blob([new Uint8Array(buffer, at)], { type: "image/jpeg" }));
  const grey = document.createElement("canvas");
  grey.width = json.width;
  grey.height = json.height;
  const g = grey.getContext("2d", { willReadFrequently: true });
  g.drawImage(bitmap, 0, 0);
  view.preview = { json, bitmap, saturated, grey: g.getImageData(0, 0, json.width, json.height).data };
  if (json.stars && json.stars.count > 0) {
    pushLimited(view.focus, { t: Date.now(), hfr: json.stars.median_hfr, fwhm: json.stars.median_fwhm });
  }
  draw();
  drawFigures(json);
  window.lunvexView.framesDrawn++;
  if (zoomedIn()) requestTiles();
}

function onState(s) {
  view.state = s;
  view.region = s.region;
  const t = s.temperature_c;
  const link = s.link === "away"
    ? `away (${s.away.reason}); ${s.away.refused ? s.away.last : "reconnecting, attempt " + s.away.attempts}; `
    : s.link === "back" ? `back after ${s.last_away_s.toFixed(1)} s (reconnect ${s.reconnects}), ` : "";
  $("camera-line").classList.toggle("away", s.link === "away");
  $("camera-line").textContent = `${s.camera} serial ${s.serial}: ${link}${s.running ? "running" : "stopped"}, ` +
    `${s.mode} mode, exposure ${s.exposure_s} s, gain ${s.gain_db.toFixed(1)} dB, offset ${s.offset}`;
  const alarms = $("alarms");
  alarms.textContent = "alarms: " + s.alarms.replaceAll("_", " ");
  alarms.classList.toggle("active", s.alarms !== "none");
  $("problem").textContent = s.problem;
  $("thermal").textContent = t === null ? "temperature not read" :
    `sensor ${t.toFixed(2)} °C, cooling ${s.cooling.on ? "on, set point " + s.cooling.set_point_c + " °C" : "off"}, ` +
    `cooler power ${s.cooler_power.toFixed(1)} %`;
  const st = s.stream;
  $("stream").textContent = `${st.fps.toFixed(2)} frames/s; ${st.frames_completed} complete, ${st.frames_broken} broken, ` +
    `${st.datagrams_dropped} datagrams dropped; ${s.previews} previews (${s.preview_ms.toFixed(1)} ms the last), ` +
    `${s.overwritten} overwritten while made`;
  const r = s.recording;
  $("recording").textContent = r.wanted === 0 ? "" : `recording ${r.active ? "runs" : "ended"}: ${r.written} of ${r.wanted} written, ` +
    `${r.skipped_disk} skipped for the disk, ${r.skipped_copy} for the copy, ${r.broken} broken` +
    (r.problem ? "; " + r.problem : "") + (r.last_file ? "; last " + r.last_file : "");
  if (t !== null) {
    pushLimited(view.thermal, { t: Date.now(), temp: t, set: s.cooling.on ? s.cooling.set_point_c : null, power: s.cooler_power });
    drawChart($("thermal-chart"), view.thermal, [["temp", "#f84"], ["set", "#8f8"]], [["power", "#88f", 0, 100]]);
  }
}

function pushLimited(list, item) {
  list.push(item);
  if (list.length > HISTORY) list.shift();
}

function connect() {
  const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/live");
  socket.binaryType = "arraybuffer";
  socket.onopen = () => sendWindow(socket);
  socket.onmessage = (e) => (typeof e.data === "string" ? onState(JSON.parse(e.data)) : onPreview(e.data));
  socket.onclose = () => { $("problem").textContent = "connection to the tool lost; retrying"; setTimeout(connect, 2000); };
  view.socket = socket;
}

function sendWindow(socket) {
  if (socket && socket.readyState === 1) {
    socket.send(JSON.stringify({ window: [Math.max(64, canvas.width), Math.max(64, canvas.height)] }));
  }
}

// --- drawing -------------------------------------------------------------------------------------
function fit() {
  view.scale = Math.min(canvas.width / FRAME_W, canvas.height / FRAME_H);
  view.ox = -(canvas.width / view.scale - FRAME_W) / 2;
  view.oy = -(canvas.height / view.scale - FRAME_H) / 2;
  view.fitted = true;
}

function zoomTo(x, y, scale) {
  view.scale = scale * ratio();
  view.ox = x - canvas.width / view.scale / 2;
  view.oy = y - canvas.height / view.scale / 2;
  view.fitted = false;
  draw();
  if (zoomedIn()) requestTiles();
}

function zoomedIn() { return view.preview && view.scale >= 1; }

function draw() {
  ctx.imageSmoothingEnabled = view.scale < 1;
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  const p = view.preview;
  if (!p) return;
  const f = p.json.factor, s = view.scale;
  ctx.drawImage(p.bitmap, -view.ox * s, -view.oy * s, p.json.width * f * s, p.json.height * f * s);
  ctx.fillStyle = `rgb(${MARK})`;
  const w = p.json.width, box = Math.max(1, f * s);
  for (const i of p.saturated) {
    ctx.fillRect(((i % w) * f - view.ox) * s, (Math.floor(i / w) * f - view.oy) * s, box, box);
  }
  if (zoomedIn()) {
    for (const tile of view.tiles.values()) {
      ctx.drawImage(tile.canvas, (tile.x - view.ox) * s, (tile.y - view.oy) * s, tile.w * s, tile.h * s);
    }
  }
  if (view.region) {
    const [x, y, rw, rh] = view.region;
    ctx.strokeStyle = "#ff0";
    ctx.strokeRect((x - view.ox) * s, (y - view.oy) * s, rw * s, rh * s);
  }
  if (view.drag && view.drag.region) {
    const d = view.drag;
    ctx.strokeStyle = "#0ff";
    ctx.strokeRect((Math.min(d.x0, d.x1) - view.ox) * s, (Math.min(d.y0, d.y1) - view.oy) * s,
                   Math.abs(d.x1 - d.x0) * s, Math.abs(d.y1 - d.y0) * s);
  }
  if ($("crosshair").checked) {
    ctx.strokeStyle = "rgba(0,255,0,0.6)";
    ctx.beginPath();
    ctx.moveTo(canvas.width / 2, 0); ctx.lineTo(canvas.width / 2, canvas.height);
    ctx.moveTo(0, canvas.height / 2); ctx.lineTo(canvas.width, canvas.height / 2);
    ctx.stroke();
  }
  $("zoom-note").textContent = view.fitted ? "fit" : (view.scale / ratio()).toFixed(2) + " : 1" +
    (zoomedIn() ? " (frame pixels)" : " (preview)");
}

// --- tiles of the full frame ---------------------------------------------------------------------
function requestTiles() {
  const p = view.preview;
  if (!p) return;
  const frame = p.json.frame;
  if (view.tileFrame !== frame) { view.tileFrame = frame; view.pending.clear(); }
  const x0 = Math.max(0, Math.floor(view.ox / TILE) * TILE), y0 = Math.max(0, Math.floor(view.oy / TILE) * TILE);
  const x1 = Math.min(FRAME_W, view.ox + canvas.width / view.scale), y1 = Math.min(FRAME_H, view.oy + canvas.height / view.scale);
  for (let y = y0; y < y1; y += TILE) {
    for (let x = x0; x < x1; x += TILE) {
      const key = x + "," + y;
      const have = view.tiles.get(key);
      if ((have && have.frame === frame) || view.pending.has(key)) continue;
      view.pending.add(key);
      loadTile(frame, x, y, Math.min(TILE, FRAME_W - x), Math.min(TILE, FRAME_H - y), key);
    }
  }
}

async function loadTile(frame, x, y, w, h, key) {
  const response = await fetch(`/api/tile?frame=${frame}&x=${x}&y=${y}&w=${w}&h=${h}`);
  view.pending.delete(key);
  if (!response.ok || !view.preview || view.preview.json.frame !== frame) return;
  const values = new Uint16Array(await response.arrayBuffer());
  const lut = lutFor(view.preview.json);
  const c = document.createElement("canvas");
  c.width = w; c.height = h;
  const g = c.getContext("2d");
  const image = g.createImageData(w, h);
  for (let i = 0; i < values.length; i++) {
    const v = values[i], o = 4 * i;
    if (v === SATURATED) { image.data[o] = MARK[0]; image.data[o + 1] = MARK[1]; image.data[o + 2] = MARK[2]; }
    else { image.data[o] = image.data[o + 1] = image.data[o + 2] = lut[v]; }
    image.data[o + 3] = 255;
  }
  g.putImageData(image, 0, 0);
  view.tiles.set(key, { frame, x, y, w, h, canvas: c, values });
  window.lunvexView.tilesDrawn++;
  draw();
}

// The exact value under the cursor: from a tile when one holds the pixel, else asked for alone.
let readoutTimer = null;
function readout(x, y) {
  const p = view.preview;
  if (!p || x < 0 || y < 0 || x >= FRAME_W || y >= FRAME_H) { $("readout").textContent = "x — y — value —"; return; }
  const key = Math.floor(x / TILE) * TILE + "," + Math.floor(y / TILE) * TILE;
  const tile = view.tiles.get(key);
  if (tile && tile.frame === p.json.frame) {
    showReadout(x, y, tile.values[(y - tile.y) * tile.w + (x - tile.x)], p.json.frame);
    return;
  }
  clearTimeout(readoutTimer);
  readoutTimer = setTimeout(async () => {
    const frame = p.json.frame;
    const response = await fetch(`/api/tile?frame=${frame}&x=${x}&y=${y}&w=1&h=1`);
    if (response.ok) showReadout(x, y, new Uint16Array(await response.arrayBuffer())[0], frame);
  }, 60);
}
function showReadout(x, y, value, frame) {
  $("readout").textContent = `x ${x} y ${y} value ${value}${value === SATURATED ? " (saturated)" : ""}`;
  window.lunvexView.readout = { x, y, value, frame };
}

// --- figures and charts --------------------------------------------------------------------------
function drawFigures(j) {
  const f = j.figures;
  const rows = [["min", f.min], ["max", f.max], ["mean", f.mean.toFixed(1)], ["median", f.median],
    ["std dev", f.stddev.toFixed(1)], ["MAD (norm.)", f.mad.toFixed(1)], ["pixels", f.count],
    ["saturated", f.saturated + " (" + (100 * f.saturated_fraction).toFixed(4) + " %)"]];
  $("figures").innerHTML = "";
  for (let i = 0; i < rows.length; i += 2) {
    const tr = $("figures").insertRow();
    for (const [k, v] of rows.slice(i, i + 2)) { tr.insertCell().textContent = k; tr.insertCell().textContent = v; }
  }
  $("histogram-note").textContent = `${view.region ? "region" : "frame"} ${j.frame}: ${j.stretch} stretch, levels ` +
    `${Math.round(j.levels.low)} to ${Math.round(j.levels.high)}; saturated ${(100 * f.saturated_fraction).toFixed(4)} %`;
  drawHistogram(j);
  const s = j.stars;
  $("stars").textContent = s.count === 0 ? "no stars found" :
    `${s.count} stars, median HFR ${s.median_hfr.toFixed(2)} px, median FWHM ${s.median_fwhm.toFixed(2)} px`;
  drawChart($("focus-chart"), view.focus, [["hfr", "#fc6"], ["fwhm", "#6cf"]], []);
}

function drawHistogram(j) {
  const c = $("histogram"), g = c.getContext("2d");
  g.fillStyle = "#000"; g.fillRect(0, 0, c.width, c.height);
  const bins = j.histogram, top = Math.log10(1 + Math.max(...bins));
  g.fillStyle = "#ccc";
  for (let i = 0; i < bins.length; i++) {
    const h = top > 0 ? Math.log10(1 + bins[i]) / top * (c.height - 2) : 0;
    g.fillRect(i * c.width / bins.length, c.height - h, Math.max(1, c.width / bins.length), h);
  }
  g.strokeStyle = "#f44";
  for (const level of [j.levels.low, j.levels.high]) {
    const x = level / 65535 * c.width;
    g.beginPath(); g.moveTo(x, 0); g.lineTo(x, c.height); g.stroke();
  }
  window.lunvexView.histogramDraws++;
}

// Lines over time: `left` series share one scale, each of `right` has its own [min, max].
function drawChart(c, points, left, right) {
  const g = c.getContext("2d");
  g.fillStyle = "#000"; g.fillRect(0, 0, c.width, c.height);
  if (points.length < 1) return;
  const t0 = points[0].t, t1 = Math.max(points[points.length - 1].t, t0 + 1);
  const values = points.flatMap((p) => left.map(([k]) => p[k]).filter((v) => v !== null));
  let lo = Math.min(...values), hi = Math.max(...values);
  if (hi - lo < 1e-6) { lo -= 1; hi += 1; }
  const line = (key, colour, min, max) => {
    g.strokeStyle = colour; g.beginPath();
    let started = false;
    for (const p of points) {
      if (p[key] === null) { started = false; continue; }
      const x = (p.t - t0) / (t1 - t0) * (c.width - 40) + 2;
      const y = c.height - 4 - (p[key] - min) / (max - min) * (c.height - 14);
      started ? g.lineTo(x, y) : g.moveTo(x, y);
      started = true;
    }
    g.stroke();
  };
  for (const [k, colour] of left) line(k, colour, lo, hi);
  for (const [k, colour, min, max] of right) line(k, colour, min, max);
  g.fillStyle = "#aaa"; g.font = "10px monospace";
  g.fillText(hi.toFixed(2), c.width - 38, 10);
  g.fillText(lo.toFixed(2), c.width - 38, c.height - 2);
  g.fillText(left.map(([k]) => k).concat(right.map(([k]) => k)).join(" "), 4, 10);
}

// --- controls ------------------------------------------------------------------------------------
async function post(path, body) {
  const answer = $("answer");
  answer.textContent = "…";
  try {
    const response = await fetch(path, { method: "POST", body, headers: { "Content-Type": "application/x-www-form-urlencoded" } });
    const json = await response.json();
    answer.textContent = json.text;
    answer.classList.toggle("error", !json.ok);
  } catch (e) {
    answer.textContent = "no answer from the tool: " + e;
    answer.classList.add("error");
  }
}
const control = (body) => post("/api/control", body);
const form = (pairs) => new URLSearchParams(pairs).toString();

$("start").onclick = () => control("run=start");
$("stop").onclick = () => control("run=stop");
$("mode").onchange = () => control(form({ mode: $("mode").value }));
for (const button of document.querySelectorAll("[data-control]")) {
  const name = button.dataset.control;
  button.onclick = () => control(form({ [name]: $(name).value }));
}
$("cool-on").onclick = () => control(form({ cooling: "on", set_point: $("set_point").value }));
$("cool-off").onclick = () => control("cooling=off");
$("apply-stretch").onclick = () => {
  const kind = $("stretch").value;
  control(form(kind === "auto" ? { stretch: kind } : { stretch: kind, low: $("low").value, high: $("high").value }));
};
$("region-clear").onclick = () => control("region=none");
$("save").onclick = () => post("/api/save", "");
$("record").onclick = () => post("/api/record", form({ frames: $("record-n").value }));
$("fit").onclick = () => { fit(); draw(); };
$("one").onclick = () => zoomTo(view.ox + canvas.width / view.scale / 2, view.oy + canvas.height / view.scale / 2, 1);
$("crosshair").onchange = draw;

// --- pointer: read-out, pan, zoom, regions -------------------------------------------------------
function frameAt(e) {
  const r = canvas.getBoundingClientRect();
  return { x: Math.floor(view.ox + (e.clientX - r.left) * ratio() / view.scale),
           y: Math.floor(view.oy + (e.clientY - r.top) * ratio() / view.scale) };
}
canvas.addEventListener("mousemove", (e) => {
  const at = frameAt(e);
  if (view.drag) {
    if (view.drag.region) { view.drag.x1 = at.x; view.drag.y1 = at.y; }
    else {
      view.ox -= (e.clientX - view.drag.cx) * ratio() / view.scale;
      view.oy -= (e.clientY - view.drag.cy) * ratio() / view.scale;
      view.drag.cx = e.clientX; view.drag.cy = e.clientY; view.fitted = false;
      if (zoomedIn()) requestTiles();
    }
    draw();
  }
  readout(at.x, at.y);
});
canvas.addEventListener("mousedown", (e) => {
  const at = frameAt(e);
  view.drag = { region: e.shiftKey, cx: e.clientX, cy: e.clientY, x0: at.x, y0: at.y, x1: at.x, y1: at.y };
});
window.addEventListener("mouseup", () => {
  const d = view.drag;
  view.drag = null;
  if (d && d.region) {
    const x = Math.max(0, Math.min(d.x0, d.x1)), y = Math.max(0, Math.min(d.y0, d.y1));
    const w = Math.abs(d.x1 - d.x0), h = Math.abs(d.y1 - d.y0);
    if (w >= 3 && h >= 3) control(form({ region: [x, y, w, h].join(",") }));
  }
  draw();
});
canvas.addEventListener("wheel", (e) => {
  e.preventDefault();
  const at = frameAt(e), r = canvas.getBoundingClientRect();
  const scale = Math.min(32, Math.max(0.01, view.scale * (e.deltaY < 0 ? 1.25 : 0.8)));
  view.ox = at.x - (e.clientX - r.left) * ratio() / scale;
  view.oy = at.y - (e.clientY - r.top) * ratio() / scale;
  view.scale = scale;
  view.fitted = false;
  draw();
  if (zoomedIn()) requestTiles();
}, { passive: false });

function resize() {
  canvas.width = Math.round(canvas.clientWidth * ratio());
  canvas.height = Math.round(canvas.clientHeight * ratio());
  if (view.fitted) fit();
  draw();
  sendWindow(view.socket);
}
window.addEventListener("resize", resize);
resize();
connect();
