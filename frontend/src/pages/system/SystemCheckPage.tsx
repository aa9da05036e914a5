import { Button, Card } from '../../components/ui';
import type { RegistryModel } from '../../services/modelService';
import type { ComponentResult, HardwareProfile } from '../../services/systemService';
import { CheckIcon, CircleAlertIcon, CircleCheckIcon, CrossIcon, DashIcon, ErrorAlert, InfoList } from '../../components/page/pageParts';
import type { Compatibility, Shortfall } from './compatibility';
import { useSystemCheck } from './useSystemCheck';

const TITLES: Record<string, string> = { ram: 'Memory (RAM)', disk: 'Disk Space', cpu: 'CPU', gpu: 'GPU' };

function ComponentResultRow({ result }: { result: ComponentResult }) {
  const title = Object.prototype.hasOwnProperty.call(TITLES, result.component) ? TITLES[result.component] : result.component;
  // An optional part the machine lacks (no GPU) passes, but "Pass" beside "Not detected" reads as a contradiction.
  const absent = result.passed && result.detected === 'Not detected';
  const colour = absent ? 'text-text-secondary' : result.passed ? 'text-success' : 'text-error';
  return (
    <div className="flex gap-3 py-3" data-component={result.component}>
      <span className={colour}>
        {absent ? <DashIcon size={18} /> : result.passed ? <CheckIcon size={18} /> : <CrossIcon size={18} />}
      </span>
      <div className="flex-1 text-sm">
        <div className="flex justify-between gap-2">
          <span className="font-medium text-text-primary">{title}</span>
          <span className={colour}>{absent ? 'Optional' : result.passed ? 'Pass' : 'Fail'}</span>
        </div>
        <p className="text-text-secondary">{`Detected: ${result.detected}`}</p>
        <p className="text-text-secondary">{`Required: ${result.required}`}</p>
        {typeof result.details === 'string' && result.details !== '' && (
          <p className="text-warning">{result.details}</p>
        )}
      </div>
    </div>
  );
}

function HardwareCard({ hw }: { hw: HardwareProfile }) {
  const rows: Array<[string, string]> = [
    ['CPU', hw.cpuModel],
    ['CPU Cores', String(hw.cpuCores)],
    ['RAM', `${hw.ramGb} GB`],
    ['Available Disk', `${hw.availableDiskGb} GB`],
    ['GPU', hw.gpuAvailable ? (hw.gpuModel ?? '') : 'Not detected'],
  ];
  if (hw.gpuAvailable && hw.gpuVramGb !== null && hw.gpuVramGb > 0) rows.push(['GPU VRAM', `${hw.gpuVramGb} GB`]);
  return (
    <Card className="p-5">
      <h2 className="mb-3 text-sm font-medium text-text-primary">Detected Hardware</h2>
      <InfoList rows={rows} />
    </Card>
  );
}

function Cell({ short, children }: { short: boolean; children: string }) {
  return <td className={`px-3 py-2 ${short ? 'text-error' : 'text-success'}`}>{children}</td>;
}

function CompatibilityTable({ models, check }: { models: RegistryModel[]; check: (m: RegistryModel) => Compatibility }) {
  return (
    <Card className="p-5">
      <h2 className="mb-3 text-sm font-medium text-text-primary">Model Compatibility</h2>
      <div className="overflow-x-auto">
        <table className="w-full text-sm text-left">
          <thead className="text-text-secondary">
            <tr>
              {['Model', 'RAM', 'Disk', 'CPU', 'GPU', 'Status'].map((h) => (
                <th key={h} className="px-3 py-2 font-medium">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {models.map((model) => {
              const { compatible, shortfalls } = check(model);
              const short = (s: Shortfall) => shortfalls.includes(s);
              const req = model.hardwareRequirements;
              return (
                <tr key={model.id} data-model-row={model.id} className="border-t border-border">
                  <td className="px-3 py-2 text-text-primary">{model.name}</td>
                  <Cell short={short('RAM')}>{`${req.minRamGb} GB`}</Cell>
                  <Cell short={short('Disk')}>{`${req.minDiskGb} GB`}</Cell>
                  <Cell short={short('CPU')}>{`${req.minCpuCores} ${req.minCpuCores === 1 ? 'core' : 'cores'}`}</Cell>
                  <Cell short={short('GPU') || short('GPU VRAM')}>
                    {req.gpuRequired ? `${req.minVramGb ?? 0} GB VRAM` : 'Optional'}
                  </Cell>
                  <td className={`px-3 py-2 ${compatible ? 'text-success' : 'text-error'}`}>
                    <span className="inline-flex items-center gap-1">
                      {compatible ? <CheckIcon size={14} /> : <CrossIcon size={14} />}
                      {compatible ? 'Compatible' : 'Incompatible'}
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </Card>
  );
}

function Summary({ pass, timestamp }: { pass: boolean; timestamp: string }) {
  return (
    <Card className="p-5">
      <p className={`flex items-center gap-2 text-lg font-semibold ${pass ? 'text-success' : 'text-error'}`}>
        {pass ? <CircleCheckIcon size={22} /> : <CircleAlertIcon size={22} />}
        {pass ? 'All Checks Passed' : 'Some Checks Failed'}
      </p>
      <p className="mt-1 text-sm text-text-secondary">{`Last checked: ${new Date(timestamp).toLocaleString()}`}</p>
    </Card>
  );
}

export function SystemCheckPage() {
  const s = useSystemCheck();
  const report = s.checkResult;
  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Run diagnostics to verify hardware compatibility with AI models.</p>
      <Button size="md" variant="primary" busy={s.isRunning} onClick={() => void s.runCheck()}>
        {s.isRunning ? 'Running Check...' : 'Run Check'}
      </Button>
      {s.error && <ErrorAlert>{s.error}</ErrorAlert>}
      {report && (
        <>
          <Summary pass={report.overallPass} timestamp={report.timestamp} />
          <Card className="p-5">
            <h2 className="text-sm font-medium text-text-primary">Component Results</h2>
            <div className="divide-y divide-border">
              {report.components.map((c, i) => (
                <ComponentResultRow key={i} result={c} />
              ))}
            </div>
          </Card>
          {s.hardware && <HardwareCard hw={s.hardware} />}
          {s.hardware && s.models.length > 0 && (
            <CompatibilityTable models={s.models} check={s.getModelCompatibility} />
          )}
        </>
      )}
      {!report && !s.isRunning && (
        <p className="py-12 text-center text-text-secondary">
          Click &quot;Run Check&quot; to analyze your system hardware.
        </p>
      )}
    </div>
  );
}
