// The system's media keys and remote commands driving the transport.
import { nowPlayingBridge } from './nowPlaying';
import { hasTransportControls, transportControls } from './transportState';

/** Carries out one remote command; the system's play and pause both toggle, as its play/pause key does. */
export function runMediaAction(action: string): void {
  if (!hasTransportControls()) return;
  if (action === 'toggle' || action === 'play' || action === 'pause') transportControls.toggle();
  else if (action === 'previous') transportControls.restart();
  else if (action === 'stop') transportControls.stop();
}

/** Mounted once by the main view. */
export function installMediaControls(): () => void {
  return nowPlayingBridge.onMediaControl(runMediaAction);
}
