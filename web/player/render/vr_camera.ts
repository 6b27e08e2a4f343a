// The camera of the 360° / 180° view: yaw, pitch and field of view following their targets
// (a spring for the angles, an ease for the field of view, in fixed 1/60 s steps), the limits
// that keep a half-sphere view inside its content, and which track projections get the view.

export const VR_STIFFNESS = 210;
export const VR_DAMPING = 17;
export const VR_FOV_LERP = 0.22;
export const VR_DEFAULT_FOV = 1.2217;
export const VR_MIN_FOV = 0.5236;
export const VR_MAX_FOV = 2.0944;
/** An equidistant fisheye picture covers this angle across. */
export const VR_FISHEYE_FOV = Math.PI;
export const VR_PLANET_SCALE = 0.5;
export const VR_PITCH_LIMIT = Math.PI / 2 - 0.01;
/** Target field-of-view change per unit of `zoom` delta (radians). */
export const VR_ZOOM_PER_UNIT = 0.0015;
/** Pitch the stereographic ("little planet") view starts at: looking down at the nadir. */
export const VR_PLANET_PITCH = -1.35;
const STEP_S = 1 / 60;
const SETTLE_DISTANCE = 0.0001;
const SETTLE_VELOCITY = 0.001;
const TWO_PI = 2 * Math.PI;

/** The view a track gets: none, the full sphere (360°) or the front half (180°). */
export type SphereView = 'none' | 'full' | 'half';

/**
 * The view for an engine stream's `projection` (FFmpeg's AVSphericalProjection + 1, 0 = none):
 * equirectangular (1) and tiled equirectangular (3) are the full sphere, half equirectangular (4)
 * the half sphere. Cube maps (2) are not drawn as a sphere. FFmpeg 5.1 knows only 1-3; the engine
 * reports a tile that leaves the middle half of the sphere's width as 4, the value later releases give.
 */
export function sphereViewForProjection(projection: number | undefined): SphereView {
  switch (projection) {
    case 1:
    case 3:
      return 'full';
    case 4:
      return 'half';
    default:
      return 'none';
  }
}

export interface VRView {
  yaw: number;
  pitch: number;
  fov: number;
}

/** What the picture covers of the sphere. */
export interface VRContent {
  /** 180° video: the front half of the sphere. */
  half: boolean;
  /** Equidistant fisheye picture (covers `VR_FISHEYE_FOV`). */
  fisheye: boolean;
  /** Width / height of one eye's picture. */
  eyeAspect: number;
}

/** Longitude and latitude the picture spans (radians). */
export function contentSpans(content: VRContent): { longitude: number; latitude: number } {
  if (content.fisheye) return { longitude: VR_FISHEYE_FOV, latitude: VR_FISHEYE_FOV };
  const longitude = content.half ? Math.PI : TWO_PI;
  return { longitude, latitude: Math.min(Math.PI, longitude / Math.max(content.eyeAspect, 1e-6)) };
}

