// The renderer's GLSL programs: the picture drawn as it is (the browser converted it to RGB on
// upload), tone-mapped from PQ / HLG where the browser cannot composite HDR itself, seen
// through the camera of the 360° / 180° view, and the ambient glow drawn behind it.

export const VERTEX_SHADER = `#version 300 es
in vec2 aPosition;
in vec2 aTexCoord;
out vec2 vUv;
void main() {
  vUv = aTexCoord;
  gl_Position = vec4(aPosition, 0.0, 1.0);
}`;

// Rounded corners: per-corner radii (drawing-buffer pixels) picked by the fragment's quadrant.
const CORNER_CUT = `
uniform vec4 uRadii;   // top-left, top-right, bottom-right, bottom-left
uniform vec2 uHalfSize;
uniform vec2 uOrigin;  // the picture rectangle's lower-left corner in window pixels
float cornerCut() {
  vec2 p = gl_FragCoord.xy - uOrigin;
  bool upper = p.y > uHalfSize.y;
  bool right = p.x > uHalfSize.x;
  float r = upper ? (right ? uRadii.y : uRadii.x) : (right ? uRadii.z : uRadii.w);
  if (r <= 0.0) return 1.0;
  vec2 q = abs(p - uHalfSize) - (uHalfSize - r);
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  return 1.0 - smoothstep(-0.5, 0.5, d);
}`;

export const PASSTHROUGH_SHADER = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec4 uCrop;
out vec4 outColor;
${CORNER_CUT}
void main() {
  vec3 rgb = texture(uTexture, mix(uCrop.xy, uCrop.zw, vUv)).rgb;
  // Always opaque: a half-float upload of a 10-bit frame has alpha 0.
  outColor = vec4(rgb * cornerCut(), cornerCut());
}`;

export const TONE_MAP_SHADER = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec4 uCrop;
uniform bool uHdrEnabled;
uniform bool uHlg;
out vec4 outColor;
${CORNER_CUT}
const float M1 = 2610.0 / 16384.0;
const float M2 = 2523.0 / 4096.0 * 128.0;
const float C1 = 3424.0 / 4096.0;
const float C2 = 2413.0 / 4096.0 * 32.0;
const float C3 = 2392.0 / 4096.0 * 32.0;
vec3 pqToLinear(vec3 e) {
  vec3 p = pow(max(e, 0.0), vec3(1.0 / M2));
  return pow(max(p - C1, 0.0) / (C2 - C3 * p), vec3(1.0 / M1));
}
// HLG: inverse OETF, then the reference OOTF (system gamma 1.2) for a 1,000-nit display,
// scaled to the PQ range (1.0 = 10,000 nits) so both share the exposure below.
vec3 hlgToLinear(vec3 e) {
  const float a = 0.17883277;
  const float b = 0.28466892;
  const float c = 0.55991073;
  vec3 lo = e * e / 3.0;
  vec3 hi = (exp((e - c) / a) + b) / 12.0;
  vec3 scene = mix(lo, hi, step(0.5, e));
  float y = dot(scene, vec3(0.2627, 0.6780, 0.0593));
  return scene * pow(max(y, 1e-6), 0.2) * 0.1;
}
void main() {
  vec3 e = texture(uTexture, mix(uCrop.xy, uCrop.zw, vUv)).rgb;
  vec3 linear = uHlg ? hlgToLinear(e) : pqToLinear(e);
  float exposure = uHdrEnabled ? 26.0 : 22.0;
  float saturation = uHdrEnabled ? 1.25 : 1.1;
  vec3 x = linear * exposure;
  vec3 mapped = x / (1.0 + x);
  float luma = dot(mapped, vec3(0.2126, 0.7152, 0.0722));
  mapped = clamp(mix(vec3(luma), mapped, saturation), 0.0, 1.0);
  vec3 rgb = pow(mapped, vec3(1.0 / 2.2));
  float cut = cornerCut();
  outColor = vec4(rgb * cut, cut);
}`;

