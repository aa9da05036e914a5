import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../../stores/authStore';
import { useModelsStore } from '../../stores/modelsStore';
import { installFakeIpc, SESSION } from '../../test/fakeIpc';
import { renderApp } from '../../test/renderApp';
import { registryModel, resetModelsStore } from '../../test/modelFixtures';

const NO_GPU = {
  ramGb: 16,
  availableDiskGb: 100,
  cpuCores: 8,
  gpuAvailable: false,
  gpuVramGb: null,
  cpuModel: 'AMD Ryzen 7',
  gpuModel: null,
};
const REPORT = {
  timestamp: '2026-05-01T12:00:00Z',
  overallPass: true,
  components: [
    { component: 'ram', detected: '16 GB', required: '8 GB (minimum)', passed: true, details: null },
    { component: 'gpu', detected: 'Not detected', required: 'Optional (improves performance)', passed: true,
      details: 'GPU not required but recommended for larger models' },
    { component: 'npu', detected: 'x', required: 'y', passed: false, details: '' },
  ],
};

let profile: () => unknown;
let fake: ReturnType<typeof installFakeIpc>;

beforeEach(() => {
  resetModelsStore();
  useAuthStore.getState().setSession(SESSION);
  profile = () => NO_GPU;
  fake = installFakeIpc({ get_hardware_profile: () => profile(), run_diagnostics: () => REPORT });
});

const valueOf = (label: string) => screen.queryAllByText(label).find((e) => e.tagName === 'DT')?.nextSibling;

describe('the system check page', () => {
  it('checks on opening and shows the results and hardware without a GPU', async () => {
    renderApp('/system-check');
    expect(await screen.findByText('All Checks Passed')).toBeInTheDocument();
    expect(fake.calls('run_diagnostics')).toHaveLength(1);
    const gpu = within(document.querySelector('[data-component="gpu"]') as HTMLElement);
    // An optional GPU that is missing passes, read as "Optional" rather than "Pass" beside "Not detected".
    expect(gpu.getByText('Optional')).toHaveClass('text-text-secondary');
    expect(gpu.queryByText('Pass')).toBeNull();
    expect(within(document.querySelector('[data-component="ram"]') as HTMLElement).getByText('Pass')).toHaveClass('text-success');
    expect(gpu.getByText('GPU not required but recommended for larger models')).toHaveClass('text-warning');
    expect(screen.getByText('Memory (RAM)')).toBeInTheDocument();
    expect(screen.getByText('npu')).toBeInTheDocument();
    expect(valueOf('GPU')).toHaveTextContent('Not detected');
    expect(valueOf('GPU VRAM')).toBeUndefined();
    expect(screen.queryByText('Model Compatibility')).toBeNull();
  });

  it('marks every GPU-requiring model incompatible on a machine without a GPU', async () => {
    useModelsStore.getState().setModels([
      registryModel('small'),
      registryModel('big', '1.0.0', {
        hardwareRequirements: { minRamGb: 4, minDiskGb: 1, minCpuCores: 1, gpuRequired: true, minVramGb: null },
      }),
    ]);
    renderApp('/system-check');
    await screen.findByText('Model Compatibility');
    const big = within(document.querySelector('[data-model-row="big"]') as HTMLElement);
    expect(big.getByText('0 GB VRAM')).toHaveClass('text-error');
    expect(big.getByText('4 GB')).toHaveClass('text-success');
    expect(big.getByText('Incompatible')).toBeInTheDocument();
    expect(big.getByText('1 core')).toBeInTheDocument();
    const small = within(document.querySelector('[data-model-row="small"]') as HTMLElement);
    expect(small.getByText('Optional')).toHaveClass('text-success');
    expect(small.getByText('Compatible')).toBeInTheDocument();
  });

  it('a failed run shows the fixed text, keeps the last report and can be retried', async () => {
    renderApp('/system-check');
    await screen.findByText('All Checks Passed');
    profile = () => Promise.reject('Command get_hardware_profile not allowed');
    await userEvent.click(screen.getByRole('button', { name: 'Run Check' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('System check failed.');
    expect(screen.getByText('All Checks Passed')).toBeInTheDocument();
    profile = () => NO_GPU;
    await userEvent.click(screen.getByRole('button', { name: 'Run Check' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('without a report and no run, invites a check', async () => {
    profile = () => Promise.reject({ code: 'GENERIC_ERROR', message: 'x' });
    renderApp('/system-check');
    expect(await screen.findByText('Click "Run Check" to analyze your system hardware.')).toBeInTheDocument();
  });
});
