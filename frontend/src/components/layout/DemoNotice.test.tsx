import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createServices, provideServices } from '../../services/services';
import { SAMPLE_FACTS } from '../../services/sampleFacts';
import { DemoNotice } from './DemoNotice';

describe('the demo notice', () => {
  it.each([
    ['the demo', true, true],
    ['a run against the cloud service', false, false],
    ['a program that says nothing of a demo', undefined, false],
  ])('%s: shown %s', (_name, demo, shown) => {
    provideServices({ ...createServices(false), facts: { ...SAMPLE_FACTS, demo } });
    render(<DemoNotice />);
    expect(screen.queryByRole('note') !== null).toBe(shown);
    if (shown) expect(screen.getByRole('note')).toHaveTextContent('the cloud service is a local stand-in');
  });
});
