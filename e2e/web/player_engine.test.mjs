// The playback engine's second half in Chromium: video decoding (WebCodecs and the engine's
// software path) on fixtures whose pictures draw their frame index, the canvas renderer read
// back from its canvas, the audio output's clock, stretching and ducking, and a PGS picture
// placed by the subtitle overlay. Every frame handed out is counted until it is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CHROMIUM_FLAGS, launchBrowser } from './browser.mjs';
import { openPlayerPage, usePlayerSite } from './player_site.mjs';

const env = usePlayerSite();

function skipIfMissing(t) {
  if (env.skip) {
    t.skip(env.skip);
    return true;
  }
  return false;
}

test('decodes H.264 through WebCodecs in order at the right times, and from the target after a seek', async (t) => {
  if (skipIfMissing(t)) return;
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const demuxer = new vexi.Demuxer(await fixtureSource('index_h264.mkv'));
    const info = await demuxer.open();
    const video = info.tracks.find((x) => x.type === 'video');
    const decoder = new vexi.VexiVideoDecoder();
    decoder.setBindings(demuxer.getBindings());
    const frames = [];
    decoder.setOnFrame((frame) => {
      track(frame);
      frames.push({ index: frameIndex(frame), us: frame.timestamp });
      frame.close();
    });
    const configured = await decoder.configure(video);
    const feed = async () => {
      for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
        if (p.streamIndex === video.id) decoder.decode(p.data, p.timestamp, p.keyframe, p.dts, p.isIdr, p.isRasl, p.disposable);
      }
      await decoder.drain();
    };
    await feed();
    const whole = frames.splice(0);
    await demuxer.seek(1.2);
    await decoder.flush();
    await feed();
    const shown = frames.filter((f) => f.us >= 1_200_000 - 1);
    decoder.close();
    demuxer.close();
    return { configured, software: decoder.isSoftware, whole, shown, open: frameLedger.open.size, doubleCloses: frameLedger.doubleCloses };
  });
  assert.equal(result.configured, true);
  assert.equal(result.software, false);
  assert.equal(result.whole.length, 50);
  result.whole.forEach((f, i) => {
    assert.equal(f.index, i);
    assert.ok(Math.abs(f.us - i * 40_000) <= 1_000, `frame ${i} at ${f.us} µs`);
  });
  assert.equal(result.shown[0].index, 30);
  assert.deepEqual(result.shown.map((f) => f.index), result.shown.map((_, i) => 30 + i));
  assert.equal(result.open, 0);
  assert.equal(result.doubleCloses, 0);
  assert.deepEqual(errors, []);
});

test('software decoding gives the same frame indices as the native engine, and paces 120 fps to 60', async (t) => {
  if (skipIfMissing(t)) return;
  const { page } = await openPlayerPage(env);
  const cases = [
    { file: 'index_hevc.mkv', force: false },
    { file: 'index_mpeg4.mp4', force: false },
    { file: 'index_av1.mkv', force: true },
    { file: 'index_120fps.mkv', force: true },
  ];
  const results = await page.evaluate(async (list) => {
    const out = [];
    for (const { file, force } of list) {
      const demuxer = new vexi.Demuxer(await fixtureSource(file));
      const info = await demuxer.open();
      const video = info.tracks.find((x) => x.type === 'video');
      const decoder = new vexi.VexiVideoDecoder(force);
      decoder.setBindings(demuxer.getBindings());
      const frames = [];
      decoder.setOnFrame((frame) => {
        track(frame);
        frames.push({ index: frameIndex(frame), us: frame.timestamp, width: frame.codedWidth, format: frame.format });
        frame.close();
      });
      await decoder.configure(video);
      for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
        if (p.streamIndex === video.id) decoder.decode(p.data, p.timestamp, p.keyframe, p.dts, p.isIdr, p.isRasl, p.disposable);
      }
      while (decoder.swDecoder && (decoder.swDecoder.queueSize > 0 || decoder.swDecoder.isProcessingQueue)) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      out.push({ file, software: decoder.isSoftware, reason: decoder.softwareReason, frames });
      decoder.close();
      demuxer.close();
    }
    return { out, open: frameLedger.open.size };
  }, cases);
  for (const r of results.out) {
    assert.equal(r.software, true, r.file);
    // 8-bit 4:2:0 pictures leave the engine as their planes.
    assert.equal(r.frames[0].format, 'I420', r.file);
    if (r.file === 'index_120fps.mkv') {
      const gaps = r.frames.slice(1).map((f, i) => f.us - r.frames[i].us);
      assert.ok(Math.min(...gaps) >= 0.9 * (1_000_000 / 60), `gap ${Math.min(...gaps)}`);
      assert.deepEqual(r.frames.slice(0, 5).map((f) => f.index), [0, 2, 4, 6, 8]);
      assert.ok(r.frames.length >= 110 && r.frames.length <= 120, `${r.frames.length} frames`);
      continue;
    }
    assert.ok(r.frames.length >= 44, `${r.file}: ${r.frames.length} frames`);
    assert.deepEqual(r.frames.map((f) => f.index), r.frames.map((_, i) => i), r.file);
  }
  assert.equal(results.out[0].reason, 'hardware-refused'); // no HEVC in this browser's WebCodecs
  assert.equal(results.out[1].reason, 'hardware-refused'); // mp4v refused
  assert.equal(results.open, 0);
});