/** Horizontal half-angle of a perspective view with vertical field of view `fov`. */
export function horizontalHalfAngle(fov: number, viewportAspect: number): number {
  return Math.atan(Math.tan(fov / 2) * viewportAspect);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export class VRCamera {
  yaw = 0;
  pitch = 0;
  fov = VR_DEFAULT_FOV;
  targetYaw = 0;
  targetPitch = 0;
  targetFov = VR_DEFAULT_FOV;
  yawVelocity = 0;
  pitchVelocity = 0;
  private content: VRContent = { half: false, fisheye: false, eyeAspect: 2 };
  private viewportAspect = 16 / 9;

  /** The picture's coverage; a bounded picture re-clamps the view at once. */
  setContent(content: VRContent): void {
    this.content = { ...content };
    this.applyLimits(true);
  }

  setViewportAspect(aspect: number): void {
    if (!(aspect > 0) || aspect === this.viewportAspect) return;
    this.viewportAspect = aspect;
    this.applyLimits(true);
  }

  /** Drags the picture by (dx, dy) pixels of a viewport `size` pixels across: it follows the pointer. */
  nudge(dx: number, dy: number, size: number): void {
    const k = this.fov / Math.max(1, size);
    this.targetYaw -= dx * k;
    this.targetPitch += dy * k;
    this.applyLimits(false);
  }

  /** Positive deltas widen the view. */
  zoom(delta: number): void {
    this.targetFov += delta * VR_ZOOM_PER_UNIT;
    this.applyLimits(false);
  }

  reset(): void {
    this.targetYaw = this.targetPitch = 0;
    this.targetFov = VR_DEFAULT_FOV;
    this.applyLimits(false);
  }

  /** Starts the stereographic view looking down at the nadir. */
  lookAtNadir(): void {
    this.yaw = this.targetYaw = 0;
    this.pitch = this.targetPitch = VR_PLANET_PITCH;
    this.yawVelocity = this.pitchVelocity = 0;
    this.applyLimits(true);
  }

  /** Jumps to the targets (a new picture starts at rest). */
  settle(): void {
    this.yaw = this.targetYaw;
    this.pitch = this.targetPitch;
    this.fov = this.targetFov;
    this.yawVelocity = this.pitchVelocity = 0;
  }

  get moving(): boolean {
    return this.yaw !== this.targetYaw || this.pitch !== this.targetPitch || this.fov !== this.targetFov
      || this.yawVelocity !== 0 || this.pitchVelocity !== 0;
  }

  /** One 1/60 s step; answers whether the camera still moves. */
  step(): boolean {
    [this.yaw, this.yawVelocity] = spring(this.yaw, this.yawVelocity, this.targetYaw);
    [this.pitch, this.pitchVelocity] = spring(this.pitch, this.pitchVelocity, this.targetPitch);
    this.fov += (this.targetFov - this.fov) * VR_FOV_LERP;
    if (Math.abs(this.targetFov - this.fov) < SETTLE_DISTANCE) this.fov = this.targetFov;
    this.applyLimits(true);
    return this.moving;
  }

  view(): VRView {
    return { yaw: this.yaw, pitch: this.pitch, fov: this.fov };
  }

  /** The largest field of view the picture fills, and the angles that keep the view inside it. */
  limits(fov = this.fov): { maxFov: number; yaw: number; pitch: number } {
    if (!this.content.half && !this.content.fisheye) return { maxFov: VR_MAX_FOV, yaw: Infinity, pitch: VR_PITCH_LIMIT };
    const spans = contentSpans(this.content);
    const maxFov = Math.max(VR_MIN_FOV, Math.min(VR_MAX_FOV, spans.latitude));
    const f = Math.min(fov, maxFov);
    return {
      maxFov,
      yaw: Math.max(0, spans.longitude / 2 - horizontalHalfAngle(f, this.viewportAspect)),
      pitch: Math.min(VR_PITCH_LIMIT, Math.max(0, spans.latitude / 2 - f / 2)),
    };
  }

  /** Clamps the targets (and, with `current`, the present view) to the content; wraps a full sphere's yaw. */
  private applyLimits(current: boolean): void {
    const { maxFov } = this.limits();
    this.targetFov = clamp(this.targetFov, VR_MIN_FOV, maxFov);
    if (current) this.fov = clamp(this.fov, VR_MIN_FOV, maxFov);
    const { yaw, pitch } = this.limits(Math.max(this.fov, this.targetFov));
    this.targetPitch = clamp(this.targetPitch, -pitch, pitch);
    if (yaw === Infinity) {
      // Yaw and its target move by the same turns, so the spring never swings back across the seam.
      const turns = Math.round(this.yaw / TWO_PI);
      if (turns !== 0 && Math.abs(this.yaw) > Math.PI) {
        this.yaw -= turns * TWO_PI;
        this.targetYaw -= turns * TWO_PI;
      }
    } else {
      this.targetYaw = clamp(this.targetYaw, -yaw, yaw);
    }
    if (!current) return;
    const boundedYaw = clamp(this.yaw, -yaw, yaw);
    if (boundedYaw !== this.yaw) [this.yaw, this.yawVelocity] = [boundedYaw, 0];
    const boundedPitch = clamp(this.pitch, -pitch, pitch);
    if (boundedPitch !== this.pitch) [this.pitch, this.pitchVelocity] = [boundedPitch, 0];
  }
}

/** One semi-implicit Euler step of the damped spring; snaps to the target once at rest. */
function spring(x: number, v: number, target: number): [number, number] {
  const velocity = v + (VR_STIFFNESS * (target - x) - VR_DAMPING * v) * STEP_S;
  const position = x + velocity * STEP_S;
  if (Math.abs(target - position) < SETTLE_DISTANCE && Math.abs(velocity) < SETTLE_VELOCITY) return [target, 0];
  return [position, velocity];
}