// The 360° / 180° view: each fragment casts a camera ray (vertical field of view uFov), turns it
// by pitch then yaw (yaw 0 looks at the picture's centre, -z forward) and samples where the ray
// meets the picture: equirectangular, equidistant fisheye or stereographic "little planet".
// Rays outside the picture are black; side-by-side stereo shows the left eye.
export const VR_SHADER = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uTexture;
uniform float uYaw;
uniform float uPitch;
uniform float uFov;
uniform float uAspect;      // viewport width / height
uniform float uLonSpan;     // 2 pi, or pi for a half sphere
uniform float uLatSpan;
uniform int uMapping;       // 0 equirectangular, 1 fisheye, 2 stereographic
uniform bool uStereoSbs;
uniform float uTexAspect;
uniform float uFisheyeFov;
uniform float uPlanetScale;
out vec4 outColor;
${CORNER_CUT}
const float PI = 3.14159265358979;
void main() {
  vec2 ndc = vec2(vUv.x * 2.0 - 1.0, 1.0 - vUv.y * 2.0);
  float t = tan(uFov / 2.0);
  vec3 d = normalize(vec3(ndc.x * t * uAspect, ndc.y * t, -1.0));
  float cp = cos(uPitch), sp = sin(uPitch);
  d = vec3(d.x, d.y * cp - d.z * sp, d.y * sp + d.z * cp);
  float cy = cos(uYaw), sy = sin(uYaw);
  d = vec3(d.x * cy - d.z * sy, d.y, d.x * sy + d.z * cy);
  vec2 uv;
  if (uMapping == 1) {
    float r = acos(clamp(-d.z, -1.0, 1.0)) / (uFisheyeFov / 2.0);
    float l = length(d.xy);
    vec2 dir = l > 1e-6 ? d.xy / l : vec2(0.0);
    uv = 0.5 + 0.5 * r * vec2(dir.x, -dir.y);
  } else if (uMapping == 2) {
    float r = tan(acos(clamp(-d.y, -1.0, 1.0)) / 2.0) * uPlanetScale;
    float l = length(d.xz);
    vec2 dir = l > 1e-6 ? vec2(d.x, -d.z) / l : vec2(0.0);
    uv = 0.5 + r * vec2(dir.x / uTexAspect, -dir.y);
  } else {
    float lon = atan(d.x, -d.z);
    float lat = asin(clamp(d.y, -1.0, 1.0));
    uv = vec2(lon / uLonSpan + 0.5, 0.5 - lat / uLatSpan);
  }
  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
  if (uStereoSbs) uv.x *= 0.5;
  vec3 rgb = inside ? texture(uTexture, uv).rgb : vec3(0.0);
  float cut = cornerCut();
  outColor = vec4(rgb * cut, cut);
}`;

// The ambient glow behind the picture: a 4 x 4 grid of sampled colours blended smoothly across
// the canvas, drifting slowly with time and fading out towards the canvas's edges.
export const AMBIENT_SHADER = `#version 300 es
precision highp float;
in vec2 vUv;
uniform vec3 uGlow[16];
uniform float uTime;      // seconds
uniform float uStrength;
out vec4 outColor;
vec3 cell(int x, int y) { return uGlow[clamp(y, 0, 3) * 4 + clamp(x, 0, 3)]; }
void main() {
  vec2 drift = 0.05 * vec2(sin(uTime * 0.13), cos(uTime * 0.11));
  vec2 g = clamp((vUv + drift) * 4.0 - 0.5, 0.0, 3.0);
  ivec2 i = min(ivec2(floor(g)), ivec2(2));
  vec2 f = smoothstep(0.0, 1.0, g - vec2(i));
  vec3 top = mix(cell(i.x, i.y), cell(i.x + 1, i.y), f.x);
  vec3 bottom = mix(cell(i.x, i.y + 1), cell(i.x + 1, i.y + 1), f.x);
  vec3 rgb = mix(top, bottom, f.y);
  float a = uStrength * (1.0 - smoothstep(0.35, 0.75, length(vUv - 0.5)));
  outColor = vec4(rgb * a, a);
}`;

export function compileProgram(gl: WebGL2RenderingContext, fragment: string, log: (m: string, d: unknown) => void): WebGLProgram | null {
  const shader = (type: number, source: string): WebGLShader | null => {
    const s = gl.createShader(type);
    if (!s) return null;
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
      log('Shader compile error:', gl.getShaderInfoLog(s));
      gl.deleteShader(s);
      return null;
    }
    return s;
  };
  const vs = shader(gl.VERTEX_SHADER, VERTEX_SHADER);
  const fs = shader(gl.FRAGMENT_SHADER, fragment);
  if (!vs || !fs) return null;
  const program = gl.createProgram();
  if (!program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.bindAttribLocation(program, 0, 'aPosition');
  gl.bindAttribLocation(program, 1, 'aTexCoord');
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    log('Program link error:', gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  return program;
}
