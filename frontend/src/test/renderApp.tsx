import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { AppRoutes, ROUTER_FUTURE } from '../routes/AppRoutes';

function LocationProbe() {
  const location = useLocation();
  return (
    <div data-testid="location" data-state={JSON.stringify(location.state ?? null)}>
      {location.pathname}
    </div>
  );
}

/** Renders the whole interface at `path` with an in-memory history. */
export function renderApp(path: string, state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]} future={ROUTER_FUTURE}>
      <AppRoutes />
      <LocationProbe />
    </MemoryRouter>,
  );
}

export function currentPath(container: HTMLElement = document.body): string {
  return container.querySelector('[data-testid="location"]')!.textContent ?? '';
}

export function currentState(): unknown {
  return JSON.parse(document.querySelector('[data-testid="location"]')!.getAttribute('data-state')!);
}

export function setWindowWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  window.dispatchEvent(new Event('resize'));
}
