#!/usr/bin/env python3
"""Writes src/styles/theme.css: the dark and light themes for every variable of
tools/theme-variables.txt. Fixed values (the palette's anchors, track and preset
colours) are listed below; the rest follow from each variable's role in its
name. Run after editing; the style sheet is committed."""
import os

here = os.path.dirname(os.path.abspath(__file__))
names = [l.strip() for l in open(os.path.join(here, 'theme-variables.txt')) if l.strip()]
DERIVED = ('--pianoroll-', '--menu-', '--notice-', '--btn-', '--modal-', '--dropzone-', '--transport-', '--preset-', '--slider-')

FIXED = {  # variable: (dark, light)
    '--theme-bg-app': ('#0f1016', '#f3f6fa'), '--theme-bg-app-secondary': ('#161722', '#e8eef6'),
    '--theme-surface-primary': ('#1e1f2eb8', '#fafcff'), '--theme-surface-elevated': ('#1e1f2e', '#fff'),
    '--theme-surface-interactive': ('#2a2b3d', '#fff'), '--theme-text-primary': ('#f8fafc', '#1f2937'),
    '--theme-text-secondary': ('#94a3b8', '#4b5563'), '--theme-text-muted': ('#64748b', '#5a6472'),
    '--theme-text-faint': ('#475569', '#6b7280'), '--theme-text-on-accent': ('#fff', '#fff'),
    '--theme-border-subtle': ('#2a2b3d', '#254a781a'), '--theme-border-default': ('#36384d', '#d6dee8'),
    '--theme-border-strong': ('#4f5169', '#a5b4c6'), '--theme-border-focus': ('#7c3aedcc', '#7c3aed'),
    '--theme-accent-primary': ('#7c3aed', '#7c3aed'), '--theme-accent-primary-hover': ('#6d28d9', '#6d28d9'),
    '--theme-accent-link': ('#a78bfa', '#6d28d9'), '--theme-accent-secondary': ('#06b6d4', '#0891b2'),
    '--theme-overlay': ('#0f1016bf', '#0a162675'), '--theme-hovertip-bg': ('#34354a', '#1f2937'),
    '--theme-hovertip-text': ('#f8fafc', '#f8fafc'), '--theme-error-text': ('#fecaca', '#991b1b'),
    '--theme-error-border': ('#ef444480', '#ef4444'), '--theme-warning-text': ('#fbbf24cc', '#b45309'),
    '--theme-playhead-fill': ('#06b6d4', '#0891b2'), '--theme-notation-paper': ('#ece9e2', '#fff'),
    '--theme-notation-ink': ('#14151a', '#0b0c10'), '--theme-notation-selected': ('#6d28d9', '#6d28d9'),
    '--theme-update-progress-track': ('#7f7f7f40', '#7f7f7f40'),
}
for name, value in {'blue': '#5588dc', 'purple': '#9372e0', 'orange': '#d97936', 'green': '#39ae64',
                    'pink': '#d55f99', 'cyan': '#23a2b7', 'amber': '#d4962c'}.items():
    FIXED[f'--theme-preset-viz-{name}'] = (value, value)
TRACKS = {'melody': ('#8b5cf6', '#8b5cf6', '#c4b5fd', '#8b5cf680'), 'harmony-1': ('#06b6d4', '#06b6d4', '#67e8f9', '#06b6d480'),
          'harmony-2': ('#ec4899', '#ec4899', '#f9a8d4', '#ec489980'), 'harmony-3': ('#f59e0b', '#f59e0b', '#fcd34d', '#f59e0b80'),
          'harmony-4': ('#f97316', '#f97316', '#fdba74', '#f9731680'), 'counter': ('#22c55e', '#22c55e', '#86efac', '#22c55e80')}
