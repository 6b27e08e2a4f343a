// The canvas renderer's upload of frames in memory, read back from its canvas in Chromium: I420
// and NV12 pictures converted with their stated matrix and range, RGBA as it is, rows in order;
// a picture the copy cannot take (odd size) goes the engine's own way and still shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPlayerPage, usePlayerSite } from './player_site.mjs';

const env = usePlayerSite();

test('frames in memory upload from their copied planes with the colours of their matrix and range', async (t) => {
  if (env.skip) {
    t.skip(env.skip);
    return;
  }
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    // A picture with its top half one colour and its bottom half another, as YUV samples.
    const yuvPicture = (format, width, height, top, bottom, colorSpace, timestamp) => {
      const cw = width / 2;
      const ch = height / 2;
      const data = new Uint8Array(width * height + 2 * cw * ch);
      for (let y = 0; y < height; y++) data.fill((y < height / 2 ? top : bottom)[0], y * width, (y + 1) * width);
      for (let y = 0; y < ch; y++) {
        const [, u, v] = y < ch / 2 ? top : bottom;
        for (let x = 0; x < cw; x++) {
          if (format === 'I420') {
            data[width * height + y * cw + x] = u;
            data[width * height + cw * ch + y * cw + x] = v;
          } else {
            data[width * height + 2 * (y * cw + x)] = u;
            data[width * height + 2 * (y * cw + x) + 1] = v;
          }
        }
      }
      return track(new VideoFrame(data, { format, codedWidth: width, codedHeight: height, timestamp, colorSpace }));
    };
    const rgbaPicture = (width, height, top, bottom, timestamp) => {
      const data = new Uint8Array(width * height * 4);
      for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(y < height / 2 ? top : bottom, (y * width + x) * 4);
      return track(new VideoFrame(data, { format: 'RGBA', codedWidth: width, codedHeight: height, timestamp }));
    };
    const box = document.getElementById('box');
    box.style.width = '64px';
    box.style.height = '64px';
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas);
    renderer.configure(64, 64, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(64, 64);
    const gl = renderer.gl;
    const pixel = (x, y) => {
      const out = new Uint8Array(4);
      gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from(out.slice(0, 3));
    };
    const show = (frame) => {
      renderer.render(frame);
      const h = canvas.height;
      return { top: pixel(canvas.width >> 1, h >> 2), bottom: pixel(canvas.width >> 1, (3 * h) >> 2) };
    };
    const memoryUploads = (key) => renderer.frameUpload.choices.get(key)?.memoryMs.length ?? 0;
    const limited709 = { matrix: 'bt709', fullRange: false, primaries: 'bt709', transfer: 'bt709' };
    const full601 = { matrix: 'smpte170m', fullRange: true, primaries: 'smpte170m', transfer: 'smpte170m' };
    // BT.709 limited range: red (63, 102, 240) over green (173, 42, 26).
    const i420 = show(yuvPicture('I420', 64, 64, [63, 102, 240], [173, 42, 26], limited709, 0));
    const nv12 = show(yuvPicture('NV12', 64, 64, [63, 102, 240], [173, 42, 26], limited709, 40_000));
    // BT.601 full range: blue (29, 255, 107) over white (255, 128, 128).
    const full = show(yuvPicture('I420', 64, 64, [29, 255, 107], [255, 128, 128], full601, 80_000));
    const rgba = show(rgbaPicture(64, 64, [0, 0, 255, 255], [255, 255, 0, 255], 120_000));
    const memory = { I420: memoryUploads('I420 64x64'), NV12: memoryUploads('NV12 64x64'), RGBA: memoryUploads('RGBA 64x64') };
    // 63 x 63 cannot be split into chroma samples: the engine's own upload draws it.
    const odd = show(rgbaPicture(63, 63, [255, 0, 0, 255], [0, 0, 255, 255], 160_000));
    renderer.destroy();
    return { i420, nv12, full, rgba, memory, odd, open: frameLedger.open.size };
  });
  assert.deepEqual(errors, []);
  const near = (actual, expected, what) =>
    assert.ok(actual.every((value, i) => Math.abs(value - expected[i]) <= 8), `${what}: ${actual} is not ${expected}`);
  for (const [name, shown] of [['I420', result.i420], ['NV12', result.nv12]]) {
    near(shown.top, [255, 0, 0], `${name} top (red)`);
    near(shown.bottom, [0, 255, 0], `${name} bottom (green)`);
  }
  near(result.full.top, [0, 0, 255], 'full-range BT.601 top (blue)');
  near(result.full.bottom, [255, 255, 255], 'full-range BT.601 bottom (white)');
  assert.deepEqual(result.rgba, { top: [0, 0, 255], bottom: [255, 255, 0] });
  assert.deepEqual(result.memory, { I420: 2, NV12: 1, RGBA: 1 }, 'each went through the copied planes');
  assert.deepEqual(result.odd, { top: [255, 0, 0], bottom: [0, 0, 255] });
  assert.equal(result.open, 0, 'every frame closed');
});

