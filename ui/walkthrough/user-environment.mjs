// The environment of the program a walk-through starts: the machine's, less
// its locale, with an English one in its place, since the walk reads the
// program's own texts whatever language the machine's user reads.
export function englishUserEnvironment(env = process.env) {
  const kept = Object.entries(env).filter(([name]) => !name.startsWith('LC_') && name !== 'LANGUAGE');
  return { ...Object.fromEntries(kept), LANG: 'C.UTF-8' };
}
