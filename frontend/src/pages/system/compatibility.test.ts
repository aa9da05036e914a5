// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { sampleReport, SAMPLE_PROFILE, type HardwareProfile } from '../../services/systemService';
import { modelCompatibility } from './compatibility';

const machine = (extra: Partial<HardwareProfile> = {}): HardwareProfile => ({
  ramGb: 8,
  availableDiskGb: 20,
  cpuCores: 4,
  gpuAvailable: true,
  gpuVramGb: 6,
  cpuModel: 'cpu',
  gpuModel: 'gpu',
  ...extra,
});
const needs = (extra: Record<string, unknown> = {}) => ({
  minRamGb: 8,
  minDiskGb: 20,
  minCpuCores: 4,
  gpuRequired: false,
  minVramGb: null,
  ...extra,
});

describe('modelCompatibility', () => {
  it.each([
    ['requirements equal to the machine', machine(), needs(), []],
    ['7 GB of RAM against 8', machine({ ramGb: 7 }), needs(), ['RAM']],
    ['less disk and fewer cores', machine({ availableDiskGb: 5, cpuCores: 2 }), needs(), ['Disk', 'CPU']],
    ['a GPU model on a machine without one', machine({ gpuAvailable: false, gpuVramGb: null }), needs({ gpuRequired: true, minVramGb: 8 }), ['GPU']],
    ['too little VRAM', machine(), needs({ gpuRequired: true, minVramGb: 8 }), ['GPU VRAM']],
    ['a GPU model without a VRAM figure', machine({ gpuVramGb: null }), needs({ gpuRequired: true, minVramGb: null }), []],
    ['a GPU model needing 0 GB VRAM', machine({ gpuVramGb: 0 }), needs({ gpuRequired: true, minVramGb: 0 }), []],
    ['no GPU needed and none there', machine({ gpuAvailable: false }), needs(), []],
  ])('%s', (_name, hw, req, shortfalls) => {
    expect(modelCompatibility(hw, req as never)).toEqual({ compatible: shortfalls.length === 0, shortfalls });
  });
});

describe('the sample report', () => {
  it('applies the thresholds and always passes the GPU', () => {
    const report = sampleReport({ ...SAMPLE_PROFILE, ramGb: 4 }, new Date('2030-01-01T00:00:00Z'));
    expect(report.timestamp).toBe('2030-01-01T00:00:00.000Z');
    expect(report.overallPass).toBe(false);
    expect(report.components.map((c) => [c.component, c.detected, c.passed])).toEqual([
      ['ram', '4 GB', false],
      ['disk', '120 GB available', true],
      ['cpu', '8 cores (Intel Core i7-12700H)', true],
      ['gpu', 'NVIDIA GeForce RTX 3060 Laptop (6 GB VRAM)', true],
    ]);
  });
});
