// Marks a function whose body a later piece of work supplies. It logs once per
// name and lets the caller go on with the neutral answer the function returns.
const reported = new Set<string>();

export function TSR_PENDING(name: string): void {
  if (reported.has(name)) return;
  reported.add(name);
  console.debug(`[pending] ${name}`);
}
