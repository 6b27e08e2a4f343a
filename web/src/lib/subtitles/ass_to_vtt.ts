/** ASS/SSA to WebVTT, reduced to what the page's own renderer shows. */

import { byStartThenLayer, type AssEvent } from './ass_event';
import { groupAssEvents } from './ass_grouping';
import { assTextToHtml, findInBlocks, overrideBlocks } from './ass_override';
import { alignmentSettings, positionSettings, readPos } from './ass_placement';
import { readAssScript, type AssEventColumns, type AssScript } from './ass_script';
import { fractionMillis } from './subtitle_text';

// Centiseconds by the format; SSA files of some tools write milliseconds ("0:00:03.766") or none.
const ASS_TIME = /^(\d+):(\d{2}):(\d{2})(?:\.(\d{1,3}))?$/;
const SKIPPED_EFFECTS = new Set(['scroll up', 'scroll down', 'banner']);
const SPECIAL_STYLE = /^(?:op|ed|song|karaoke|romaji|kanji|sign|title|insert|credit)/i;
const KARAOKE_TAG = /\\[kK][fo]?\d/;

function readAssTime(field: string | undefined): { vtt: string; sec: number } | null {
  const match = ASS_TIME.exec((field ?? '').trim());
  if (!match) return null;
  const [, h, m, s, fraction] = match;
  const ms = fractionMillis(fraction);
  return {
    vtt: `${h.padStart(2, '0')}:${m}:${s}.${ms}`,
    sec: Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(ms) / 1000
  };
}

function isDrawing(text: string): boolean {
  const blocks = overrideBlocks(text);
  return blocks.some((b) => /\\p\s*[1-9]/i.test(b)) && !blocks.some((b) => /\\p\s*0/i.test(b));
}

function readEvent(fields: string, columns: AssEventColumns, script: AssScript): AssEvent | null {
  const parts = fields.split(',');
  if (parts.length <= columns.text) return null;
  const at = (index: number): string | undefined => (index >= 0 ? parts[index] : undefined);

  const effect = (at(columns.effect) ?? '').trim().toLowerCase();
  if (SKIPPED_EFFECTS.has(effect)) return null;
  const layer = parseInt(at(columns.layer) ?? '', 10);
  const start = readAssTime(at(columns.start));
  const end = readAssTime(at(columns.end));
  if (!start || !end) return null;
  const styleName = (at(columns.style) ?? '').trim();
  const raw = parts.slice(columns.text).join(',');
  if (isDrawing(raw)) return null;

  const style = script.styles.get(styleName) ?? script.styles.get('Default') ?? null;
  const settings = positionSettings(raw, script) || alignmentSettings(raw, style, script);
  const pos = readPos(raw);
  let text = assTextToHtml(raw);
  if (text.trim() === '') return null;
  const isKaraoke = findInBlocks(raw, KARAOKE_TAG) !== null;
  const positioned = pos !== null || findInBlocks(raw, /\\move/i) !== null;
  if (!/<font\b/i.test(text) && style?.primaryColor && style.primaryColor !== '#ffffff') {
    text = `<font color="${style.primaryColor}">${text}</font>`;
  }
  return {
    start: start.vtt,
    end: end.vtt,
    startSec: start.sec,
    endSec: end.sec,
    layer: Number.isNaN(layer) ? 0 : layer,
    settings,
    text,
    styleName,
    isKaraoke,
    isSpecial: isKaraoke || positioned || settings !== '' || SPECIAL_STYLE.test(styleName),
    posX: pos ? pos.x : null,
    posY: pos ? pos.y : null
  };
}

/** Converts normalised ASS/SSA text (LF line breaks) to WebVTT; lines that do not fit are skipped. */
export function assToVtt(text: string): string {
  const script = readAssScript(text);
  const events: AssEvent[] = [];
  for (const { fields, columns } of script.dialogues) {
    const event = readEvent(fields, columns, script);
    if (event) events.push(event);
  }
  let out = 'WEBVTT\n\n';
  let n = 0;
  for (const event of groupAssEvents(events).sort(byStartThenLayer)) {
    // "-->" in cue text would end the cue in WebVTT; as "--&gt;" it shows the same.
    const cueText = event.text.trim().replaceAll('-->', '--&gt;');
    if (cueText === '') continue;
    n += 1;
    out += `${event.isSpecial ? 'spec_' : 'dia_'}${n}\n${event.start} --> ${event.end}${event.settings}\n${cueText}\n\n`;
  }
  return out;
}
