// The song that plays, as announced to the system's "Now Playing" display.
// Only inside the desktop shell; failures are ignored.
import { invoke, isDesktopShell, listen } from '../bridge/desktop';
import { translate } from '../i18n';

export type MediaState = 'playing' | 'paused' | 'stopped';

function send(name: string, args: Record<string, unknown> = {}): void {
  if (!isDesktopShell()) return;
  void invoke(name, args).catch(() => {});
}

export const nowPlayingBridge = {
  setNowPlaying({ title, durationSeconds }: { title: string; durationSeconds: number }): void {
    send('media_set_now_playing', { title, artist: 'Tessiro', durationSecs: durationSeconds });
  },
  setPlaybackState({ state, positionSeconds }: { state: MediaState; positionSeconds: number }): void {
    send('media_set_playback', { state, positionSecs: positionSeconds });
  },
  clearNowPlaying(): void {
    send('media_clear');
  },
  /** Listens to the system's remote commands; outside the shell, or when listening fails, nothing is installed. */
  onMediaControl(handler: (action: string) => void): () => void {
    if (!isDesktopShell()) return () => {};
    let stop: (() => void) | null = null;
    let gone = false;
    void listen<{ action?: unknown }>('media://control', (e) => {
      if (typeof e.payload?.action === 'string') handler(e.payload.action);
    })
      .then((un) => (gone ? un() : (stop = un)))
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  },
};

/** The entry's title: the project name, else the first track's name, else "Untitled". */
export function nowPlayingTitle(projectName: string, firstTrackName: string | undefined): string {
  const name = projectName.trim();
  if (name && name !== 'Untitled Project') return name;
  const track = firstTrackName?.trim();
  if (track) return track === 'Melody' ? translate('Melody') : track;
  return translate('Untitled');
}
