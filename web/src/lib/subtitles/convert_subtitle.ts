/** The one entry that turns any supported subtitle text into WebVTT. */

import { assToVtt } from './ass_to_vtt';
import { passThroughVtt } from './pass_through_vtt';
import { srtToVtt } from './srt_to_vtt';
import { normalizeSubtitleText, SRT_TIMESTAMP } from './subtitle_text';

export const PARSE_ERROR_VTT = 'WEBVTT\n\n1\n00:00:00.000 --> 00:00:05.000\n[Subtitle parse error]\n\n';

function looksLikeAss(text: string): boolean {
  return text.includes('[Script Info]') || text.includes('Dialogue:') || text.includes('[V4+ Styles]');
}

/**
 * Converts raw subtitle text to WebVTT by its format word ("srt", "vtt", "ass", "ssa", any
 * letter case, with or without a leading "."), sniffing the content for any other word.
 * Never throws: a failure gives one "[Subtitle parse error]" cue.
 */
export function convertSubtitleToVtt(raw: unknown, extension: unknown): string {
  try {
    const word = String(extension ?? '').toLowerCase().replace(/^\./, '');
    const text = normalizeSubtitleText(raw);
    if (word === 'vtt') return passThroughVtt(text);
    if (word === 'srt') return srtToVtt(text);
    if (word === 'ass' || word === 'ssa') return assToVtt(text);
    if (SRT_TIMESTAMP.test(text)) return srtToVtt(text);
    if (looksLikeAss(text)) return assToVtt(text);
    if (text.startsWith('WEBVTT')) return passThroughVtt(text);
    return text;
  } catch (error) {
    console.warn('[Tavelo Subtitles] Parse error:', error);
    return PARSE_ERROR_VTT;
  }
}
