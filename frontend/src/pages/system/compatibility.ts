import type { HardwareRequirements } from '../../services/modelService';
import type { HardwareProfile } from '../../services/systemService';

export type Shortfall = 'RAM' | 'Disk' | 'CPU' | 'GPU' | 'GPU VRAM';

export interface Compatibility {
  compatible: boolean;
  shortfalls: Shortfall[];
}

/** What this machine lacks for a model; a requirement equal to what it has is met. */
export function modelCompatibility(hw: HardwareProfile, req: HardwareRequirements): Compatibility {
  const shortfalls: Shortfall[] = [];
  if (hw.ramGb < req.minRamGb) shortfalls.push('RAM');
  if (hw.availableDiskGb < req.minDiskGb) shortfalls.push('Disk');
  if (hw.cpuCores < req.minCpuCores) shortfalls.push('CPU');
  if (req.gpuRequired) {
    if (!hw.gpuAvailable) shortfalls.push('GPU');
    else if (req.minVramGb !== null && req.minVramGb > 0 && (hw.gpuVramGb ?? 0) < req.minVramGb) {
      shortfalls.push('GPU VRAM');
    }
  }
  return { compatible: shortfalls.length === 0, shortfalls };
}
