// A stand-in for the desktop shell, installed before any page script runs: the shell's frozen
// global and answers to ipc://localhost/<command> calls, in the forms the shell contract gives
// (JSON, raw bytes, or an error text with a 4xx status). It serves one synthetic file whose
// byte i is (i * 7 + (i >> 8)) & 255, and records every call in window.__ipcCalls.

/**
 * Script text for `addInitScript`; `files` maps native paths to sizes. `dialogAnswers`, when
 * given, are the answers of successive `plugin:dialog|open` calls (a path, a list or null for a
 * cancelled dialog); without it the command is unknown.
 */
export function shellStandInScript({ files = {}, refuseRangeCommand = false, dialogAnswers } = {}) {
  return `(() => {
    const files = ${JSON.stringify(files)};
    const dialogAnswers = ${JSON.stringify(dialogAnswers ?? null)};
    const refuseRangeCommand = ${JSON.stringify(refuseRangeCommand)};
    Object.defineProperty(window, '__TAVELO_SHELL__', {
      value: Object.freeze({ name: 'tavelo-shell', version: '3.1.1', ipc: 'ipc://localhost/', asset: 'asset://localhost/' }),
      configurable: false, enumerable: false, writable: false
    });
    const calls = [];
    Object.defineProperty(window, '__ipcCalls', { value: calls });
    const byteAt = (i) => (i * 7 + Math.floor(i / 256)) & 255;
    const bytesOf = (path, offset, length) => {
      const size = files[path] ?? 0;
      const end = Math.min(size, offset + length);
      const out = new Uint8Array(Math.max(0, end - offset));
      for (let i = 0; i < out.length; i++) out[i] = byteAt(offset + i);
      return out;
    };
    const json = (value) => new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } });
    const raw = (bytes) => new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream' } });
    const error = (status, text) => new Response(text, { status, headers: { 'Content-Type': 'text/plain' } });
    const open = new Map();
    let nextRid = 1;

    function answer(command, args) {
      switch (command) {
        case 'read_file_range_native':
          if (refuseRangeCommand) return error(403, 'read_file_range_native is not permitted');
          if (!(args.path in files)) return error(400, 'Gagal membaca file ' + args.path + ': No such file or directory');
          return raw(bytesOf(args.path, args.offset, args.length));
        case 'plugin:fs|open': {
          if (!(args.path in files)) return error(400, 'failed to open ' + args.path);
          const rid = nextRid++;
          open.set(rid, { path: args.path, position: 0 });
          return json(rid);
        }
        case 'plugin:fs|seek': {
          const handle = open.get(args.rid);
          if (!handle) return error(400, 'unknown resource');
          handle.position = args.offset;
          return json(handle.position);
        }
        case 'plugin:fs|read': {
          const handle = open.get(args.rid);
          if (!handle) return error(400, 'unknown resource');
          const bytes = bytesOf(handle.path, handle.position, args.len);
          handle.position += bytes.length;
          return raw(bytes);
        }
        case 'plugin:resources|close':
          open.delete(args.rid);
          return json(null);
        case 'dispatch_instant_seek':
          if (typeof args.payload?.target_offset !== 'number') return error(400, 'invalid args payload');
          return json({ seek_epoch: 1, lookahead_start: args.payload.target_offset, lookahead_length: 64, lookbehind_start: 0, lookbehind_length: 16 });
        case 'plugin:dialog|open':
          if (!dialogAnswers) return error(404, 'unknown command ' + command);
          return json(dialogAnswers.length > 0 ? dialogAnswers.shift() : null);
        default:
          return error(404, 'unknown command ' + command);
      }
    }

    const pageFetch = window.fetch.bind(window);
    window.fetch = async (input, init = {}) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.startsWith('ipc://localhost/')) return pageFetch(input, init);
      const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
      const args = init.body ? JSON.parse(init.body) : {};
      calls.push({ command, args, contentType: new Headers(init.headers).get('Content-Type'), method: init.method });
      return answer(command, args);
    };
  })();`;
}
