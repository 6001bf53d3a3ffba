// Line drawings of the instruments, drawn in the current text colour.
const PATHS: Record<string, string[]> = {
  'grand-piano': ['M3 17V8c0-3 3-5 7-5 5 0 5 4 9 5 2 1 2 3 2 4v5z', 'M3 17h18', 'M7 17v4M17 17v4', 'M6 13h1M9 13h1M12 13h1M15 13h1'],
  organ: ['M4 21V9h16v12z', 'M6 9V4M9 9V3M12 9V2M15 9V3M18 9V4', 'M4 15h16', 'M7 18h2M11 18h2M15 18h2'],
  'acoustic-guitar': ['M14 4l6 6', 'M18 2l4 4', 'M15 9a5 5 0 0 0-5-1 4 4 0 0 0-5 1c-3 3-2 8 1 10s7 4 10 1a4 4 0 0 0 1-5 5 5 0 0 0-1-5z', 'M9 13a2 2 0 1 0 2 2'],
  'electric-guitar': ['M13 5l6 6', 'M17 2l5 5', 'M14 10l-4 1-5 5 3 3 3 3 5-5 1-4', 'M8 16l2 2'],
  'electric-bass': ['M12 4l8 8', 'M17 1l6 6', 'M13 11l-4 1-5 5 3 3 3 2 5-5 1-4'],
  violin: ['M12 2v4', 'M9 6h6', 'M8 9c0 2 2 2 2 4s-3 2-3 5 2 4 5 4 5-1 5-4-3-3-3-5 2-2 2-4-2-3-4-3-4 1-4 3z', 'M11 14h2', 'M4 4l16 16'],
  cello: ['M12 1v5', 'M9 6h6', 'M7 10c0 2 3 3 3 5s-4 2-4 5 3 3 6 3 6 0 6-3-4-3-4-5 3-3 3-5-2-4-5-4-5 2-5 4z', 'M12 21v2'],
  harp: ['M5 21V3c6 0 10 4 14 10l-2 8z', 'M8 6v13M11 8v12M14 11v10'],
  trumpet: ['M2 11h12l6-5v12l-6-5H2z', 'M6 11v-3M9 11v-3M12 11v-3', 'M6 13c0 3 6 3 6 0'],
  'french-horn': ['M12 12m-7 0a7 7 0 1 0 14 0a7 7 0 1 0-14 0', 'M12 12m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0', 'M19 12h3v-4'],
  flute: ['M2 16L22 6', 'M7 13.5l.5 1M10 12l.5 1M13 10.5l.5 1M16 9l.5 1'],
  clarinet: ['M10 2h4v3h-4z', 'M11 5h2v13l2 4H9l2-4z', 'M12 8v.5M12 11v.5M12 14v.5'],
  saxophone: ['M9 2v3l2 2v9a4 4 0 0 0 8 0v-3l2-2', 'M6 2h6', 'M13 10v.5M13 13v.5', 'M19 13l2-1'],
};

export function InstrumentIcon({ icon, size = 20, className }: { icon: string; size?: number; className?: string }) {
  const paths = PATHS[icon] ?? PATHS['grand-piano'];
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6"
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {paths.map((d) => <path key={d} d={d} />)}
    </svg>
  );
}
