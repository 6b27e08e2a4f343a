// Suspending calls of the engine (open, read frame, seek, duration scan): at most one per
// instance. A second one is refused before it starts; other entry points are called directly
// (Module._vexi_...) while one is suspended, never through ccall.
//
// Every suspending call settles. A trap in the engine (a hostile file, a failed allocation:
// exceptions are off in this build) or an abort stops the instance: the call in flight rejects,
// also when the trap happens while it resumes, and every later suspending call rejects at once,
// since the engine's memory may be left inconsistent.
var vexiCall = null;   // the suspending call in progress: { name, fail(error) }
var vexiFault = null;  // why the instance stopped, null while it runs

Module['vexiIsSuspended'] = function () {
  return !!vexiCall || !!Asyncify.currData;
};

/** The reason the instance stopped (a trap or an abort), null while it runs. */
Module['vexiFault'] = function () {
  return vexiFault;
};

function vexiStop(reason) {
  if (vexiFault === null) vexiFault = reason;
  // Nothing of the stopped call resumes any more.
  Asyncify.currData = null;
  Asyncify.state = Asyncify.State.Normal;
  Asyncify.asyncPromiseHandlers = null;
  Asyncify.exportCallStack = [];
  Module['pendingRead'] = null;
  var call = vexiCall;
  vexiCall = null;
  if (call) call.fail(new Error('Engine stopped during ' + call.name + ': ' + vexiFault));
}

function vexiFaultText(error) {
  return error instanceof Error ? error.message : String(error);
}

// A trap while the engine resumes after a read surfaces here (from the read's resolve).
Module['vexiResumeFailed'] = function (error) {
  vexiStop('trap: ' + vexiFaultText(error));
};

// A trap in an entry point the page called directly (not suspending) stops the instance too.
Module['vexiTrapped'] = function (error) {
  vexiStop('trap: ' + vexiFaultText(error));
};

var vexiPageOnAbort = Module['onAbort'];
Module['onAbort'] = function (what) {
  vexiStop('aborted: ' + what);
  if (typeof vexiPageOnAbort === 'function') vexiPageOnAbort(what);
};

// The export is called directly (not through ccall: every argument is a number, and a call that
// finishes without suspending, the usual case for a packet read, then costs one resolved
// Promise); one that suspended settles through Asyncify.whenDone.
Module['vexiCallSuspending'] = function (name, args) {
  if (vexiFault !== null) {
    return Promise.reject(new Error('Engine stopped: ' + vexiFault));
  }
  if (Module['vexiIsSuspended']()) {
    return Promise.reject(new Error('Engine busy: a suspending call is already running on this instance'));
  }
  var entry = Module['_' + name];
  if (typeof entry !== 'function') {
    return Promise.reject(new Error('Engine entry point ' + name + ' is missing from the module'));
  }
  var stopped = null;
  var call = { name: name, fail: function (error) { stopped = error; } };
  vexiCall = call;
  var value;
  try {
    value = entry.apply(null, args);
  } catch (e) {
    if (e instanceof WebAssembly.RuntimeError) vexiStop('trap: ' + vexiFaultText(e));
    if (vexiCall === call) vexiCall = null;
    return Promise.reject(stopped || e);
  }
  if (stopped) return Promise.reject(stopped);
  if (!Asyncify.currData) {
    vexiCall = null;
    return Promise.resolve(value);
  }
  return new Promise(function (resolve, reject) {
    call.fail = reject;
    Asyncify.whenDone().then(function (result) {
      if (vexiCall !== call) return;  // already failed by a stop
      vexiCall = null;
      resolve(result);
    }, function (error) {
      if (error instanceof WebAssembly.RuntimeError) {
        vexiStop('trap: ' + vexiFaultText(error));
      } else if (vexiCall === call) {
        vexiCall = null;
        reject(error);
      }
    });
  });
};

// With shared memory (the threaded build) a decoder thread may grow the memory; the page's view of
// it is renewed when the page reads Module.HEAPU8 after such a growth (the runtime's own accesses
// check it already).
if (typeof SharedArrayBuffer !== 'undefined' && typeof wasmMemory !== 'undefined' && wasmMemory &&
    wasmMemory.buffer instanceof SharedArrayBuffer) {
  Object.defineProperty(Module, 'HEAPU8', {
    configurable: true,
    enumerable: true,
    get: function () {
      if (HEAPU8.byteLength !== wasmMemory.buffer.byteLength) updateGlobalBufferAndViews(wasmMemory.buffer);
      return HEAPU8;
    },
    set: function (view) { HEAPU8 = view; },
  });
}