test('the renderer fits, rotates, survives a lost context and presents frames on the clock, closing every one', async (t) => {
  if (skipIfMissing(t)) return;
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    // 200 x 100 picture of 8 bars, 25 pixels each; bar i has colour (32i, 255 - 32i, 255 * (i % 2)).
    const bars = (timestamp) => {
      const data = new Uint8Array(200 * 100 * 4);
      for (let y = 0; y < 100; y++) {
        for (let x = 0; x < 200; x++) {
          const i = Math.floor(x / 25);
          data.set([32 * i, 255 - 32 * i, 255 * (i % 2), 255], (y * 200 + x) * 4);
        }
      }
      return track(new VideoFrame(data, { format: 'RGBA', codedWidth: 200, codedHeight: 100, timestamp }));
    };
    const box = document.getElementById('box');
    box.style.width = '100px';
    box.style.height = '100px';
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas, document.getElementById('subs'));
    renderer.configure(200, 100, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(100, 100);
    const gl = renderer.gl;
    const pixel = (x, y) => {
      const out = new Uint8Array(4);
      gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from(out);
    };
    // Canvas columns along row y showing bar 4 (128, 127, 0).
    const bar4 = (y) => {
      const xs = [];
      for (let x = 0; x < canvas.width; x++) {
        const [r, g, b, a] = pixel(x, y);
        if (a > 200 && Math.abs(r - 128) < 20 && Math.abs(g - 127) < 20 && b < 20) xs.push(x);
      }
      return xs.length ? [xs[0], xs[xs.length - 1] + 1] : null;
    };
    const settle = async () => {
      for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      while (renderer.currentScaleX !== renderer.lastTargetScaleX || renderer.currentScaleY !== renderer.lastTargetScaleY) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    };
    renderer.render(bars(0));
    const fits = {};
    for (const mode of ['contain', 'cover', 'fill', 'zoom', 'control']) {
      renderer.setFitMode(mode);
      await settle();
      fits[mode] = { bar4: bar4(50), top: pixel(50, 5)[3] };
    }
    renderer.setFitMode('contain');
    await settle();
    // Context lost and given back: the picture on screen is drawn again on the new context.
    const lose = renderer.gl.getExtension('WEBGL_lose_context');
    const event = (name) => new Promise((resolve, reject) => {
      canvas.addEventListener(name, resolve, { once: true });
      setTimeout(() => reject(new Error(`no ${name} event`)), 5_000);
    });
    const lost = event('webglcontextlost');
    lose.loseContext();
    await lost;
    await new Promise((resolve) => setTimeout(resolve, 50)); // restoring is allowed once the event is through
    const whileLost = renderer.isContextLost;
    const restored = event('webglcontextrestored');
    lose.restoreContext();
    await restored;
    const afterRestore = { lost: renderer.isContextLost, bar4: bar4(50) };
    box.style.width = '200px';
    renderer.resize(200, 100);
    renderer.setManualRotation(90);
    const rotated = {
      width: canvas.width, height: canvas.height, transform: canvas.style.transform,
      column: Array.from({ length: canvas.height }, (_, y) => pixel(50, y)[3] > 0),
    };
    renderer.setManualRotation(0);

    // Presentation on an audio clock running from 0.5 s: the first frame shown is the clock's.
    let audioStart = performance.now();
    renderer.setAudioTimeProvider(() => 0.5 + (performance.now() - audioStart) / 1000, () => true, () => 0);
    for (let i = 0; i < 40; i++) renderer.queueFrame(bars(i * 40_000));
    const presented = [];
    renderer.onFramePresented = (time) => presented.push(time);
    audioStart = performance.now();
    renderer.startPresentationLoop();
    await new Promise((resolve) => setTimeout(resolve, 400));
    renderer.stopPresentationLoop();
    const queuedAfter = renderer.getQueueSize();
    renderer.clearQueue();
    const openBeforeDestroy = frameLedger.open.size;
    renderer.destroy();
    return { fits, whileLost, afterRestore, rotated, presented, queuedAfter, openBeforeDestroy, open: frameLedger.open.size, doubleCloses: frameLedger.doubleCloses };
  });
  // contain: 100 x 50 picture; cover: 200 x 100; fill: 100 x 100; zoom: 250 x 125; control: contain in 28 pixels of height.
  // Edges within a pixel: the picture is sampled bilinearly.
  const extent = (mode, [from, to]) => {
    const [a, b] = result.fits[mode].bar4;
    assert.ok(Math.abs(a - from) <= 1 && Math.abs(b - to) <= 1, `${mode}: bar 4 over ${a}-${b}, not ${from}-${to}`);
  };
  extent('contain', [50, 62.5]);
  extent('cover', [50, 75]);
  extent('fill', [50, 62.5]);
  extent('zoom', [50, 81.25]);
  extent('control', [50, 57]);
  assert.equal(result.whileLost, true);
  assert.equal(result.afterRestore.lost, false);
  assert.ok(result.afterRestore.bar4 && Math.abs(result.afterRestore.bar4[0] - 50) <= 1, `after restore: ${result.afterRestore.bar4}`);
  assert.equal(result.fits.contain.top, 0); // letterboxed: transparent above the picture
  assert.equal(result.fits.cover.top, 255);
  assert.equal(result.fits.fill.top, 255);
  // Rotated by 90°: the drawing buffer's sides swap and the picture is fitted into it.
  assert.equal(result.rotated.width, 100);
  assert.equal(result.rotated.height, 200);
  assert.match(result.rotated.transform, /rotate\(90deg\)/);
  const painted = result.rotated.column.map((on, y) => (on ? y : -1)).filter((y) => y >= 0);
  assert.ok(Math.abs(painted[0] - 75) <= 1 && Math.abs(painted[painted.length - 1] - 124) <= 1, `painted rows ${painted[0]}-${painted.at(-1)}`);
  // Frames more than 0.2 s behind the clock (0.5 s) are dropped before the first is shown; the
  // ones after it follow the clock in order, up to where it is after 0.4 s.
  assert.ok(result.presented[0] >= 0.3 - 1e-9 && result.presented[0] <= 0.55, `first presented ${result.presented[0]}`);
  assert.ok(Math.abs(result.presented.at(-1) - 0.9) <= 0.2, `last presented ${result.presented.at(-1)}`);
  assert.ok(result.presented.length >= 5);
  for (let i = 1; i < result.presented.length; i++) assert.ok(result.presented[i] > result.presented[i - 1]);
  assert.ok(result.queuedAfter < 40);
  assert.equal(result.openBeforeDestroy, 1); // the frame on screen, kept for redraws
  assert.equal(result.open, 0);
  assert.equal(result.doubleCloses, 0);
  assert.deepEqual(errors, []);
});

