import React from 'react';
import ReactDOM from 'react-dom/client';
import { call, detectShell, subscribe } from './lib/bridge';
import './styles/index.css';

const inShell = detectShell();

function App() {
  return <main className="p-8 text-text-primary">Tavrel Manager</main>;
}

// Placeholder until the pages land: touch both bridge modules in the shell.
if (inShell) {
  void call('get_session').catch(() => undefined);
  void subscribe('runtime_status_changed', () => undefined)
    .then((release) => release())
    .catch(() => undefined);
}

ReactDOM.createRoot(document.getElementById('root')!).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
