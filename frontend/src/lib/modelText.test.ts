// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { compareVersions, dateText, formatSize } from './modelText';

describe('compareVersions', () => {
  it.each([
    ['1.1.0', '1.0.0', true],
    ['1.0.0', '1.0', false],
    ['1.0', '1.0.0', false],
    ['1.10', '1.9', true],
    ['1.9', '1.10', false],
    ['2', '1.99.99', true],
    ['0.2.0', '0.3.0', false],
    ['3.1.0', '3.1.0', false],
  ])('%s newer than %s: %s', (a, b, newer) => {
    expect(compareVersions(a, b)).toBe(newer);
  });
});

describe('formatSize', () => {
  it.each([
    [999_999_999, '1000 MB'],
    [1_000_000_000, '1.0 GB'],
    [0, '0 MB'],
    [2_300_000_000, '2.3 GB'],
    [450_000_000, '450 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('dateText', () => {
  it('reads "Never" without a date and a short English date otherwise', () => {
    expect(dateText(null)).toBe('Never');
    expect(dateText('')).toBe('Never');
    expect(dateText(undefined)).toBe('Never');
    expect(dateText('2026-05-01T12:00:00Z')).toBe('May 1, 2026');
  });
});