test('a 360° file is drawn through the camera: the view bends the bars, a turn past the seam wraps, as 180° it stops at the edge', async (t) => {
  if (skipIfMissing(t)) return;
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const demuxer = new vexi.Demuxer(await fixtureSource('spherical.mkv'));
    const info = await demuxer.open();
    const video = info.tracks.find((x) => x.type === 'video');
    const decoder = new vexi.VexiVideoDecoder();
    decoder.setBindings(demuxer.getBindings());
    let first = null;
    decoder.setOnFrame((frame) => {
      track(frame);
      if (first) frame.close();
      else first = frame;
    });
    await decoder.configure(video);
    for (let p = await demuxer.readPacket(); p && !first; p = await demuxer.readPacket()) {
      if (p.streamIndex === video.id) decoder.decode(p.data, p.timestamp, p.keyframe, p.dts, p.isIdr, p.isRasl, p.disposable);
    }
    await decoder.drain();
    decoder.close();
    demuxer.close();
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas, document.getElementById('subs'));
    renderer.configure(video.width, video.height, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(200, 100);
    const gl = renderer.gl;
    const row = () => {
      const out = new Uint8Array(canvas.width * 4);
      gl.readPixels(0, canvas.height >> 1, canvas.width, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from({ length: canvas.width }, (_, x) => out[x * 4]);
    };
    renderer.render(first);
    const flat = row();
    renderer.setVR360(true);
    const ahead = { view: renderer.getVRView(), row: row() };
    // A drag of -dx pixels over a 200-pixel viewport turns the view by dx × fov / 200: to 9π/8.
    renderer.nudgeVR360(-((9 * Math.PI) / 8) * 200 / ahead.view.fov, 0, 200);
    while (renderer.vrCamera.moving) await new Promise((resolve) => requestAnimationFrame(resolve));
    const turned = { view: renderer.getVRView(), row: row() };
    // The same picture taken as the front half of the sphere: the view is pulled inside it at once.
    renderer.setVRProjection(true);
    const half = { view: renderer.getVRView(), row: row() };
    renderer.destroy();
    return { projection: video.projection, view: vexi.sphereViewForProjection(video.projection), size: [canvas.width, canvas.height], flat, ahead, turned, half, open: frameLedger.open.size };
  });
  assert.equal(result.projection, 1); // equirectangular
  assert.equal(result.view, 'full');
  const [width] = result.size;
  assert.deepEqual(result.size, [200, 100]);
  // Bar i is grey at luma 40 + 26 i (limited range): its red channel gives the bar back (black gives -1).
  const barOf = (red) => Math.round(((red * 219) / 255 + 16 - 40) / 26);
  // The bar seen at column x for a picture coordinate u(x); columns near a bar edge are skipped.
  const expectBars = (name, got, u) => {
    let checked = 0;
    const seen = new Set();
    for (let x = 0; x < width; x++) {
      const p = (((u(x) % 1) + 1) % 1) * 8;
      if (p - Math.floor(p) < 0.2 || p - Math.floor(p) > 0.8) continue;
      assert.equal(barOf(got[x]), Math.floor(p), `${name}: column ${x} (u ${(p / 8).toFixed(3)}, red ${got[x]})`);
      seen.add(Math.floor(p));
      checked++;
    }
    assert.ok(checked > width / 3, `${name}: only ${checked} columns checked`);
    return seen;
  };
  expectBars('flat', result.flat, (x) => (x + 0.5) / width);
  // Through the camera (yaw 0, 70° vertical field of view, 2:1 viewport): column x looks along
  // longitude atan(ndc × tan(fov / 2) × 2), which lands at u = longitude / 2π + 0.5.
  const camera = (yaw, fov, span = 2 * Math.PI) => (x) => (yaw + Math.atan((2 * (x + 0.5) / width - 1) * Math.tan(fov / 2) * 2)) / span + 0.5;
  assert.deepEqual(result.ahead.view, { yaw: 0, pitch: 0, fov: 1.2217 });
  const ahead = expectBars('ahead', result.ahead.row, camera(0, 1.2217));
  assert.deepEqual([...ahead].sort(), [2, 3, 4, 5]); // the flat picture shows all eight
  // Turned to 9π/8, the yaw wraps to -7π/8 and the view spans the picture's seam.
  assert.ok(Math.abs(result.turned.view.yaw + (7 * Math.PI) / 8) < 1e-9, `yaw ${result.turned.view.yaw}`);
  const turned = expectBars('turned', result.turned.row, camera(result.turned.view.yaw, result.turned.view.fov));
  assert.ok(turned.has(7) && turned.has(0), `bars seen ${[...turned]}`);
  // As 180°: the picture spans π, and the view stops with its left edge on the picture's.
  const halfAngle = Math.atan(Math.tan(1.2217 / 2) * 2);
  assert.ok(Math.abs(result.half.view.yaw + Math.PI / 2 - halfAngle) < 1e-9, `yaw ${result.half.view.yaw}`);
  const half = expectBars('half', result.half.row, camera(result.half.view.yaw, result.half.view.fov, Math.PI));
  assert.ok(half.has(0), `bars seen ${[...half]}`);
  assert.equal(result.open, 0);
  assert.deepEqual(errors, []);
});

