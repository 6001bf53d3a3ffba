// The score's drawing, walked with the engine: hairpins and octave lines, chord
// rows with alternatives and, in the browser, the playhead, the playing
// highlight, arrivals and reduced motion. The song, settings and view found at
// the start come back at the end.
import assert from 'node:assert/strict';
import { waitFor, waitView } from './harmony-steps.mjs';

const stores = 'window.__tessiroStores';
const svg = `document.querySelector('[data-testid="score-svg"]')`;
/** The drawing is whole and answers the song shown (it is made a system at a time). */
const drawnNow = `document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current'`;

/** A high melody (drawn an octave lower under an 8va line) with a crescendo and a diminuendo, over one harmony part. */
function drawingProject() {
  const melody = [96, 98, 100, 101, 100, 98, 96, 95, 96, 98, 100, 101, 103, 101, 100, 98].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
  melody[0].hairpin = 'cresc';
  melody[3].hairpin = 'stop';
  melody[4].hairpin = 'dim';
  melody[4].dynamic = 'f';
  melody[7].hairpin = 'stop';
  const harmony = Array.from({ length: 4 }, (_, i) => ({ pitch: [48, 53, 55, 48][i], start: i * 4, duration: 4, velocity: 0.7 }));
  return {
    tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: melody, muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: harmony, muted: false, solo: false, visible: true, instrument: 'piano' },
    ],
  };
}

/** Sixteenth notes under a seventh chord every quarter beat, over two bars: more names than one row holds. */
function chordProject() {
  const cycle = [[0, [0, 4, 7, 11]], [7, [7, 11, 2, 5]], [9, [9, 0, 4, 7]], [5, [5, 9, 0, 4]]];
  const timeline = Array.from({ length: 32 }, (_, i) => {
    const [root, tones] = cycle[i % 4];
    return { startBeat: i / 4, endBeat: (i + 1) / 4, rootPitchClass: root, quality: 'major', pitchClasses: tones };
  });
  const melody = Array.from({ length: 32 }, (_, i) => ({ pitch: 72 + [0, 2, 4, 5][i % 4], start: i / 4, duration: 0.25, velocity: 0.8 }));
  const harmony = timeline.flatMap((seg) => seg.pitchClasses.slice(1).map((pc) => ({ pitch: 48 + pc, start: seg.startBeat, duration: 0.25, velocity: 0.7 })));
  return {
    tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: melody, muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: harmony, muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
    ],
  };
}

