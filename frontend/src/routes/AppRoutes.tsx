import { Route, Routes } from 'react-router-dom';
import { AppLayout } from '../components/layout/AppLayout';
import { PAGE_TITLES } from '../components/layout/navigation';
import { RequireAuth } from '../components/layout/RequireAuth';
import { AccountPage } from '../pages/account/AccountPage';
import { ModelDetailPage } from '../pages/models/ModelDetailPage';
import { ModelsPage } from '../pages/models/ModelsPage';
import { ChatPage } from '../pages/chat/ChatPage';
import { PlaceholderPage } from '../pages/PlaceholderPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { SkillPacksPage } from '../pages/skills/SkillPacksPage';
import { SubscriptionPage } from '../pages/subscription/SubscriptionPage';
import { SystemCheckPage } from '../pages/system/SystemCheckPage';
import { UpdatesPage } from '../pages/updates/UpdatesPage';
import { SignInPage } from '../pages/SignInPage';
import { SignUpPage } from '../pages/signup/SignUpPage';

const GUARDED: Array<[string, string]> = [...PAGE_TITLES, ['/models/:id', 'Model details']];

/** The pages built so far; the others keep their placeholder. */
const PAGES: Record<string, JSX.Element> = {
  '/': <ChatPage />,
  '/models': <ModelsPage />,
  '/models/:id': <ModelDetailPage />,
  '/extensions': <SkillPacksPage />,
  '/subscription': <SubscriptionPage />,
  '/system-check': <SystemCheckPage />,
  '/updates': <UpdatesPage />,
  '/settings': <SettingsPage />,
  '/account': <AccountPage />,
};

/** Opt in to the routing behaviour of the next major version. */
export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true };

/** The route table. There is no catch-all: an unknown path renders nothing. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/sign-in" element={<SignInPage />} />
      <Route path="/sign-up" element={<SignUpPage />} />
      <Route element={<RequireAuth />}>
        <Route element={<AppLayout />}>
          {GUARDED.map(([path, name]) => (
            <Route key={path} path={path} element={PAGES[path] ?? <PlaceholderPage name={name} />} />
          ))}
        </Route>
      </Route>
    </Routes>
  );
}