test('PQ and HLG frames are tone-mapped where the browser does not composite HDR', async (t) => {
  if (skipIfMissing(t)) return;
  // The desktop host's engine (WebKitGTK) is not Chromium: the shader maps HDR there.
  const other = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
  });
  t.after(() => other.close());
  const context = other.context;
  const { page } = await openPlayerPage(env, context);
  const codes = [0.25, 0.5, 0.75, 1.0];
  const result = await page.evaluate(async (values) => {
    const frame = () => {
      // Each code 8 pixels wide, drawn 1:1, so sampling never mixes two codes.
      const data = new Uint8Array(values.length * 8 * 4);
      values.forEach((v, i) => {
        for (let x = 0; x < 8; x++) data.set([Math.round(v * 255), Math.round(v * 255), Math.round(v * 255), 255], (i * 8 + x) * 4);
      });
      return new VideoFrame(data, { format: 'RGBA', codedWidth: values.length * 8, codedHeight: 1, timestamp: 0 });
    };
    const read = (renderer) => {
      const gl = renderer.gl;
      const out = new Uint8Array(renderer.canvas.width * 4);
      gl.readPixels(0, 0, renderer.canvas.width, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return values.map((_, i) => out[(i * 8 + 4) * 4]);
    };
    const run = (transfer, hdr) => {
      const canvas = document.createElement('canvas');
      document.body.appendChild(canvas);
      const renderer = new vexi.CanvasRenderer(canvas);
      renderer.setHDREnabled(hdr);
      renderer.setFitMode('fill');
      renderer.configure(values.length * 8, 1, 'bt2020', transfer, 25, 0, true, 'yuv420p10le');
      renderer.resize(values.length * 8, 1);
      renderer.render(frame());
      const pixels = read(renderer);
      const shader = renderer.toneMapping;
      renderer.destroy();
      canvas.remove();
      return { pixels, shader };
    };
    return { pq: run('smpte2084', true), pqOff: run('smpte2084', false), hlg: run('arib-std-b67', true), ua: navigator.userAgent };
  }, codes);
  // The same mapping in plain arithmetic: PQ to linear, exposure, Reinhard, gamma 1/2.2.
  const pq = (e) => {
    const m1 = 2610 / 16384, m2 = (2523 / 4096) * 128, c1 = 3424 / 4096, c2 = (2413 / 4096) * 32, c3 = (2392 / 4096) * 32;
    const p = e ** (1 / m2);
    return (Math.max(p - c1, 0) / (c2 - c3 * p)) ** (1 / m1);
  };
  const mapped = (linear, exposure) => Math.round(255 * ((linear * exposure) / (1 + linear * exposure)) ** (1 / 2.2));
  const quantised = codes.map((v) => Math.round(v * 255) / 255);
  assert.equal(result.pq.shader, true);
  result.pq.pixels.forEach((p, i) => assert.ok(Math.abs(p - mapped(pq(quantised[i]), 26)) <= 3, `PQ ${codes[i]}: ${p}`));
  result.pqOff.pixels.forEach((p, i) => assert.ok(Math.abs(p - mapped(pq(quantised[i]), 22)) <= 3, `PQ off ${codes[i]}: ${p}`));
  // In range and not clipped: the brightest code stays below white and the steps keep their order.
  assert.ok(result.pq.pixels.every((p) => p > 0 && p < 255), String(result.pq.pixels));
  assert.ok(result.hlg.pixels.every((p, i) => p < 255 && (i === 0 || p > result.hlg.pixels[i - 1])), String(result.hlg.pixels));
});