for track, (colour, fill, border, glow) in TRACKS.items():
    FIXED[f'--track-color-{track}'] = (colour, colour)
    FIXED[f'--track-color-{track}-fill'] = (fill, '#a78bfa' if track == 'melody' else fill)
    FIXED[f'--track-color-{track}-border'] = (border, border)
    FIXED[f'--track-color-{track}-glow'] = (glow, glow)

# Role palette for the rest: (dark, light).
P = {
    'text': ('#f8fafc', '#1f2937'), 'text2': ('#94a3b8', '#4b5563'), 'bg': ('#161722', '#ffffff'),
    'bg2': ('#1e1f2e', '#f3f6fa'), 'raised': ('#2a2b3d', '#ffffff'), 'border': ('#36384d', '#d6dee8'),
    'accent': ('#7c3aed', '#7c3aed'), 'accent-soft': ('#7c3aed33', '#7c3aed1f'), 'glow': ('#7c3aed66', '#7c3aed40'),
    'shadow': ('0 8px 24px rgba(0, 0, 0, 0.45)', '0 8px 24px rgba(15, 23, 42, 0.12)'),
    'danger': ('#ef4444', '#dc2626'), 'success': ('#22c55e', '#16a34a'), 'warning': ('#f59e0b', '#d97706'),
    'white-key': ('#e9ebf2', '#ffffff'), 'black-key': ('#1a1b26', '#2b2d3a'),
}

def role_value(name, theme):
    i = 0 if theme == 'dark' else 1
    n = name
    if 'opacity' in n: return '0.85'
    if 'brightness' in n: return ('1.18', '1.08')[i] if 'high' in n or 'playing' in n or 'hover' in n else '1'
    if n.endswith('-mix') or 'mix-' in n or n.endswith('mix-base') or n.endswith('mix-inactive'): return ('38%', '28%')[i]
    if 'weight' in n: return '600'
    if n.endswith('radius') or n.endswith('item-radius'): return '12px' if n.endswith('-radius') and 'item' not in n else '8px'
    if n.endswith('item-padding'): return '10px 14px'
    if n.endswith('font-size'): return '13px'
    if 'backdrop-blur' in n: return 'blur(14px)'
    if 'shadow' in n or n.endswith('-cast'): return P['shadow'][i]
    if 'gradient' in n and not n.endswith(('-start', '-end', '-mid')): return f'linear-gradient(90deg, transparent, {P["border"][i]}, transparent)'
    if 'danger' in n or 'error' in n or 'record' in n or n.endswith('mute-active'): return P['danger'][i]
    if 'success' in n: return P['success'][i]
    if 'warning' in n or 'amber' in n: return P['warning'][i]
    if 'glow' in n or 'halo' in n: return P['glow'][i]
    if 'black-key' in n or ('black' in n and 'key' in n) or 'ipad-key-black' in n: return P['black-key'][i]
    if 'white-key' in n or ('white' in n and 'key' in n) or 'ipad-key-white' in n: return P['white-key'][i]
    if any(w in n for w in ('text', 'ink', 'label', 'title', 'caption', 'number', 'heading', 'chevron', 'icon', 'check')):
        return P['text2'][i] if any(w in n for w in ('muted', 'faint', 'dim', 'sub', 'caption', 'heading', 'chevron', 'disabled')) else P['text'][i]
    if any(w in n for w in ('border', 'stroke', 'divider', 'line', 'edge', 'rim', 'separator', 'tick', 'hairline', 'ring')):
        return P['border'][i]
    if any(w in n for w in ('accent', 'selected', 'active', 'focus', 'playhead', 'lit', 'on-bg', 'selection', 'link')):
        return P['accent-soft'][i] if 'bg' in n or 'fill' in n or 'tint' in n else P['accent'][i]
    if any(w in n for w in ('hover',)): return P['raised'][i]
    if any(w in n for w in ('elevated', 'popover', 'menu', 'modal', 'card', 'tip', 'input', 'thumb', 'knob')): return P['raised'][i]
    return P['bg2'][i] if any(w in n for w in ('secondary', 'recessed', 'end', 'shade', 'sub', 'back')) else P['bg'][i]