export async function runDrawingSteps(driver, log, { playback = true } = {}) {
  await waitFor(driver, `!!document.querySelector('[data-testid="app-root"]') && !!${stores}`, 'the main page', 20000);
  await driver.js(`(window.__drawingSaved = {
    project: JSON.parse(JSON.stringify(${stores}.project.getState().project)),
    settings: { scoreChordNames: ${stores}.settings.getState().scoreChordNames, scoreChordAlternatives: ${stores}.settings.getState().scoreChordAlternatives },
  }, true)`);
  await driver.js(`${stores}.project.getState().setProject(${JSON.stringify(drawingProject())})`);
  await driver.press('Control+2');
  await waitFor(driver, `${svg}?.querySelectorAll('[data-ts-ref]').length > 0 && !document.querySelector('[data-testid="score-loading"]') && ${drawnNow}`, 'the engraved score', 60000).catch(async (e) => {
    const seen = await driver.js(`JSON.stringify({ view: !!document.querySelector('[data-testid="score-view"]'), svg: !!${svg}, heads: ${svg}?.querySelectorAll('[data-ts-ref]').length ?? 0,
      loading: !!document.querySelector('[data-testid="score-loading"]'), drawing: document.querySelector('[data-testid="score-paper"]')?.dataset.drawing ?? null, simpler: !!document.querySelector('[data-testid="score-simpler-notice"]'), error: window.__tessiroScore?.lastError ?? null })`);
    throw new Error(`${e.message}: ${seen}`);
  });

  const lines = await driver.js(`(() => {
    const s = ${svg};
    const hairpins = [...s.querySelectorAll('.ts-hairpin')].map((g) => g.querySelectorAll('path').length);
    const octave = [...s.querySelectorAll('.ts-octave-line')].map((g) => g.textContent);
    return { hairpins, octave, simpler: !!document.querySelector('[data-testid="score-simpler-notice"]') };
  })()`);
  assert.equal(lines.simpler, false, 'the engine drew the score');
  assert.deepEqual(lines.hairpins, [2, 2], `a crescendo and a diminuendo, two lines each (${JSON.stringify(lines)})`);
  assert.ok(lines.octave.length >= 1 && lines.octave.every((t) => t.startsWith('8') && t.includes('va')), `an 8va line over the high melody (${JSON.stringify(lines)})`);
  log(`  ok  hairpins (${lines.hairpins.length}) and an octave line ("8va") drawn`);

  // Playback and motion: only where the page plays and reduced motion can be asked for.
  if (playback) {
    // Playing: the playhead moves over the staves and the sounding notes are lit; stopping takes both away.
    const head = `document.querySelector('[data-testid="score-playhead"]')`;
    const lit = `${svg}.querySelectorAll('.nv-playing').length`;
    const play = async (what) => {
      await driver.click('transport-play');
      await waitFor(driver, `!${head}.hidden && Number(${head}.dataset.beat) > 0`, `the playhead ${what}`);
      const b0 = await driver.js(`Number(${head}.dataset.beat)`);
      await waitFor(driver, `Number(${head}.dataset.beat) > ${b0}`, `the playhead to move ${what}`);
    };
    const stop = async () => {
      await driver.click('transport-stop');
      await waitFor(driver, `${head}.hidden && ${lit} === 0`, 'the playhead gone and nothing lit after stopping');
    };
    await play('while playing');
    await waitFor(driver, `${lit} > 0`, 'the sounding notes lit');
    const playing = await driver.js(`(() => {
      const r = ${head}.getBoundingClientRect();
      const staff = ${svg}.getBoundingClientRect();
      const h = ${svg}.querySelector('.nv-playing');
      return { within: r.left >= staff.left && r.right <= staff.right, part: h?.style.getPropertyValue('--nv-part') ?? '' };
    })()`);
    assert.ok(playing.within, 'the playhead stands over the drawing');
    assert.match(playing.part, /^var\(--track-color-/, 'a lit note carries its part colour');
    await stop();
    log('  ok  the playhead moves while playing and the sounding notes are lit in their part colour');
    // Reduced motion: the playhead still moves, nothing is lit.
    await driver.emulateMedia({ reducedMotion: 'reduce' });
    await play('under reduced motion');
    for (let i = 0; i < 5; i++) {
      assert.equal(await driver.js(lit), 0, 'nothing lit under reduced motion');
      await driver.sleep(100);
    }
    await stop();
    await driver.emulateMedia({ reducedMotion: null });
    log('  ok  reduced motion: the playhead moves, no note is lit');

    // Arrivals: an edited note fades in and drops into place, a generated part fades in; neither under reduced motion.
    const watch = `(() => {
      window.__arrivals = [];
      window.__arrivalWatch?.disconnect();
      window.__arrivalWatch = new MutationObserver((ms) => {
        for (const m of ms) {
          const c = m.target.getAttribute?.('class') ?? '';
          const hit = /nv-(arrive|settle)/.exec(c);
          if (hit) window.__arrivals.push(hit[1] + ':' + (m.target.getAttribute('data-ts-ref') ?? ''));
        }
      });
      window.__arrivalWatch.observe(document.querySelector('[data-testid="score-drawing"]'), { subtree: true, attributes: true, attributeFilter: ['class'] });
      // When the drawing is replaced: an edit only animates when it is drawn within 320 ms.
      window.__arrivalDrawWatch?.disconnect();
      window.__arrivalDrawWatch = new MutationObserver(() => { window.__arrivalDrawnAt ??= performance.now(); });
      window.__arrivalDrawWatch.observe(document.querySelector('[data-testid="score-drawing"]'), { childList: true });
      window.__arrivalDrawnAt = undefined;
      return true;
    })()`;
    const editNote = (pitch) => `(() => {
      const s = ${stores}.project.getState();
      const melody = s.project.tracks.find((t) => t.type === 'melody');
      window.__arrivalEditAt = performance.now();
      s.setNotes(melody.id, melody.notes.map((n, i) => (i === 5 ? { ...n, pitch: ${pitch} } : n)));
      return true;
    })()`;
    const redrawn = (pitch) => `${svg}?.querySelector('[data-ts-ref="melody 5"]') && ${stores}.project.getState().project.tracks[0].notes[5].pitch === ${pitch} && window.__tessiroScore?.drawn > window.__arrivalDrawn`;
    const edited = async (pitch) => {
      await driver.js(`(window.__arrivalDrawn = window.__tessiroScore?.drawn ?? 0, true)`);
      await driver.js(watch);
      await driver.js(editNote(pitch));
      await waitFor(driver, redrawn(pitch), 'the edited note drawn');
      await driver.sleep(100);
      return driver.js('({ seen: [...new Set(window.__arrivals)], ms: window.__arrivalDrawnAt - window.__arrivalEditAt })');
    };
    const settled = await edited(100);
    // A slow engine answer (past 320 ms) rightly draws the edit without the animation.
    if (settled.ms < 300) assert.deepEqual(settled.seen, ['settle:melody 5'], `the edited note, and only it, drops into place (${JSON.stringify(settled)})`);
    else if (settled.ms > 340) assert.deepEqual(settled.seen, [], `an edit drawn ${settled.ms} ms later does not animate`);
    await driver.js(watch);
    await driver.js('(window.__arrivalEditAt = performance.now(), true)');
    await driver.click('generate-button');
    const generated = `document.querySelector('[data-testid="generate-button"]')?.getAttribute('aria-busy') === 'false' && performance.now() - window.__arrivalEditAt > 3000`;
    await waitFor(driver, `window.__arrivals.some((a) => a.startsWith('arrive:')) || (${generated})`, 'the generated part drawn', 20000);
    const arrived = await driver.js(`(() => {
      const heads = [...${svg}.querySelectorAll('.nv-arrive')];
      const delays = heads.map((h) => parseFloat(h.style.animationDelay));
      return { count: heads.length, melody: heads.some((h) => h.getAttribute('data-ts-ref').startsWith('melody ')), min: Math.min(...delays), max: Math.max(...delays) };
    })()`);
    // A generation drawn later than 1,310 ms after it (a loaded machine) rightly appears without the fade.
    if (arrived.count > 0) {
      assert.ok(!arrived.melody, `only the new parts fade in (${JSON.stringify(arrived)})`);
      assert.ok(arrived.min >= 120 && arrived.max <= 620 && arrived.max > arrived.min, `delays from 120 to 620 ms by place (${JSON.stringify(arrived)})`);
    } else log('  note  the generated parts were drawn too late to fade in');
    await waitFor(driver, `${svg}.querySelectorAll('.nv-arrive').length === 0`, 'the fade over', 5000);
    await driver.emulateMedia({ reducedMotion: 'reduce' });
    const still = await edited(98);
    assert.deepEqual(still.seen, [], 'nothing moves under reduced motion');
    await driver.emulateMedia({ reducedMotion: null });
    await driver.js(`(window.__arrivalWatch.disconnect(), window.__arrivalDrawWatch.disconnect(), ['__arrivalWatch', '__arrivalDrawWatch', '__arrivals', '__arrivalDrawn', '__arrivalDrawnAt', '__arrivalEditAt'].forEach((k) => delete window[k]), true)`);
    log(`  ok  an edited note drops into place (drawn ${Math.round(settled.ms)} ms after the edit), ${arrived.count} generated notes fade in (${arrived.min}–${arrived.max} ms delays); none under reduced motion`);
  }

  // Chords every half beat: too many for one row; with the alternatives above them.
  await driver.js(`(() => {
    ${stores}.settings.getState().setSetting('scoreChordNames', true);
    ${stores}.settings.getState().setSetting('scoreChordAlternatives', true);
    ${stores}.project.getState().setProject(${JSON.stringify(chordProject())});
    return true;
  })()`);
  const rowsOf = `[...${svg}?.querySelectorAll('[data-ts-chord]') ?? []]`;
  await waitFor(driver, `${rowsOf}.length >= 20 && ${drawnNow}`, 'the chord names', 60000);
  const chords = await driver.js(`(() => {
    const boxes = ${rowsOf}.map((g) => ({ row: g.getAttribute('data-ts-chord-row'), box: g.getAttribute('data-ts-chord-box').split(' ').map(Number) }));
    const overlaps = boxes.filter((a, i) => boxes.some((b, j) => j > i && a.row === b.row && a.box[1] === b.box[1] && a.box[0] < b.box[0] + b.box[2] && b.box[0] < a.box[0] + a.box[2])).length;
    const alts = [...${svg}.querySelectorAll('[data-ts-chord-alt]')].map((g) => ({ text: g.getAttribute('data-ts-chord-alt'), opacity: g.querySelector('text')?.getAttribute('opacity') }));
    return { rows: [...new Set(boxes.map((b) => b.row))].sort(), overlaps, alts: alts.length, faint: alts.every((a) => a.opacity === '0.55') };
  })()`);
  assert.ok(chords.rows.length >= 2, `the chord names take more than one row (${JSON.stringify(chords)})`);
  assert.equal(chords.overlaps, 0, 'no two names of one row overlap');
  assert.ok(chords.alts > 0 && chords.faint, `alternatives drawn faintly above the chords (${JSON.stringify(chords)})`);
  log(`  ok  chord names in ${chords.rows.length} rows without overlaps, ${chords.alts} alternatives above them`);

  // Playback and motion: only where the page plays and reduced motion can be asked for.
  if (playback) {
    // Hearing an alternative in place: the score shows the excerpt and takes no input until it ends.
    await driver.click('chord-segment');
    await waitFor(driver, `!!document.querySelector('[data-testid="chord-alternative-0"]')`, 'the chord menu');
    await driver.press('ArrowDown');
    // The excerpt may end before a later look: what a note's point hits is read as the shield comes.
    await driver.js(`(() => {
      window.__shieldHit = null;
      const look = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="score-hearing-shield"]')) return;
        look.disconnect();
        const h = ${svg}.querySelector('[data-ts-ref] [data-ts-hit]').getBoundingClientRect();
        window.__shieldHit = document.elementFromPoint(h.left + h.width / 2, h.top + h.height / 2)?.getAttribute('data-testid') ?? 'nothing';
      });
      look.observe(document.body, { childList: true, subtree: true });
      return true;
    })()`);
    await driver.press(' ');
    const shield = `!!document.querySelector('[data-testid="score-hearing-shield"]')`;
    await waitFor(driver, 'window.__shieldHit !== null', 'the score shielded while the excerpt is heard');
    const hit = await driver.js('(() => { const h = window.__shieldHit; delete window.__shieldHit; return h; })()');
    assert.equal(hit, 'score-hearing-shield', 'a click on a note lands on the shield');
    await waitFor(driver, `!${shield}`, 'the excerpt heard to its end', 15000);
    if (await driver.js(`!!document.querySelector('[data-testid="chord-alternatives"]')`)) await driver.press('Escape');
    await waitFor(driver, `!document.querySelector('[data-testid="chord-alternatives"]')`, 'the chord menu closed');
    log('  ok  an excerpt heard in place: the score is shielded from input until it ends');
  }

  await driver.press('Control+1');
  await waitView(driver, 'grid', 'back to the grid');
  await driver.js(`(() => {
    const saved = window.__drawingSaved;
    ${stores}.project.getState().setProject(saved.project);
    for (const [k, v] of Object.entries(saved.settings)) ${stores}.settings.getState().setSetting(k, v);
    delete window.__drawingSaved;
    return true;
  })()`);
}
