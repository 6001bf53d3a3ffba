// A preset's small icon: rounded bars sketching its voices, in shades of the
// preset's colour family mixed in OKLab.

const FAMILY: Record<string, string> = {
  'simple-harmony-3rds': 'blue', 'open-harmony-3rds': 'blue', counterpoint: 'blue', 'simple-harmony-6ths': 'purple', 'gospel-voicings': 'purple',
  'simple-harmony-octaves-fifths': 'orange', 'basic-triads': 'green', 'four-part-satb': 'cyan', 'quartal-voicings': 'cyan', 'smooth-pop-chords': 'pink',
  'close-harmony': 'pink', 'pedal-bass': 'amber', 'add-richness': 'amber',
};

type Shade = 'light' | 'soft' | 'base' | 'deep';

export function shadeColour(family: string, shade: Shade): string {
  const c = `var(--theme-preset-viz-${family})`;
  if (shade === 'light') return `color-mix(in oklab, ${c} 55%, white)`;
  if (shade === 'soft') return `color-mix(in oklab, ${c} 78%, white)`;
  if (shade === 'deep') return `color-mix(in oklab, ${c} 80%, black)`;
  return c;
}

// Bars as [x, y, width, shade]: each preset's voices, top to bottom.
const SHAPES: Record<string, [number, number, number, Shade][]> = {
  'simple-harmony-3rds': [[3, 6, 18, 'light'], [3, 11, 18, 'base'], [3, 16, 12, 'soft']],
  'simple-harmony-6ths': [[3, 4, 18, 'light'], [3, 11, 18, 'base'], [3, 18, 12, 'soft']],
  'simple-harmony-octaves-fifths': [[3, 3, 18, 'soft'], [3, 10, 18, 'base'], [3, 17, 18, 'deep']],
  'open-harmony-3rds': [[3, 3, 18, 'light'], [3, 10, 18, 'base'], [3, 17, 18, 'soft']],
  'basic-triads': [[3, 4, 18, 'light'], [3, 9, 18, 'soft'], [3, 14, 18, 'base'], [3, 19, 18, 'deep']],
  'four-part-satb': [[3, 3, 8, 'light'], [13, 3, 8, 'light'], [3, 9, 18, 'soft'], [3, 14, 18, 'base'], [3, 19, 18, 'deep']],
  'smooth-pop-chords': [[3, 5, 18, 'light'], [5, 10, 16, 'soft'], [3, 15, 18, 'base']],
  counterpoint: [[3, 5, 8, 'base'], [13, 9, 8, 'base'], [3, 15, 18, 'soft']],
  'quartal-voicings': [[3, 3, 18, 'light'], [5, 8, 14, 'soft'], [7, 13, 12, 'base'], [3, 18, 18, 'deep']],
  'close-harmony': [[3, 7, 18, 'light'], [3, 10, 18, 'soft'], [3, 13, 18, 'base'], [3, 16, 18, 'deep']],
  'gospel-voicings': [[3, 3, 18, 'light'], [3, 7, 18, 'soft'], [3, 11, 18, 'base'], [3, 15, 18, 'soft'], [3, 19, 18, 'deep']],
  'pedal-bass': [[3, 4, 8, 'soft'], [13, 8, 8, 'soft'], [3, 12, 18, 'base'], [3, 18, 18, 'deep']],
  'add-richness': [[3, 3, 18, 'light'], [3, 8, 18, 'soft'], [3, 13, 18, 'base'], [3, 18, 18, 'deep']],
};

export function PresetIcon({ presetId }: { presetId: string }) {
  const family = FAMILY[presetId] ?? 'blue';
  const bars = SHAPES[presetId] ?? SHAPES['simple-harmony-3rds'];
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" aria-hidden="true" data-testid={`preset-icon-${presetId}`} className="hc-preset-icon">
      {bars.map(([x, y, w, shade], i) => <rect key={i} x={x} y={y} width={w} height={3} rx={1.5} fill={shadeColour(family, shade)} />)}
    </svg>
  );
}
