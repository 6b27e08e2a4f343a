// The 360° / 180° camera: the spring comes to rest exactly at its target, the angle and zoom
// limits hold whatever the drag, a half sphere never shows past its edges, a full sphere's yaw
// wraps without the spring swinging back across the seam, and which projections get the view.
import { describe, expect, it } from 'vitest';
import {
  VRCamera, VR_DEFAULT_FOV, VR_MAX_FOV, VR_MIN_FOV, contentSpans, horizontalHalfAngle, sphereViewForProjection,
} from './vr_camera';

const PITCH_LIMIT = Math.PI / 2 - 0.01;

/** Steps until the camera rests; answers the step count (fails past 10 s of steps). */
function settle(camera: VRCamera, onStep?: () => void): number {
  for (let n = 1; n <= 600; n++) {
    const moving = camera.step();
    onStep?.();
    if (!moving) return n;
  }
  throw new Error('the camera never came to rest');
}

const wrapAngle = (a: number) => Math.atan2(Math.sin(a), Math.cos(a));

describe('VRCamera', () => {
  it('comes to rest exactly at its targets, within two seconds of steps', () => {
    const camera = new VRCamera();
    camera.nudge(-300, 120, 1000);
    camera.zoom(200);
    const target = { yaw: camera.targetYaw, pitch: camera.targetPitch, fov: camera.targetFov };
    expect(target.yaw).not.toBe(0);
    expect(target.pitch).not.toBe(0);
    expect(settle(camera)).toBeLessThanOrEqual(120);
    expect(camera.view()).toEqual(target);
    expect([camera.yawVelocity, camera.pitchVelocity]).toEqual([0, 0]);
  });

  it.each([
    ['drag far down', 0, 1e6, 0],
    ['drag far up', 0, -1e6, 0],
    ['drag far sideways and down, zoomed out', 1e6, 1e6, 1e6],
    ['zoom far in', 0, 0, -1e6],
  ])('%s: pitch stays within ±(π/2 - 0.01), the field of view within 30°-120°', (_name, dx, dy, zoom) => {
    const camera = new VRCamera();
    camera.nudge(dx, dy, 800);
    camera.zoom(zoom);
    settle(camera, () => {
      expect(Math.abs(camera.pitch)).toBeLessThanOrEqual(PITCH_LIMIT);
      expect(camera.fov).toBeGreaterThanOrEqual(VR_MIN_FOV);
      expect(camera.fov).toBeLessThanOrEqual(VR_MAX_FOV);
    });
    if (dy) expect(Math.abs(camera.pitch)).toBeCloseTo(PITCH_LIMIT, 12);
    if (zoom) expect(camera.fov).toBe(zoom > 0 ? VR_MAX_FOV : VR_MIN_FOV);
  });

  it.each([
    // eye aspect (width / height of one eye), viewport aspect
    ['square 180° picture, wide viewport', 1, 16 / 9],
    ['2:1 180° picture, wide viewport', 2, 16 / 9],
    ['2:1 180° picture, tall viewport', 2, 9 / 16],
  ])('%s: the view reaches the edges of the half sphere and never shows past them', (_name, eyeAspect, viewport) => {
    const { longitude, latitude } = contentSpans({ half: true, fisheye: false, eyeAspect });
    expect(longitude).toBe(Math.PI);
    for (const [dx, dy] of [[1e6, 0], [-1e6, 0], [0, 1e6], [0, -1e6]]) {
      const camera = new VRCamera();
      camera.setContent({ half: true, fisheye: false, eyeAspect });
      camera.setViewportAspect(viewport);
      camera.zoom(1e6);
      camera.nudge(dx, dy, 800);
      const inside = () => {
        expect(camera.fov).toBeLessThanOrEqual(Math.min(VR_MAX_FOV, latitude) + 1e-12);
        expect(Math.abs(camera.yaw) + horizontalHalfAngle(camera.fov, viewport)).toBeLessThanOrEqual(longitude / 2 + 1e-9);
        expect(Math.abs(camera.pitch) + camera.fov / 2).toBeLessThanOrEqual(latitude / 2 + 1e-9);
      };
      settle(camera, inside);
      expect(camera.fov).toBeCloseTo(Math.max(VR_MIN_FOV, Math.min(VR_MAX_FOV, latitude)), 12);
      if (dx) expect(Math.abs(camera.yaw) + horizontalHalfAngle(camera.fov, viewport)).toBeCloseTo(longitude / 2, 9);
      if (dy) expect(Math.abs(camera.pitch) + camera.fov / 2).toBeCloseTo(Math.min(latitude / 2, PITCH_LIMIT + camera.fov / 2), 9);
    }
  });

  it.each([
    ['one and a half turns left', 1.5],
    ['a quarter turn past the seam right', -0.75],
    ['three turns', 3.2],
  ])('360°: %s wraps the yaw and turns the short way it was dragged', (_name, turns) => {
    const camera = new VRCamera();
    const size = 1000;
    // A drag of -dx pixels turns the view by dx × fov / size; in drags of at most half a turn.
    const total = turns * 2 * Math.PI;
    let dragged = 0;
    let travelled = 0;
    let last = camera.yaw;
    while (Math.abs(dragged - total) > 1e-12) {
      const part = Math.sign(total - dragged) * Math.min(Math.PI / 2, Math.abs(total - dragged));
      camera.nudge((-part * size) / camera.fov, 0, size);
      dragged += part;
      settle(camera, () => {
        travelled += wrapAngle(camera.yaw - last);
        last = camera.yaw;
        expect(Math.abs(camera.yaw)).toBeLessThanOrEqual(Math.PI + 0.5);
      });
    }
    expect(Math.abs(camera.yaw)).toBeLessThanOrEqual(Math.PI);
    expect(wrapAngle(camera.yaw - total)).toBeCloseTo(0, 9);
    expect(travelled).toBeCloseTo(total, 9);
  });

  it('reset returns to yaw 0, pitch 0 and the default field of view', () => {
    const camera = new VRCamera();
    camera.nudge(400, -250, 900);
    camera.zoom(-300);
    settle(camera);
    camera.reset();
    settle(camera);
    expect(camera.view()).toEqual({ yaw: 0, pitch: 0, fov: VR_DEFAULT_FOV });
  });
});

describe('sphereViewForProjection', () => {
  it.each([
    [undefined, 'none'],
    [0, 'none'],
    [1, 'full'], // equirectangular
    [2, 'none'], // cube map
    [3, 'full'], // tiled equirectangular
    [4, 'half'], // half equirectangular
    [5, 'none'], // rectilinear
    [6, 'none'], // fisheye
  ])('engine projection %s → %s', (projection, view) => {
    expect(sphereViewForProjection(projection)).toBe(view);
  });
});
