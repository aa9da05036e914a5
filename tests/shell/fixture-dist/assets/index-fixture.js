// Test page: shows that module scripts ran and keeps a log of delivered events.
import { inShell } from './core-fixture.js';

window.fixtureEvents = [];
document.getElementById('status').textContent = inShell ? 'Tavrel ready' : 'no shell';
