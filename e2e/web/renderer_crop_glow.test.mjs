// The canvas renderer's black-bar cropping and ambient glow in Chromium, read back from its
// canvas: a letterboxed picture is cropped at once when cropping is turned on, the crop follows
// a change only after it has held, and the glow fills the canvas beside the picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPlayerPage, usePlayerSite } from './player_site.mjs';

const env = usePlayerSite();

test('cropping finds the bars, holds a new crop until it persists, and the glow lights the space beside the picture', async (t) => {
  if (env.skip) {
    t.skip(env.skip);
    return;
  }
  const { page, errors } = await openPlayerPage(env);
  const result = await page.evaluate(async () => {
    // 200 x 100 pictures: reddish content, `bars` rows of limited-range black above and below.
    const picture = (bars, timestamp) => {
      const data = new Uint8Array(200 * 100 * 4);
      for (let y = 0; y < 100; y++) {
        for (let x = 0; x < 200; x++) {
          const inside = y >= bars && y < 100 - bars;
          data.set(inside ? [200, 40 + ((x + y) % 20), 40, 255] : [16, 16, 16, 255], (y * 200 + x) * 4);
        }
      }
      return track(new VideoFrame(data, { format: 'RGBA', codedWidth: 200, codedHeight: 100, timestamp }));
    };
    const box = document.getElementById('box');
    box.style.width = '120px';
    box.style.height = '40px';
    const canvas = document.getElementById('video');
    const renderer = new vexi.CanvasRenderer(canvas);
    renderer.configure(200, 100, 'bt709', 'bt709', 25, 0, false, 'yuv420p');
    renderer.resize(120, 40);
    const gl = renderer.gl;
    const pixel = (x, y) => {
      const out = new Uint8Array(4);
      gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return Array.from(out);
    };
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const crops = [];
    renderer.setOnCropChange((crop) => crops.push(crop));

    // A 2:1 picture in a 3:1 canvas leaves the sides empty until its bars are cropped.
    renderer.render(picture(20, 0));
    const uncropped = pixel(5, 20)[3];
    renderer.setCropBars(true);
    const cropped = { rect: { ...renderer.cropRect }, side: pixel(5, 20) };
    // The bars go away: the crop holds for a while, then follows.
    const held = [];
    for (let i = 1; i <= 4; i++) {
      await wait(300);
      renderer.render(picture(0, i * 40_000));
      held.push(renderer.cropRect.y0);
    }
    renderer.setCropBars(false);
    const announced = crops.map((c) => Number(c.y0.toFixed(3)));

    // The glow: a picture without bars, contained with empty sides.
    renderer.render(picture(0, 200_000));
    const before = pixel(5, 20);
    renderer.setAmbientMode(true);
    const glow = pixel(5, 20);
    const centre = pixel(60, 20);
    renderer.setAmbientMode(false);
    const afterOff = pixel(5, 20);
    renderer.destroy();
    return { uncropped, cropped, held, announced, before, glow, centre, afterOff, open: frameLedger.open.size };
  });
  assert.deepEqual(errors, []);
  assert.equal(result.uncropped, 0, 'the side beside the uncropped picture is empty');
  assert.ok(Math.abs(result.cropped.rect.y0 - 0.2) < 0.02 && Math.abs(result.cropped.rect.y1 - 0.8) < 0.02, JSON.stringify(result.cropped.rect));
  assert.deepEqual([result.cropped.rect.x0, result.cropped.rect.x1], [0, 1]);
  assert.ok(result.cropped.side[0] > 150 && result.cropped.side[3] === 255, `cropped picture reaches the side: ${result.cropped.side}`);
  // Measured every 250 ms at most: the first two renders are seen, the whole picture needs three.
  assert.deepEqual(result.held.map((y0) => y0 > 0.1), [true, true, false, false]);
  // The crop that was applied and the whole picture it went back to; switching off changes nothing more.
  assert.equal(result.announced.length, 2, `crops announced: ${result.announced}`);
  assert.ok(Math.abs(result.announced[0] - 0.2) < 0.02);
  assert.equal(result.announced[1], 0);
  assert.equal(result.before[3], 0);
  assert.ok(result.glow[3] > 60 && result.glow[0] > 2 * result.glow[1], `a reddish glow beside the picture: ${result.glow}`);
  assert.ok(result.centre[0] > 150 && result.centre[3] === 255, `the picture stays on top: ${result.centre}`);
  assert.equal(result.afterOff[3], 0);
  assert.equal(result.open, 0, 'every frame closed');
});
