import { describe, expect, it } from 'vitest';
import { assToVtt } from './ass_to_vtt';
import { parseAssColour } from './ass_colour';
import { assTextToHtml } from './ass_override';

const FORMAT = 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text';
const STYLE_FORMAT = 'Format: Name, Fontname, Fontsize, PrimaryColour, Alignment, MarginL, MarginR, MarginV';

function script(dialogues: string[], opts: { res?: [number, number]; styles?: string[] } = {}): string {
  const lines = ['[Script Info]', 'ScriptType: v4.00+'];
  if (opts.res) lines.push(`PlayResX: ${opts.res[0]}`, `PlayResY: ${opts.res[1]}`);
  if (opts.styles) lines.push('', '[V4+ Styles]', STYLE_FORMAT, ...opts.styles);
  lines.push('', '[Events]', FORMAT, ...dialogues);
  return lines.join('\n');
}

const dlg = (text: string, o: { layer?: number; start?: string; end?: string; style?: string; effect?: string } = {}) =>
  `Dialogue: ${o.layer ?? 0},${o.start ?? '0:00:01.00'},${o.end ?? '0:00:02.00'},${o.style ?? 'Default'},,0,0,0,${o.effect ?? ''},${text}`;

/** The cue blocks of a converted script, without the header. */
function cues(vtt: string): string[] {
  return vtt.replace(/^WEBVTT\n\n/, '').split('\n\n').filter((b) => b !== '');
}

describe('parseAssColour', () => {
  it.each([
    ['&H00FFFFFF', '#ffffff'],
    ['&H0000FF', '#ff0000'],
    ['&h80FF0000&', '#0000ff'],
    ['&H00112233', '#332211'],
    ['255', '#ff0000'],
    ['16711680', '#0000ff'],
    ['0', null],
    ['red', null]
  ])('%s', (value, expected) => {
    expect(parseAssColour(value)).toBe(expected);
  });
});

describe('assTextToHtml', () => {
  it.each([
    ['bold italic underline', '{\\b1}B{\\b0} {\\i1}I{\\i0} {\\u1}U{\\u0}', '<b>B</b> <i>I</i> <u>U</u>'],
    ['bare toggles and reset', '{\\b\\i}x{\\r}y', '<b><i>x</b></i>y'],
    ['colour replaces an open colour', '{\\c&H0000FF&}r{\\1c&H00FF00&}g', '<font color="#ff0000">r</font><font color="#00ff00">g</font>'],
    ['unknown tags dropped, transform tags count', '{\\fs20\\t(\\b1)}x', '<b>x</b>'],
    ['line breaks and hard spaces', 'a\\Nb\\nc\\hd', 'a\nb\nc d'],
    ['stray closing brace', 'a}b', 'ab'],
    ['unterminated block', 'a{\\b1 tail', 'a{\\b1 tail}'],
    ['nested braces stay inside the block', 'a{x{y}z}b', 'ab'],
    ['drawing mode hides text until p0', '{\\p1}m 0 0 l 10 10{\\p0}word', 'word'],
    ['only a number is a drawing remain', '42', ''],
    ['a number after a word stays', 'Chapter 42', 'Chapter 42'],
    ['vector remains dropped per line', 'Title\\Nm 10 20 l 30 40', 'Title']
  ])('%s', (_name, text, expected) => {
    expect(assTextToHtml(text)).toBe(expected);
  });
});