DERIVED_SOURCE = {
    '--menu-bg': '--theme-menu-bg', '--menu-border': '--theme-border-menu', '--menu-shadow': '--theme-shadow-menu',
    '--menu-item-bg': 'transparent', '--menu-item-bg-hover': '--theme-menu-item-hover-bg',
    '--menu-item-bg-selected': '--theme-menu-selected-bg', '--menu-text': '--theme-text-primary',
    '--menu-text-selected': '--theme-menu-selected-text', '--menu-text-muted': '--theme-text-muted',
    '--menu-heading': '--theme-menu-heading-text', '--menu-heading-icon': '--theme-menu-heading-icon',
    '--menu-check': '--theme-menu-check', '--menu-divider': '--theme-menu-divider', '--menu-icon': '--theme-text-secondary',
    '--notice-bg': '--theme-surface-elevated', '--notice-border': '--theme-border-default', '--notice-shadow': '--theme-notice-shadow',
    '--notice-title': '--theme-text-primary', '--notice-body': '--theme-text-secondary', '--notice-error-bg': '--theme-error-bg',
    '--notice-error-border': '--theme-error-border', '--notice-error-title': '--theme-error-text', '--notice-error-body': '--theme-error-text',
    '--modal-bg': '--theme-modal-bg', '--modal-border': '--theme-border-modal', '--modal-shadow': '--theme-shadow-modal',
    '--modal-overlay': '--theme-overlay', '--modal-sidebar-bg': '--theme-modal-sidebar',
    '--btn-primary-bg': '--theme-accent-primary', '--btn-primary-bg-hover': '--theme-accent-primary-hover',
    '--btn-primary-text': '--theme-text-on-accent', '--btn-secondary-bg': '--theme-surface-interactive',
    '--btn-secondary-bg-hover': '--theme-surface-interactive-hover', '--btn-secondary-border': '--theme-border-button',
    '--btn-secondary-border-hover': '--theme-border-button-hover', '--transport-bg': '--theme-surface-primary',
    '--preset-popover-border': '--theme-preset-popover-border', '--slider-track-bg': '--theme-slider-track',
}
STATIC_DERIVED = {'--menu-radius': '12px', '--menu-item-radius': '8px', '--menu-item-padding': '10px 14px',
                  '--menu-item-font-size': '13px', '--modal-radius': '14px', '--transport-backdrop-blur': 'blur(14px)'}

def derived_value(name):
    if name in STATIC_DERIVED: return STATIC_DERIVED[name]
    src = DERIVED_SOURCE.get(name)
    if src == 'transparent': return 'transparent'
    if src is None:
        candidate = '--theme-' + name[2:]
        src = candidate if candidate in names else None
    if src is None:
        if 'shadow' in name: src = '--theme-shadow-popover'
        elif any(w in name for w in ('text', 'number', 'mark', 'close')): src = '--theme-text-secondary'
        elif any(w in name for w in ('border', 'separator', 'tick', 'stroke')): src = '--theme-border-default'
        elif 'scrollbar' in name: src = '--theme-scrollbar-thumb' if 'thumb' in name else '--theme-scrollbar-track'
        elif 'marquee' in name: src = '--theme-selection-bg'
        elif 'active' in name or 'selected' in name: src = '--theme-accent-primary'
        elif 'fade' in name: src = '--theme-bg-app'
        else: src = '--theme-surface-secondary'
    return f'var({src})'

