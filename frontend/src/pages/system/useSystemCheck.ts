import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '../../services/failureText';
import type { RegistryModel } from '../../services/modelService';
import { services } from '../../services/services';
import type { HardwareProfile, SystemCheckReport } from '../../services/systemService';
import { useModelsStore } from '../../stores/modelsStore';
import { modelCompatibility } from './compatibility';

/** The page's own check state; it runs one check when the page opens. */
export function useSystemCheck() {
  const [hardware, setHardware] = useState<HardwareProfile | null>(null);
  const [checkResult, setCheckResult] = useState<SystemCheckReport | null>(null);
  const [isRunning, setIsRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const models = useModelsStore((s) => s.models);
  const mounted = useRef(true);

  const runCheck = useCallback(async () => {
    setIsRunning(true);
    setError(null);
    try {
      const { system } = services();
      const [profile, report] = await Promise.all([system.getHardwareProfile(), system.runDiagnostics()]);
      if (!mounted.current) return;
      setHardware(profile);
      setCheckResult(report);
    } catch (rejection) {
      if (mounted.current) setError(failureText(rejection, 'System check failed.'));
    } finally {
      if (mounted.current) setIsRunning(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void runCheck();
    return () => {
      mounted.current = false;
    };
  }, [runCheck]);

  const getModelCompatibility = (model: RegistryModel) =>
    hardware ? modelCompatibility(hardware, model.hardwareRequirements) : { compatible: false, shortfalls: [] };

  return { hardware, checkResult, isRunning, error, models, runCheck, getModelCompatibility };
}
