import ReactDOM from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import { DemoNotice } from './components/layout/DemoNotice';
import { AppRoutes, ROUTER_FUTURE } from './routes/AppRoutes';
import { provideServices, servicesForWindow } from './services/services';
import './stores/themeStore';
import './styles/index.css';

provideServices(servicesForWindow());

ReactDOM.createRoot(document.getElementById('root')!).render(
  <BrowserRouter future={ROUTER_FUTURE}>
    <AppRoutes />
    <DemoNotice />
  </BrowserRouter>,
);
