// Finding and clicking windows of the Xvfb display with xdotool and xwininfo.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Ids of the visible windows whose title is exactly `title`, of process `pid` when given.
export async function windowsTitled(title, pid) {
  try {
    const byPid = pid === undefined ? [] : ['--all', '--pid', String(pid)];
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', ...byPid, '--name', `^${title}$`]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
}

export async function waitForWindow(title, ms, pid) {
  const deadline = Date.now() + ms;
  for (;;) {
    const ids = await windowsTitled(title, pid);
    if (ids.length > 0) return ids[0];
    if (Date.now() > deadline) throw new Error(`no window "${title}" within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The window's size and the minimum size its hints ask for.
export async function windowSizes(id) {
  const { width, height } = await geometry(id);
  const { stdout } = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
  const minimum = /program specified minimum size: (\d+) by (\d+)/.exec(stdout);
  return { width, height, minWidth: minimum && Number(minimum[1]), minHeight: minimum && Number(minimum[2]) };
}

async function geometry(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return { width: number('Width'), height: number('Height') };
}

// The process that owns a window (_NET_WM_PID).
export async function windowPid(id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_PID']);
  return Number(/= (\d+)/.exec(stdout)[1]);
}

// Clicks the message box's button row: its OK button spans the bottom of the box.
export async function clickBoxButton(id) {
  const { width, height } = await geometry(id);
  await run('xdotool', ['mousemove', '--window', id, String(Math.floor(width / 2)), String(height - 18), 'click', '1']);
}

// Asks the window to close as a window manager does for its close button (WM_DELETE_WINDOW),
// through Debian's python3-xlib: Xvfb runs no window manager.
export async function askWindowToClose(id) {
  const script = `
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1]))
message = protocol.event.ClientMessage(window=window, client_type=d.intern_atom('WM_PROTOCOLS'),
    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
window.send_event(message, event_mask=0)
d.flush()
`;
  await run('/usr/bin/python3', ['-c', script, String(Number(id))]);
}
