import { describe, expect, it } from 'vitest';
import { settle } from './CodeRainBackground';

describe('the code rain', () => {
  it('sets pixels the veil can no longer fade to the background, and leaves fresher ones', () => {
    // A 4 % veil moves a pixel 12 levels off the background by less than half a level: it would stay for good.
    const pixels = new Uint8ClampedArray([250, 250, 238, 255, 237, 250, 250, 255, 124, 58, 237, 255]);
    settle(pixels, [250, 250, 250]);
    expect(Array.from(pixels)).toEqual([250, 250, 250, 255, 237, 250, 250, 255, 124, 58, 237, 255]);
  });
});
