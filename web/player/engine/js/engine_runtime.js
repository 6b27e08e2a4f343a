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

var vexiPageOnAbort = Module['onAbort'];
Module['onAbort'] = function (what) {
  vexiStop('aborted: ' + what);
  if (typeof vexiPageOnAbort === 'function') vexiPageOnAbort(what);
};

Module['vexiCallSuspending'] = function (name, args) {
  if (vexiFault !== null) {
    return Promise.reject(new Error('Engine stopped: ' + vexiFault));
  }
  if (Module['vexiIsSuspended']()) {
    return Promise.reject(new Error('Engine busy: a suspending call is already running on this instance'));
  }
  var types = args.map(function () { return 'number'; });
  return new Promise(function (resolve, reject) {
    var call = { name: name, fail: reject };
    vexiCall = call;
    var settle = function (ok, value) {
      if (vexiCall !== call) return;  // already failed by a stop
      vexiCall = null;
      (ok ? resolve : reject)(value);
    };
    var failed = function (error) {
      if (error instanceof WebAssembly.RuntimeError) vexiStop('trap: ' + vexiFaultText(error));
      else settle(false, error);
    };
    var result;
    try {
      result = ccall(name, 'number', types, args, { async: true });
    } catch (e) {
      failed(e);
      return;
    }
    Promise.resolve(result).then(function (value) { settle(true, value); }, failed);
  });
};
