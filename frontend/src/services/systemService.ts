import { delay } from '../lib/bridge';
import { call } from './commands';


export interface HardwareProfile {
  ramGb: number;
  availableDiskGb: number;
  cpuCores: number;
  gpuAvailable: boolean;
  gpuVramGb: number | null;
  cpuModel: string;
  gpuModel: string | null;
}

export interface ComponentResult {
  component: string;
  detected: string;
  required: string;
  passed: boolean;
  details: string | null;
}

export interface SystemCheckReport {
  timestamp: string;
  components: ComponentResult[];
  overallPass: boolean;
}

export interface SystemService {
  getHardwareProfile(): Promise<HardwareProfile>;
  runDiagnostics(): Promise<SystemCheckReport>;
}

export const shellSystemService: SystemService = {
  getHardwareProfile: () => call('get_hardware_profile'),
  runDiagnostics: () => call('run_diagnostics'),
};

export const SAMPLE_PROFILE: HardwareProfile = {
  ramGb: 16,
  availableDiskGb: 120,
  cpuCores: 8,
  gpuAvailable: true,
  gpuVramGb: 6,
  cpuModel: 'Intel Core i7-12700H',
  gpuModel: 'NVIDIA GeForce RTX 3060 Laptop',
};

/** The program's checks and thresholds applied to a profile; the GPU is optional and always passes. */
export function sampleReport(p: HardwareProfile, now = new Date()): SystemCheckReport {
  const components: ComponentResult[] = [
    { component: 'ram', detected: `${p.ramGb} GB`, required: '8 GB (minimum)', passed: p.ramGb >= 8, details: null },
    {
      component: 'disk',
      detected: `${p.availableDiskGb} GB available`,
      required: '20 GB (minimum)',
      passed: p.availableDiskGb >= 20,
      details: null,
    },
    {
      component: 'cpu',
      detected: `${p.cpuCores} ${p.cpuCores === 1 ? 'core' : 'cores'} (${p.cpuModel})`,
      required: '4 cores (minimum)',
      passed: p.cpuCores >= 4,
      details: null,
    },
    {
      component: 'gpu',
      detected: `${p.gpuModel} (${p.gpuVramGb} GB VRAM)`,
      required: 'Optional (improves performance)',
      passed: true,
      details: null,
    },
  ];
  return { timestamp: now.toISOString(), components, overallPass: components.every((c) => c.passed) };
}

export const sampleSystemService: SystemService = {
  getHardwareProfile: async () => {
    await delay(300);
    return { ...SAMPLE_PROFILE };
  },
  runDiagnostics: async () => {
    await delay(1000);
    return sampleReport(SAMPLE_PROFILE);
  },
};
