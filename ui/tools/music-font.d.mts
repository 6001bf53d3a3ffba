import type { Plugin } from 'vite';

export function bravuraWoff2(): Buffer;
export function bravuraOpenType(): Buffer;
export function musicFontPlugin(): Plugin;