test('a frame made from a buffer keeps its picture when the buffer is filled with the next one', async (t) => {
  if (env.skip) {
    t.skip(env.skip);
    return;
  }
  // The software decoder packs every picture into one reused buffer: a queued frame must not change.
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const width = 64;
    const height = 64;
    const data = new Uint8Array(width * height * 1.5);
    const fill = (y, u, v) => {
      data.fill(y, 0, width * height);
      data.fill(u, width * height, width * height * 1.25);
      data.fill(v, width * height * 1.25);
    };
    const colorSpace = { matrix: 'bt709', fullRange: false, primaries: 'bt709', transfer: 'bt709' };
    const make = (timestamp) => track(new VideoFrame(data, { format: 'I420', codedWidth: width, codedHeight: height, timestamp, colorSpace }));
    fill(63, 102, 240); // red
    const red = make(0);
    fill(173, 42, 26); // green
    const green = make(40_000);
    const planes = async (frame) => {
      const out = new Uint8Array(frame.allocationSize());
      await frame.copyTo(out);
      return [out[0], out[width * height], out[width * height * 1.25]];
    };
    const box = document.getElementById('box');
    box.style.width = '64px';
    box.style.height = '64px';
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas);
    renderer.configure(width, height, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(width, height);
    const samples = { red: await planes(red), green: await planes(green) };
    renderer.render(red);
    const out = new Uint8Array(4);
    renderer.gl.readPixels(32, 32, 1, 1, renderer.gl.RGBA, renderer.gl.UNSIGNED_BYTE, out);
    green.close();
    renderer.destroy();
    return { samples, shown: Array.from(out.slice(0, 3)), open: frameLedger.open.size };
  });
  assert.deepEqual(errors, []);
  assert.deepEqual(result.samples, { red: [63, 102, 240], green: [173, 42, 26] });
  assert.ok(result.shown[0] > 240 && result.shown[1] < 16, `the first frame shows red: ${result.shown}`);
  assert.equal(result.open, 0, 'every frame closed');
});

test('the first picture\'s passes run once off screen after the set-up: the canvas stays clear, the first frame shows in its colours', async (t) => {
  if (env.skip) {
    t.skip(env.skip);
    return;
  }
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    const box = document.getElementById('box');
    box.style.width = '64px';
    box.style.height = '64px';
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas);
    let warmUps = 0;
    const warmUp = renderer.frameUpload.warmUp.bind(renderer.frameUpload);
    renderer.frameUpload.warmUp = (...args) => {
      warmUps++;
      return warmUp(...args);
    };
    renderer.configure(64, 64, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(64, 64);
    // The warm-up runs in a task after the next animation frame.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50))));
    const gl = renderer.gl;
    const pixel = () => {
      const out = new Uint8Array(4);
      gl.readPixels(32, 32, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from(out);
    };
    const before = pixel();
    const data = new Uint8Array(64 * 64 * 1.5);
    data.fill(63, 0, 64 * 64);
    data.fill(102, 64 * 64, 64 * 64 * 1.25);
    data.fill(240, 64 * 64 * 1.25);
    const colorSpace = { matrix: 'bt709', fullRange: false, primaries: 'bt709', transfer: 'bt709' };
    renderer.render(track(new VideoFrame(data, { format: 'I420', codedWidth: 64, codedHeight: 64, timestamp: 0, colorSpace })));
    const shown = pixel();
    renderer.destroy();
    return { warmUps, before, shown, open: frameLedger.open.size };
  });
  assert.deepEqual(errors, []);
  assert.equal(result.warmUps, 1, 'the passes ran once before the first frame');
  assert.deepEqual(result.before, [0, 0, 0, 0], 'nothing was drawn on the canvas');
  assert.ok(result.shown[0] > 240 && result.shown[1] < 16 && result.shown[2] < 16, `the first frame shows red: ${result.shown}`);
  assert.equal(result.open, 0, 'every frame closed');
});
