import type { InstalledModel, RegistryModel } from '../../services/modelService';

export interface ListedModel {
  model: RegistryModel;
  /** False for an installed model that the catalogue does not list. */
  inCatalogue: boolean;
}

/** The catalogue in its order, then every installed model it does not list, in installed order. */
export function listedModels(catalogue: RegistryModel[], installed: InstalledModel[]): ListedModel[] {
  const listed = catalogue.map((model) => ({ model, inCatalogue: true }));
  for (const record of installed) {
    if (!catalogue.some((m) => m.id === record.id)) listed.push({ model: record, inCatalogue: false });
  }
  return listed;
}
