import { useEffect, useState, type ReactNode } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { Button, Card, ProgressBar, StatusBadge } from '../../components/ui';
import { ModelExtensions } from './ModelExtensions';
import { fetchExtensions } from './useExtensions';
import { ModelActions } from './ModelActions';
import { NOT_IN_CATALOGUE } from '../../lib/catalogue';
import { dateText, formatSize } from '../../lib/modelText';
import { ChevronLeftIcon, InfoList, PageSpinner } from '../../components/page/pageParts';
import { fetchModels, useModels } from './useModels';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card className="p-5">
      <h2 className="text-sm font-medium text-text-primary mb-3">{title}</h2>
      {children}
    </Card>
  );
}

const STATUSES = ['not_installed', 'installing', 'installed', 'update_available', 'updating'];

export function ModelDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const m = useModels();
  const count = m.models.length;
  // Until the first load has been asked for, an empty catalogue means "not loaded yet".
  const [asked, setAsked] = useState(false);

  useEffect(() => {
    if (count === 0) void fetchModels();
    void fetchExtensions();
    setAsked(true);
  }, [count]);

  const installed = m.installedModels.find((entry) => entry.id === id);
  // An installed model that the catalogue does not list is shown from its installed record.
  const listed = m.models.find((entry) => entry.id === id);
  const model = listed ?? installed;

  if (!model && (m.isLoading || (!asked && count === 0))) {
    return <PageSpinner label="Loading model details" />;
  }
  if (!model) {
    return (
      <div className="p-6 text-center space-y-4">
        <p className="text-text-secondary">Model not found.</p>
        <Button size="sm" variant="secondary" onClick={() => navigate('/models')}>
          Back to Models
        </Button>
      </div>
    );
  }

  const status = STATUSES.includes(m.getStatus(model.id)) ? m.getStatus(model.id) : 'not_installed';
  const req = model.hardwareRequirements;
  const actions = {
    onInstall: () => void m.installModel(model.id),
    onUninstall: () => void m.uninstallModel(model.id),
    onUpdate: () => void m.updateModel(model.id),
  };

  return (
    <div className="p-6 w-full space-y-6">
      <Link to="/models" className="inline-flex items-center gap-1 text-sm text-primary hover:underline">
        <ChevronLeftIcon />
        Back to Models
      </Link>
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 className="text-2xl font-semibold text-text-primary">{model.name}</h2>
          <p className="mt-1 text-sm text-text-secondary">
            {`v${model.version} · ${formatSize(model.size)} · Released ${dateText(model.releaseDate)}`}
          </p>
          {!listed && <p className="mt-1 text-sm text-text-secondary">{NOT_IN_CATALOGUE}</p>}
        </div>
        <StatusBadge status={status} data-testid="model-status" />
      </div>
      {(status === 'installing' || status === 'updating') && <ProgressBar percentage={m.getProgress(model.id)} />}
      <Section title="Description">
        <p className="text-sm text-text-secondary">{model.description}</p>
      </Section>
      <Section title="Hardware Requirements">
        <InfoList
          rows={[
            ['RAM', `${req.minRamGb} GB`],
            ['Disk Space', `${req.minDiskGb} GB`],
            ['CPU Cores', String(req.minCpuCores)],
            ['GPU Required', req.gpuRequired ? `Yes (${req.minVramGb ?? 0} GB VRAM)` : 'No'],
          ]}
        />
      </Section>
      {installed && (
        <Section title="Installation Info">
          <InfoList
            rows={[
              ['Storage Used', formatSize(installed.storageUsed)],
              ['Installed', dateText(installed.installDate)],
              ['Last Used', dateText(installed.lastUsedDate)],
              ['Extensions', installed.installedExtensions?.length ? String(installed.installedExtensions.length) : 'None'],
            ]}
          />
        </Section>
      )}
      <Section title="Capabilities">
        <div className="flex flex-wrap gap-2">
          {model.capabilities.map((capability, i) => (
            <span key={i} className="rounded-full px-3 py-1 text-xs font-medium bg-primary-10 text-primary">
              {capability}
            </span>
          ))}
        </div>
      </Section>
      <ModelExtensions modelId={model.id} installedVersion={installed?.version} />
      <ModelActions status={status} {...actions} />
    </div>
  );
}
