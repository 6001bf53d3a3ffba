// Where the next change of the harmony settings comes from: a version switch
// and the dice change the settings themselves, which must not start the live
// re-generation that a change by hand starts while playing.
let fromElsewhere = false;

/** Marks the next settings change as coming from a version switch or the dice. */
export function settingsChangeFromElsewhere(): void {
  fromElsewhere = true;
}

/** Whether the change being handled was marked; the mark is used up. */
export function takeSettingsChangeFromElsewhere(): boolean {
  const was = fromElsewhere;
  fromElsewhere = false;
  return was;
}
