// Vitest's global set-up: the media fixtures are made once, before the test files run in parallel.
import { makeAllMediaFixtures } from './media_fixtures';

export default function setup(): void {
  makeAllMediaFixtures();
}
