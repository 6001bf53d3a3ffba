import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { TIME_SIGNATURES } from '../src/settings/catalogues';
import { METERS } from '../src/transport/TransportBar';

// The meters the front end's controls offer: the notation library's read-back
// test writes and reads a score in each (the same file).
it('lists the meters of the transport bar and of Settings for the notation tests', () => {
  const fixture = JSON.parse(readFileSync(path.resolve(__dirname, '../../notation/tests/fixtures/front-end-meters.json'), 'utf8'));
  expect(fixture).toEqual({ transport: METERS, settings: TIME_SIGNATURES });
});
