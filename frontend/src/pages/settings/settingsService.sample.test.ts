import { beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings, sampleSettingsService, SETTINGS_KEY } from '../../services/settingsService';

beforeEach(() => localStorage.clear());

describe('the sample settings service', () => {
  it('keeps the record in local storage across reads', async () => {
    const settings = { ...defaultSettings(), defaultView: 'models' };
    await sampleSettingsService.writeSettings(settings);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toEqual(settings);
    await expect(sampleSettingsService.readSettings()).resolves.toEqual(settings);
  });

  it.each(['{not json', '42', 'null', '[1]'])('reads %s as no record', async (value) => {
    localStorage.setItem(SETTINGS_KEY, value);
    await expect(sampleSettingsService.readSettings()).resolves.toBeNull();
  });
});
