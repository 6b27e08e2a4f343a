// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { loadSubtitlesOctopusScript } from '$lib/subtitles/octopus_script';
import { loadVexiScript } from './script_loaders';

const scripts = (path: string) => [...document.head.querySelectorAll('script')].filter((s) => s.src.includes(path));

describe.each([
  ['vexi-player', loadVexiScript, 'element.slim.global.js', 'Failed to load vexi-player script: '],
  ['SubtitlesOctopus', loadSubtitlesOctopusScript, 'subtitles-octopus.js', 'Failed to load SubtitlesOctopus script: ']
])('%s loader', (_name, load, path, prefix) => {
  it('creates one script for overlapping calls, rejects on its error and tries again after', async () => {
    const appended = vi.spyOn(document.head, 'appendChild');
    const created = () => appended.mock.calls.filter(([node]) => (node as HTMLScriptElement).src?.includes(path)).length;
    const first = load();
    const second = load();
    expect(second).toBe(first);
    expect(created()).toBe(1);
    const script = scripts(path).at(-1)!;
    expect(script.async).toBe(true);
    script.dispatchEvent(new Event('error'));
    await expect(first).rejects.toThrow(prefix);
    void load().catch(() => undefined);
    expect(created()).toBe(2);
    appended.mockRestore();
  });
});

it('resolves once the element is defined after its script loads', async () => {
  const done = loadVexiScript();
  const script = scripts('element.slim.global.js').at(-1)!;
  customElements.define('vexi-player', class extends HTMLElement {});
  script.dispatchEvent(new Event('load'));
  await expect(done).resolves.toBeUndefined();
  await expect(loadVexiScript()).resolves.toBeUndefined();
});
