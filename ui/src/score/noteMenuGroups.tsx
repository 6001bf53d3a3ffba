// The note menu's "Marks" and "Dynamics" entries: each gathers its commands
// into one row that shows them as glyph buttons.
import type { ContextMenuItem } from '../controls/ContextMenu';
import { translate, type Text } from '../i18n';

/** Member commands of the two gathered rows, with their names and glyphs (music font code points). */
export const MENU_GROUPS: { id: 'marks' | 'dynamics'; label: Text; members: { id: string; name: Text; glyph: string }[] }[] = [
  { id: 'marks', label: 'Marks', members: [
    { id: 'slur', name: 'Slur', glyph: '\u2322' },
    { id: 'staccato', name: 'Staccato', glyph: '\uE4A2' },
    { id: 'tenuto', name: 'Tenuto', glyph: '\uE4A4' },
    { id: 'accent', name: 'Accent', glyph: '\uE4A0' },
  ] },
  { id: 'dynamics', label: 'Dynamics', members: [
    { id: 'soft', name: 'Soft, p then pp', glyph: '\uE520' },
    { id: 'medium', name: 'Medium, mp then mf', glyph: '\uE52C' },
    { id: 'loud', name: 'Loud, f then ff', glyph: '\uE522' },
    { id: 'cresc', name: 'Crescendo hairpin', glyph: '\uE53E' },
    { id: 'dim', name: 'Diminuendo hairpin', glyph: '\uE53F' },
  ] },
];

/**
 * Replaces the members' rows by one row per group, placed where the first
 * member stood. A press on a glyph runs that member; choosing the row itself
 * (Enter) runs its first available member.
 */
export function gatherMarkRows(items: readonly ContextMenuItem[], run: (id: string) => void): ContextMenuItem[] {
  const byId = new Map(items.map((i) => [i.id, i]));
  const out: ContextMenuItem[] = [];
  const placed = new Set<string>();
  for (const item of items) {
    const group = MENU_GROUPS.find((g) => g.members.some((m) => m.id === item.id));
    if (!group) {
      out.push(item);
      continue;
    }
    if (placed.has(group.id)) continue;
    placed.add(group.id);
    const members = group.members.filter((m) => byId.has(m.id));
    const open = members.filter((m) => !byId.get(m.id)!.disabled);
    let chosen: string | null = null;
    out.push({
      id: group.id,
      testId: `score-menu-${group.id}`,
      // The two gathered rows stand together.
      separatorBefore: group.id === 'dynamics' && placed.has('marks') ? false : item.separatorBefore,
      disabled: open.length === 0,
      label: (
        <span className="score-menu-glyphs">
          <span>{translate(group.label)}</span>
          {members.map((m) => {
            const off = !!byId.get(m.id)!.disabled;
            return (
              <span key={m.id} role="button" className="score-menu-glyph" aria-label={translate(m.name)} title={translate(m.name)} aria-disabled={off || undefined}
                data-testid={`score-menu-${m.id}`}
                onClick={(e) => {
                  if (off) e.stopPropagation();
                  else chosen = m.id;
                }}>{m.glyph}</span>
            );
          })}
        </span>
      ),
      onSelect: () => {
        const id = chosen ?? open[0]?.id;
        chosen = null;
        if (id) run(id);
      },
    });
  }
  return out;
}