theme_names = [n for n in names if not n.startswith(DERIVED)]
derived = [n for n in names if n.startswith(DERIVED) and n != '--slider-track']
lines = ['/* Generated by tools/build-theme.py. Do not edit. */', '']
for theme, selector in (('dark', ':root,\n:root[data-theme="studio-dark"]'), ('light', ':root[data-theme="light"],\n:root.light-mode')):
    i = 0 if theme == 'dark' else 1
    lines.append(selector + ' {')
    lines.append(f'  color-scheme: {theme};')
    for n in theme_names:
        value = FIXED[n][i] if n in FIXED else role_value(n, theme)
        lines.append(f'  {n}: {value};')
    if theme == 'light':
        lines.append('  --slider-track: #cbd5e1;')
        for n, v in (('--pianoroll-note-text', '#1f2937'), ('--pianoroll-note-text-shadow', 'none'),
                     ('--pianoroll-ruler-number', '#4b5563'), ('--pianoroll-ruler-separator', '#d6dee8'),
                     ('--pianoroll-grid-content-bg', '#ffffff'), ('--pianoroll-edge-fade', '#f3f6fa'),
                     ('--pianoroll-scrollbar-track', '#e8eef6'), ('--pianoroll-scrollbar-track-hover', '#dde5ef'),
                     ('--pianoroll-scrollbar-thumb', '#a5b4c6'), ('--pianoroll-scrollbar-thumb-hover', '#8596ab')):
            lines.append(f'  {n}: {v};')
    lines.append('}')
    lines.append('')
lines.append(':root {')
for n in derived:
    lines.append(f'  {n}: {derived_value(n)};')
lines.append('  --slider-track: var(--theme-slider-track);')
lines.append('}')
lines.append('')
tokens = {
    **{f'--primitive-space-{k}': v for k, v in zip(['0', '0-5', '1', '1-5', '2', '2-5', '3', '4', '4-5', '5', '6', '8', '9', '10', '12'],
                                                 ['0', '2px', '4px', '6px', '8px', '10px', '12px', '16px', '18px', '20px', '24px', '32px', '36px', '40px', '48px'])},
    **{f'--primitive-text-{k}': v for k, v in zip(['xs', '2xs', 'sm', 'base', 'md', 'lg', 'xl', '2xl'], ['9px', '10px', '11px', '13px', '14px', '18px', '24px', '30px'])},
    '--primitive-font-normal': '400', '--primitive-font-medium': '500', '--primitive-font-semibold': '600', '--primitive-font-bold': '700',
    '--primitive-leading-none': '1', '--primitive-leading-tight': '1.2', '--primitive-leading-snug': '1.375',
    '--primitive-leading-normal': '1.5', '--primitive-leading-relaxed': '1.625',
    '--primitive-tracking-tighter': '-0.05em', '--primitive-tracking-tight': '-0.025em', '--primitive-tracking-normal': '0',
    '--primitive-tracking-wide': '0.025em', '--primitive-tracking-wider': '0.05em', '--primitive-tracking-widest': '0.16em',
    **{f'--primitive-radius-{k}': v for k, v in zip(['none', 'sm', 'md', 'lg', 'xl', '2xl', '3xl', '4xl', '5xl', 'full'],
                                                  ['0', '3px', '4px', '6px', '8px', '10px', '12px', '16px', '20px', '9999px'])},
    '--transition-fast': '0.15s ease-out', '--transition-normal': '0.2s ease-out', '--transition-slow': '0.35s ease-out',
    '--ease-spring': 'cubic-bezier(.34,1.56,.64,1)', '--ease-out-expo': 'cubic-bezier(.16,1,.3,1)',
    '--z-dropdown': '50', '--z-sticky': '100', '--z-fixed': '200', '--z-modal-backdrop': '300', '--z-modal': '400',
    '--z-popover': '500', '--z-popover-nested': '550', '--z-tooltip': '600', '--z-toast': '700', '--ui-scale': '1',
}
lines.append(':root {')
for k, v in tokens.items():
    lines.append(f'  {k}: {v};')
lines.append('}')
out = os.path.join(here, '..', 'src', 'styles', 'theme.css')
open(out, 'w').write('\n'.join(lines) + '\n')
