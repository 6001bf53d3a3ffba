import { describe, expect, it } from 'vitest';
import { installFakeShell } from './fakeShell';
import { DesktopPlayer } from '../src/playback/players';
import type { Project } from '../src/project/model';

const project: Project = {
  tempo: 120, timeSignature: [4, 4], key: null, scale: null,
  tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }], muted: false, solo: false, instrument: 'piano' }],
};

describe('the desktop player', () => {
  it('initialises once, plays the arrangement and stops exactly the start it overtook', async () => {
    const shell = installFakeShell();
    let release: (v: unknown) => void = () => {};
    shell.answers.set('audio_init', { sample_rate: 44100, already_initialized: false });
    const player = new DesktopPlayer();
    const originalInvoke = window.__TESSIRO__!.invoke;
    window.__TESSIRO__!.invoke = (name, args) =>
      name === 'audio_play_arrangement' ? (shell.calls.push({ name, args: args ?? {} }), new Promise((r) => (release = r))) : originalInvoke(name, args);
    const started = player.play(project, { playheadBeats: 0, metronome: false });
    await new Promise((r) => setTimeout(r, 0));
    const stopped = player.stop();
    player.setPlaybackClick(true);
    release({ scheduled_events: 3, duration_seconds: 2, generation: 7 });
    await started;
    await stopped;
    const names = shell.calls.map((c) => c.name);
    expect(names.filter((n) => n === 'audio_init')).toHaveLength(1);
    expect(shell.calls.find((c) => c.name === 'audio_stop_arrangement')?.args).toEqual({ generation: 7 });
    expect(names).toContain('audio_set_playback_click');
    expect(player.sampleRate).toBe(44100);
  });

  it('keeps a failed initialisation for every later call, and squares the volume', async () => {
    const shell = installFakeShell();
    shell.failNext.set('audio_init', 'SoundFont not found');
    const player = new DesktopPlayer();
    await expect(player.play(project, {})).rejects.toThrow('SoundFont not found');
    await expect(player.previewNote(60)).rejects.toThrow('SoundFont not found');
    expect(shell.calls.filter((c) => c.name === 'audio_init')).toHaveLength(1);
    player.setMasterVolume(0.5);
    expect(shell.calls.at(-1)).toEqual({ name: 'audio_set_master_volume', args: { volume: 0.25 } });
  });
});

describe('held notes on the desktop', () => {
  it('a preview, a release and a held note carry channel 0, the rounded key and a 1–127 velocity', async () => {
    const shell = installFakeShell();
    shell.answers.set('audio_init', { sample_rate: 48000, already_initialized: false });
    const player = new DesktopPlayer();
    await player.previewNote(60.4, 'piano', 6, 0);
    await player.releasePreviewNote(60.4);
    await player.noteOnLive(64.6);
    await player.noteOnLive(65, 2);
    await player.noteOffLive(65);
    const sent = shell.calls.filter((c) => c.name !== 'audio_init').map((c) => [c.name, c.args]);
    expect(sent).toEqual([
      ['audio_preview_note', { channel: 0, key: 60, velocity: 1, durationMs: 6000, program: 0 }],
      ['audio_note_off_live', { channel: 0, key: 60 }],
      ['audio_note_on_live', { channel: 0, key: 65, velocity: 89 }],
      ['audio_note_on_live', { channel: 0, key: 65, velocity: 127 }],
      ['audio_note_off_live', { channel: 0, key: 65 }],
    ]);
  });
});

describe('the silent keep-alive sound', () => {
  it('is one second of 8-bit mono silence at 8000 Hz', async () => {
    const { silentWav } = await import('../src/playback/players');
    const wav = silentWav();
    const view = new DataView(wav.buffer);
    expect(new TextDecoder().decode(wav.subarray(0, 4))).toBe('RIFF');
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([1, 8000, 8, 8000]);
    expect(wav.length).toBe(8044);
    expect(wav.subarray(44).every((b) => b === 128)).toBe(true);
  });
});
