import { afterEach, describe, expect, it, vi } from 'vitest';
import { revokeAllObjectUrls, revokeObjectUrl, trackObjectUrl } from './object_urls';

describe('object URL registry', () => {
  afterEach(() => vi.restoreAllMocks());

  it('releases only the addresses it made, each once', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const url = trackObjectUrl(new Blob(['a']));
    revokeObjectUrl('blob:http://example.test/not-ours');
    expect(revoke).not.toHaveBeenCalled();
    revokeObjectUrl(url);
    revokeObjectUrl(url);
    expect(revoke).toHaveBeenCalledTimes(1);
    expect(revoke).toHaveBeenCalledWith(url);
  });

  it('releases and forgets every remembered address at once', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const urls = [trackObjectUrl(new Blob(['a'])), trackObjectUrl(new Blob(['b']))];
    revokeAllObjectUrls();
    expect(revoke.mock.calls.map((call) => call[0]).sort()).toEqual([...urls].sort());
    revokeObjectUrl(urls[0]);
    expect(revoke).toHaveBeenCalledTimes(2);
  });
});
