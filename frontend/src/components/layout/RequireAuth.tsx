import { useEffect, useState } from 'react';
import { Navigate, Outlet, useLocation } from 'react-router-dom';
import { services } from '../../services/services';
import { useAuthStore } from '../../stores/authStore';
import { Spinner } from '../ui';

/**
 * Lets only a signed-in user through. On mount it restores the stored
 * session from the program; its expiry is not checked.
 */
export function RequireAuth() {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const location = useLocation();
  const [checking, setChecking] = useState(true);

  useEffect(() => {
    if (useAuthStore.getState().isAuthenticated || !services().inShell) {
      setChecking(false);
      return undefined;
    }
    let mounted = true;
    services()
      .account.getSession()
      .then((session) => {
        if (session) useAuthStore.getState().setSession(session);
      })
      .catch(() => undefined)
      .finally(() => {
        if (mounted) setChecking(false);
      });
    return () => {
      mounted = false;
    };
  }, []);

  if (checking) {
    return (
      <main className="min-h-screen flex items-center justify-center bg-background">
        <Spinner size="lg" label="Loading..." />
      </main>
    );
  }
  if (!isAuthenticated) return <Navigate to="/sign-in" replace state={{ from: location }} />;
  return <Outlet />;
}
