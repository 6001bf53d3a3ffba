/** Languages whose translators are still at work (see exceptions.mjs). */
export declare const STILL_TRANSLATING: string[];