describe('assToVtt', () => {
  it('plain dialogue in a script without styles is the first dia_ cue', () => {
    expect(assToVtt(script([dlg('Hello', { start: '0:00:01.50', end: '0:00:03.00' })]))).toBe(
      'WEBVTT\n\ndia_1\n00:00:01.500 --> 00:00:03.000\nHello\n\n'
    );
  });

  it.each([
    ['milliseconds', '0:00:03.766', '00:00:03.766'],
    ['one fraction digit', '0:00:03.5', '00:00:03.500'],
    ['no fraction', '0:00:03', '00:00:03.000']
  ])('reads a start time with %s as the time it says', (_name, start, expected) => {
    expect(cues(assToVtt(script([dlg('x', { start, end: '0:00:09.00' })])))).toEqual([`dia_1\n${expected} --> 00:00:09.000\nx`]);
  });

  it.each([
    ['four fraction digits', dlg('x', { start: '0:00:01.5000' })],
    ['scroll up effect', dlg('x', { effect: 'Scroll Up' })],
    ['banner effect', dlg('x', { effect: 'banner' })],
    ['a drawing', dlg('{\\p1}m 0 0 l 100 0 100 100')],
    ['empty text', dlg('{\\fs20}  ')],
    ['too few fields', 'Dialogue: 0,0:00:01.00,0:00:02.00']
  ])('skips the line: %s', (_name, line) => {
    expect(assToVtt(script([line]))).toBe('WEBVTT\n\n');
  });

  it('ignores comments and Dialogue lines before the events Format line; keeps effects with parameters', () => {
    const text = ['[Events]', dlg('early'), FORMAT, 'Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,c',
      dlg('kept', { effect: 'Scroll up;10;20' })].join('\n');
    expect(cues(assToVtt(text))).toEqual(['dia_1\n00:00:01.000 --> 00:00:02.000\nkept']);
  });

  it('keeps commas of the text column and pads hours', () => {
    expect(cues(assToVtt(script([dlg('a, b, c', { start: '12:34:56.78', end: '123:00:00.00' })])))).toEqual([
      'dia_1\n12:34:56.780 --> 123:00:00.000\na, b, c'
    ]);
  });

  it.each([
    ['\\an8 with MarginV 10 on PlayResY 720', '{\\an8}x', [1280, 720], 'Default,Arial,20,&H00FFFFFF,2,0,0,10', ' line:6% position:50% align:center'],
    ['\\pos on 1280x720', '{\\pos(100,50)}x', [1280, 720], null, ' line:7% position:8% align:start'],
    ['\\pos clamps and aligns end', '{\\pos(1280, 720)}x', [1280, 720], null, ' line:96% position:96% align:end'],
    ['\\move start point', '{\\move(640,360,0,0)}x', [1280, 720], null, ' line:50% position:50% align:center'],
    ['style alignment 1 with margins', 'x', [1000, 1000], 'Default,Arial,20,&H00FFFFFF,1,100,0,100', ' line:80% position:12% align:start'],
    ['style alignment 9 with margins', 'x', [1000, 1000], 'Default,Arial,20,&H00FFFFFF,9,0,100,300', ' line:20% position:88% align:end'],
    ['\\an5 middle', '{\\an5}x', null, null, ' line:50% position:50% align:center'],
    ['\\an1 without style uses 5% margins', '{\\an1}x', null, 'Other,Arial,20,&H00FFFFFF,2,0,0,0', ' line:90% position:7% align:start'],
    ['legacy \\a6 is top centre', '{\\a6}x', null, null, ' line:5% position:50% align:center'],
    ['legacy \\a4 maps to bottom centre', '{\\a4}x', null, null, ''],
    ['\\an wins over legacy \\a', '{\\a6\\an3}x', null, null, ' line:90% position:93% align:end']
  ])('placement: %s', (_name, text, res, style, settings) => {
    const vtt = assToVtt(script([dlg(text as string)], { res: (res as [number, number]) ?? undefined, styles: style ? [`Style: ${style}`] : undefined }));
    const [block] = cues(vtt);
    expect(block.split('\n')[1]).toBe(`00:00:01.000 --> 00:00:02.000${settings}`);
    expect(block.startsWith(settings === '' ? 'dia_1' : 'spec_1')).toBe(true);
  });

  it.each([
    ['SSA 9 is middle left', 'ScriptType: v4.00', '[V4 Styles]', 9, ' line:50% position:2% align:start'],
    ['SSA 6 is top centre', 'ScriptType: V4.00', '[V4 Styles]', 6, ' line:5% position:50% align:center'],
    ['SSA 11 is middle right', '', '[V4 Styles]', 11, ' line:50% position:98% align:end'],
    ['SSA 3 is bottom right', 'ScriptType: v4.00', '[V4 Styles]', 3, ' line:90% position:98% align:end'],
    ['ASS 9 is top right', 'ScriptType: v4.00+', '[V4+ Styles]', 9, ' line:5% position:98% align:end'],
    ['the ScriptType decides over the section name', 'ScriptType: v4.00+', '[V4 Styles]', 9, ' line:5% position:98% align:end']
  ])('style alignment: %s', (_name, scriptType, section, alignment, settings) => {
    const text = ['[Script Info]', scriptType, '', section, 'Format: Name, Fontname, Fontsize, PrimaryColour, Alignment, MarginL, MarginR, MarginV',
      `Style: Default,Arial,20,&H00FFFFFF,${alignment},0,0,0`, '', '[Events]', FORMAT, dlg('x')].join('\n');
    expect(cues(assToVtt(text))[0].split('\n')[1]).toBe(`00:00:01.000 --> 00:00:02.000${settings}`);
  });

  it('an SSA script still reads \\an as numpad', () => {
    const text = ['[Script Info]', 'ScriptType: v4.00', '', '[Events]', FORMAT, dlg('{\\an9}x')].join('\n');
    expect(cues(assToVtt(text))[0]).toContain(' line:5% position:93% align:end');
  });

  it('an arrow in dialogue text stays text of its cue', () => {
    expect(cues(assToVtt(script([dlg('left --> right')])))).toEqual(['dia_1\n00:00:01.000 --> 00:00:02.000\nleft --&gt; right']);
  });

  it('wraps text in the style colour unless it is white or the text has its own colour', () => {
    const styles = ['Style: Yellow,Arial,20,&H0000FFFF,2,0,0,0', 'Style: White,Arial,20,&H00FFFFFF,2,0,0,0'];
    const vtt = assToVtt(script([dlg('a', { style: 'Yellow' }), dlg('{\\c&H0000FF&}b', { style: 'Yellow', start: '0:00:03.00', end: '0:00:04.00' }),
      dlg('c', { style: 'White', start: '0:00:05.00', end: '0:00:06.00' }), dlg('d', { style: 'Missing', start: '0:00:07.00', end: '0:00:08.00' })], { styles }));
    expect(cues(vtt).map((b) => b.split('\n')[2])).toEqual(['<font color="#ffff00">a</font>', '<font color="#ff0000">b</font>', 'c', 'd']);
  });

  it('a later style of the same name replaces an earlier one; a missing style falls back to Default', () => {
    const styles = ['Style: Default,Arial,20,&H00FFFFFF,8,0,0,0', 'Style: Default,Arial,20,&H00FFFFFF,7,0,0,0'];
    const [block] = cues(assToVtt(script([dlg('x', { style: 'Nope' })], { styles })));
    expect(block).toContain('align:start');
  });

  it.each(['ED notes', 'Sign', 'OP', 'karaoke-x', 'Title'])('style %s makes special cues', (style) => {
    const [block] = cues(assToVtt(script([dlg('x', { style })])));
    expect(block).toBe('spec_1\n00:00:01.000 --> 00:00:02.000\nx');
  });

  it('merges \\pos fragments of one sign into one spec_ cue in x order', () => {
    const vtt = assToVtt(script([
      dlg('{\\pos(300,100)}world', { start: '0:00:01.23', end: '0:00:03.00' }),
      dlg('{\\pos(100,105)}Hello', { start: '0:00:01.50', end: '0:00:04.00' }),
      dlg('{\\pos(200,110)}  big\\N  ', { start: '0:00:02.00', end: '0:00:05.00' }),
      dlg('plain', { start: '0:00:02.00', end: '0:00:03.00' })
    ], { res: [640, 480] }));
    expect(cues(vtt)).toEqual([
      'spec_1\n00:00:01.230 --> 00:00:05.000 line:22% position:16% align:start\nHello big world',
      'dia_2\n00:00:02.000 --> 00:00:03.000\nplain'
    ]);
  });

  it.each([
    ['one fragment is karaoke', ['{\\pos(100,100)\\k20}a', '{\\pos(200,100)}b', '{\\pos(300,100)}c'], 3],
    ['y 15 pixels apart', ['{\\pos(100,100)}a', '{\\pos(200,115)}b'], 2],
    ['different layers', ['{\\pos(100,100)}a', '{\\pos(200,100)}b|1'], 2],
    ['karaoke lines without \\pos', ['{\\k20}a', '{\\kf30}b'], 2],
    ['a \\move alone does not group', ['{\\move(100,100,0,0)}a', '{\\move(200,100,0,0)}b'], 2]
  ])('keeps cues apart when %s', (_name, texts, count) => {
    const lines = texts.map((t) => {
      const [text, layer] = t.split('|');
      return dlg(text, { layer: Number(layer ?? 0) });
    });
    const blocks = cues(assToVtt(script(lines)));
    expect(blocks).toHaveLength(count);
    expect(blocks.every((b) => b.startsWith('spec_'))).toBe(true);
  });

  it('a group spanning more than 12 seconds is not joined', () => {
    const vtt = assToVtt(script([
      dlg('{\\pos(100,100)}a', { start: '0:00:00.00', end: '0:00:10.00' }),
      dlg('{\\pos(200,100)}b', { start: '0:00:05.00', end: '0:00:12.01' })
    ]));
    expect(cues(vtt)).toHaveLength(2);
  });

  it('orders output by start, then layer, numbering across dia_ and spec_', () => {
    const vtt = assToVtt(script([
      dlg('late', { start: '0:00:05.00', end: '0:00:06.00' }),
      dlg('{\\an8}top', { layer: 1, start: '0:00:01.00', end: '0:00:02.00' }),
      dlg('bottom', { layer: 0, start: '0:00:01.00', end: '0:00:02.00' })
    ]));
    expect(cues(vtt).map((b) => b.split('\n')[0] + ':' + b.split('\n')[2])).toEqual(['dia_1:bottom', 'spec_2:top', 'dia_3:late']);
  });
});
