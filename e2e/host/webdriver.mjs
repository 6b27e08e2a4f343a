// A minimal WebDriver client over plain fetch, for WebKitWebDriver driving tavelo-player.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const REQUEST_TIMEOUT_MS = 30_000;

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(method, url, body, timeoutMs = REQUEST_TIMEOUT_MS) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const answer = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${url}: ${answer.value?.error}: ${answer.value?.message}`);
    error.webdriver = answer.value;
    throw error;
  }
  return answer.value;
}

export class Driver {
  // `env` is added to the driver's environment, which the hosts it starts inherit.
  static async start({ env = {} } = {}) {
    const port = await freePort();
    const process = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: 'ignore',
      env: { ...globalThis.process.env, ...env },
    });
    const driver = new Driver(process, `http://127.0.0.1:${port}`);
    const deadline = Date.now() + 10_000;
    for (;;) {
      try {
        await request('GET', `${driver.url}/status`);
        return driver;
      } catch (error) {
        if (Date.now() > deadline) {
          process.kill();
          throw new Error(`WebKitWebDriver did not start: ${error.message}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  constructor(process, url) {
    this.process = process;
    this.url = url;
  }

  // A session on a new host process started with `args` (always with --automation).
  async session(binary, args = []) {
    const value = await request('POST', `${this.url}/session`, {
      capabilities: {
        alwaysMatch: {
          browserName: 'tavelo-player',
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      },
    });
    return new Session(this.url, value.sessionId);
  }

  stop() {
    this.process.kill();
  }
}

export class Session {
  constructor(driverUrl, id) {
    this.base = `${driverUrl}/session/${id}`;
    this.scriptTimeoutMs = 30_000;  // WebDriver's default script time-out
  }

  url() {
    return request('GET', `${this.base}/url`);
  }

  navigate(url) {
    return request('POST', `${this.base}/url`, { url });
  }

  title() {
    return request('GET', `${this.base}/title`);
  }

  execute(script, args = []) {
    return request('POST', `${this.base}/execute/sync`, { script, args });
  }

  // `script` is an async function body; its result (or thrown error text) comes back.
  async run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    const answer = await request('POST', `${this.base}/execute/async`, { script: wrapped, args },
      this.scriptTimeoutMs + REQUEST_TIMEOUT_MS);
    if (answer.error !== undefined) throw new Error(answer.error);
    return answer.value;
  }

  // Clicks the first element that matches a CSS selector, as the user would (a real click).
  async click(selector) {
    const found = await request('POST', `${this.base}/element`, { using: 'css selector', value: selector });
    const id = found['element-6066-11e4-a52e-4f735466cecf'];
    await request('POST', `${this.base}/element/${id}/click`, {});
  }

  // The window's picture as PNG bytes.
  async screenshot() {
    return Buffer.from(await request('GET', `${this.base}/screenshot`), 'base64');
  }

  async setScriptTimeout(ms) {
    await request('POST', `${this.base}/timeouts`, { script: ms });
    this.scriptTimeoutMs = ms;
  }

  // Asks for a navigation the host may refuse: the driver then waits for a load that never comes
  // until its page-load time-out (set short here), which is no failure of the host.
  async navigateMayBeRefused(url, pageLoadMs = 2000) {
    await request('POST', `${this.base}/timeouts`, { pageLoad: pageLoadMs });
    try {
      await this.navigate(url);
    } catch (error) {
      if (error.webdriver?.error !== 'timeout') throw error;
    }
  }

  async close() {
    try {
      await request('DELETE', this.base);
    } catch {
      // The host may already be gone.
    }
  }
}
