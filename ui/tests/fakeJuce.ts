// A fake of the plug-in framework's page global (window.__JUCE__): events by
// name, and native functions answered through the completion event, from a
// table of answers by name (a missing name answers undefined).
export type Answer = (params: unknown[]) => unknown;

export interface FakeJuce {
  fire(event: string, payload: unknown): void;
  invoked: { name: string; params: unknown[] }[];
  answers: Record<string, Answer>;
  /** The calls of one function, by their arguments. */
  calls(name: string): unknown[][];
  listening(event: string): number;
}

export function installFakeJuce(answers: Record<string, Answer> = {}): FakeJuce {
  const handlers = new Map<string, Map<number, (p: unknown) => void>>();
  const invoked: { name: string; params: unknown[] }[] = [];
  let next = 0;
  const fire = (event: string, payload: unknown) => {
    for (const fn of [...(handlers.get(event)?.values() ?? [])]) fn(payload);
  };
  const fake: FakeJuce = {
    fire,
    invoked,
    answers,
    calls: (name) => invoked.filter((c) => c.name === name).map((c) => c.params),
    listening: (event) => handlers.get(event)?.size ?? 0,
  };
  const backend = {
    addEventListener(event: string, fn: (p: unknown) => void) {
      const id = next++;
      if (!handlers.has(event)) handlers.set(event, new Map());
      handlers.get(event)!.set(id, fn);
      return [event, id];
    },
    removeEventListener([event, id]: [string, number]) {
      handlers.get(event)?.delete(id);
    },
    emitEvent(event: string, data: { name: string; params: unknown[]; resultId: number }) {
      if (event !== '__juce__invoke') return;
      invoked.push({ name: data.name, params: data.params });
      void Promise.resolve(fake.answers[data.name]?.(data.params)).then((result) =>
        fire('__juce__complete', { promiseId: data.resultId, result }));
    },
  };
  window.__JUCE__ = { backend: backend as never };
  return fake;
}

export function removeFakeJuce(): void {
  delete window.__JUCE__;
}

/** Lets every pending answer of the fake arrive. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
