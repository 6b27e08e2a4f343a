// Error codes as the entry points answer them, the same in the native and the WebAssembly build.
#pragma once

// "Try again" of the decode entry points.
inline constexpr int kVexiTryAgain = -6;

// Turns an FFmpeg error into the entry points' code: FFmpeg's tag codes pass unchanged, the
// system error numbers of the build's C library (WASI numbers under emscripten) become the
// negative Linux numbers, EAGAIN becomes kVexiTryAgain, and FFmpeg's bare -1 stays -1.
int normalize_error(int averror);
