// Suspending calls of the engine (open, read frame, seek, duration scan): at most one per
// instance. A second one is refused before it starts; other entry points are called directly
// (Module._vexi_...) while one is suspended, never through ccall.
var vexiSuspendingCallActive = false;

Module['vexiIsSuspended'] = function () {
  return vexiSuspendingCallActive || !!Asyncify.currData;
};

Module['vexiCallSuspending'] = function (name, args) {
  if (Module['vexiIsSuspended']()) {
    return Promise.reject(new Error('Engine busy: a suspending call is already running on this instance'));
  }
  var types = args.map(function () { return 'number'; });
  vexiSuspendingCallActive = true;
  var result;
  try {
    result = ccall(name, 'number', types, args, { async: true });
  } catch (e) {
    vexiSuspendingCallActive = false;
    return Promise.reject(e);
  }
  return Promise.resolve(result).then(
    function (value) { vexiSuspendingCallActive = false; return value; },
    function (error) { vexiSuspendingCallActive = false; throw error; });
};
