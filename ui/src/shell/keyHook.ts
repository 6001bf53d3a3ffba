// Temporary key hook until the shortcut table lands: G generates, Space plays
// or pauses, Ctrl+Z undoes and Ctrl+Shift+Z redoes, Ctrl+S saves, Ctrl+Shift+S
// saves as, Ctrl+O opens and Ctrl+Shift+N starts fresh (Cmd on macOS).
import { isMac } from '../bridge/platform';
import { generateHarmony } from '../harmony/generate';
import { redo, undo } from '../history/undo';
import { transportControls } from '../playback/transportState';
import { isModalOpen } from './ModalDialog';
import { openProject, saveDocument, startFresh } from '../project/projectFiles';

function inTextField(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el?.closest('input, textarea, select, [contenteditable="true"]');
}

export function handleMainKey(e: KeyboardEvent): boolean {
  if (e.defaultPrevented || isModalOpen() || inTextField(e.target)) return false;
  const primary = isMac() ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (primary && !e.altKey && e.key.toLowerCase() === 'z') {
    if (e.shiftKey) redo();
    else undo();
    return true;
  }
  if (primary && !e.altKey) {
    const k = e.key.toLowerCase();
    if (k === 's') {
      void saveDocument(e.shiftKey);
      return true;
    }
    if (k === 'o' && !e.shiftKey) {
      void openProject({ dialog: true });
      return true;
    }
    if (k === 'n' && e.shiftKey) {
      void startFresh();
      return true;
    }
  }
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.key === 'g' || e.key === 'G') {
    if (e.repeat || e.shiftKey) return false;
    void generateHarmony();
    return true;
  }
  if (e.key === ' ' && !e.shiftKey) {
    if (e.target instanceof HTMLButtonElement) e.target.blur();
    transportControls.toggle();
    return true;
  }
  return false;
}

export function installMainKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (handleMainKey(e)) e.preventDefault();
  };
  document.addEventListener('keydown', onKey);
  return () => document.removeEventListener('keydown', onKey);
}