test('audio plays on a clock that advances at the rate, stretches at rate 2, and ducks over an underrun', async (t) => {
  if (skipIfMissing(t)) return;
  const { page } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const RATE = 48_000;
    const block = (start, frames = 4_800) => {
      const plane = new Float32Array(frames);
      for (let i = 0; i < frames; i++) plane[i] = 0.2 * Math.sin((2 * Math.PI * 440 * (start + i)) / RATE);
      return { planes: [plane, plane], numberOfFrames: frames, numberOfChannels: 2, sampleRate: RATE, timestamp: (start / RATE) * 1e6 };
    };
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const renderer = new vexi.AudioRenderer();
    renderer.configure(RATE, 2);
    await renderer.init();
    await renderer.play();
    const state = renderer.context.state;

    const clockOver = async (rate) => {
      renderer.reset();
      renderer.setPlaybackRate(rate);
      await renderer.ensureStretcher();
      let fed = 0;
      for (; fed < RATE * 3; fed += 4_800) renderer.renderPCM(block(fed));
      await sleep(300);
      const c0 = renderer.getAudioClock();
      const t0 = renderer.context.currentTime;
      await sleep(500);
      const c1 = renderer.getAudioClock();
      const t1 = renderer.context.currentTime;
      const lengths = renderer.activeSources.map((s) => s.source.buffer.length);
      return { advance: (c1 - c0) / (t1 - t0), lengths };
    };
    const normal = await clockOver(1);
    const doubled = await clockOver(2);

    // Underrun: a short run of audio, then a gap, then audio again.
    renderer.reset();
    renderer.setPlaybackRate(1);
    await sleep(50);
    let fed = 0;
    for (; fed < RATE * 0.3; fed += 4_800) renderer.renderPCM(block(fed));
    await sleep(700);
    renderer.renderPCM(block(fed));
    fed += 4_800;
    const ducked = renderer._ducked;
    await sleep(30);
    const duckedGain = renderer.inputNode.gain.value;
    const feeder = setInterval(() => {
      renderer.renderPCM(block(fed));
      fed += 4_800;
    }, 50);
    for (let i = 0; i < 8; i++) renderer.renderPCM(block((fed += 4_800) - 4_800));
    await sleep(600);
    clearInterval(feeder);
    const recovered = { ducked: renderer._ducked, gain: renderer.inputNode.gain.value };
    renderer.destroy();
    return { state, normal, doubled, ducked, duckedGain, recovered };
  });
  assert.equal(result.state, 'running');
  assert.ok(Math.abs(result.normal.advance - 1) < 0.1, `rate 1 clock advance ${result.normal.advance}`);
  assert.ok(Math.abs(result.doubled.advance - 2) < 0.15, `rate 2 clock advance ${result.doubled.advance}`);
  // Stretched at rate 2 with pitch kept: each 4,800-frame block plays as ceil(4,800 / 2) frames.
  assert.ok(result.doubled.lengths.length > 0 && result.doubled.lengths.every((n) => n === 2_400), String(result.doubled.lengths));
  assert.ok(result.normal.lengths.every((n) => n === 4_800));
  assert.equal(result.ducked, true);
  assert.ok(result.duckedGain < 0.05, `gain while ducked ${result.duckedGain}`);
  assert.deepEqual(result.recovered, { ducked: false, gain: 1 });
});

