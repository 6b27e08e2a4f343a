// Host functions the engine imports. js_read_async suspends the engine call (Asyncify) until
// the page answers the read through Module.pendingRead.resolve(count).
mergeInto(LibraryManager.library, {
  js_read_async__deps: ['$Asyncify'],
  js_read_async: function (dest, offsetLow, offsetHigh, size) {
    return Asyncify.handleSleep(function (wakeUp) {
      var offset = (BigInt(offsetHigh >>> 0) << BigInt(32)) | BigInt(offsetLow >>> 0);
      if (typeof Module['onReadRequest'] !== 'function') {
        err('[vexi] No onReadRequest handler registered');
        wakeUp(-1);
        return;
      }
      if (Module['pendingRead']) {
        // One read slot per instance: a second read cannot be waited for.
        err('[vexi] A read is already pending on this instance');
        wakeUp(-1);
        return;
      }
      if (offset > BigInt(Number.MAX_SAFE_INTEGER)) {
        err('[vexi] Read offset exceeds MAX_SAFE_INTEGER: ' + offset.toString());
      }
      var settled = false;
      var slot = { dest: dest >>> 0, size: size };
      slot.resolve = function (count) {
        if (settled) return;
        settled = true;
        if (Module['pendingRead'] === slot) Module['pendingRead'] = null;
        // The engine checks the count against the size it asked for. A trap while it resumes
        // would otherwise leave the suspended call pending for ever.
        try {
          wakeUp(typeof count === 'number' && isFinite(count) ? count | 0 : -1);
        } catch (e) {
          Module['vexiResumeFailed'](e);
        }
      };
      Module['pendingRead'] = slot;
      try {
        Module['onReadRequest'](offset, size);
      } catch (e) {
        err('[vexi] onReadRequest threw: ' + e);
        slot.resolve(-1);
      }
    });
  },

  js_set_probe_mode: function (flag) {
    if (typeof Module['onProbeMode'] === 'function') Module['onProbeMode'](flag);
  },

  // The thumbnail family holds a new packet (size in bytes, times in seconds).
  js_thumbnail_packet_ready: function (size, pts, dts) {
    if (typeof Module['onThumbnailPacket'] === 'function') Module['onThumbnailPacket'](size, pts, dts);
  },
});
