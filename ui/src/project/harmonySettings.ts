// The harmony panel's record. Its full field set and defaults belong to the
// harmony controls; this module holds what the project store needs of it.
import { TSR_PENDING } from '../pending';

export interface HarmonySettings {
  preset: string;
  voices: number;
  placement: 'above' | 'below' | 'both';
  [field: string]: unknown;
}

export function harmonySettingsDefaults(): HarmonySettings {
  TSR_PENDING('harmonySettingsDefaults');
  return { preset: 'simple-harmony-3rds', voices: 1, placement: 'below' };
}