test('a PGS picture from the engine is drawn by the overlay at its place', async (t) => {
  if (skipIfMissing(t)) return;
  const { page } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const box = document.getElementById('box');
    box.style.width = '960px';
    box.style.height = '540px';
    const demuxer = new vexi.Demuxer(await fixtureSource('subs_pgs.mkv'));
    const info = await demuxer.open();
    const subtitles = info.tracks.find((x) => x.type === 'subtitle');
    const decoder = new vexi.SubtitleDecoder();
    decoder.setBindings(demuxer.getBindings());
    const cues = [];
    decoder.setOnCue((cue) => cues.push(cue));
    const configured = decoder.configure(subtitles);
    for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
      if (p.streamIndex === subtitles.id) await decoder.decode(p.data, p.timestamp, p.keyframe, p.duration);
    }
    demuxer.close();
    const renderer = new vexi.CanvasRenderer(document.getElementById('video'), document.getElementById('subs'));
    renderer.setAudioTimeProvider(() => 0.5);
    renderer.resize(960, 540);
    renderer.setSubtitleCues(cues.slice(0, 1));
    const img = document.querySelector('#subs img.vexi-subtitle-image');
    const style = img && { left: parseFloat(img.style.left), top: parseFloat(img.style.top), width: parseFloat(img.style.width) };
    await img?.decode();
    const natural = img && [img.naturalWidth, img.naturalHeight];
    renderer.destroy();
    return { configured, cues: cues.map((c) => ({ start: c.start, position: c.position, size: [c.image.width, c.image.height] })), style, natural };
  });
  assert.equal(result.configured, true);
  assert.deepEqual(result.cues[0], { start: 0, position: { x: 560, y: 900 }, size: [4, 2] });
  // 1920 x 1080 plane on a 960 x 540 overlay: scale 0.5, drawn at max(0.5, 0.768) x 0.85 its size.
  const drawn = 4 * 0.768 * 0.85;
  assert.ok(Math.abs(result.style.width - drawn) < 0.01);
  assert.ok(Math.abs(result.style.left - ((560 + 2) * 0.5 - drawn / 2)) < 0.01, `left ${result.style.left}`);
  assert.ok(Math.abs(result.style.top - ((900 + 1) * 0.5 - (2 * 0.768 * 0.85) / 2)) < 0.01, `top ${result.style.top}`);
  assert.deepEqual(result.natural, [4, 2]);
});
