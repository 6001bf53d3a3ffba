// Whether motion is reduced: animations switched off, or the system asks for less.
export function animationsOff(): boolean {
  return document.documentElement.classList.contains('no-animations');
}

export function prefersReducedMotion(): boolean {
  return animationsOff() || (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches);
}

export type MotionLevel = 'none' | 'fade' | 'full';

export function motionLevel(): MotionLevel {
  if (animationsOff()) return 'none';
  if (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches) return 'fade';
  return 'full';
}
