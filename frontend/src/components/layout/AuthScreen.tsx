import type { ReactNode } from 'react';
import { useThemeStore } from '../../stores/themeStore';
import { CodeRainBackground } from '../CodeRainBackground';
import { ThemeSwitcher } from './ThemeSwitcher';

function Logo() {
  const isDark = useThemeStore((s) => s.isDark);
  return (
    <img
      src={isDark ? '/Rect Logo.png' : '/Rectangle Light Logo.png'}
      alt="Tavrel"
      className="h-14 w-auto mx-auto mb-6"
    />
  );
}

/** The signed-out pages' frame: the code rain, the theme switch and a card with the logo. */
export function AuthScreen({ children, themeControl = true }: { children: ReactNode; themeControl?: boolean }) {
  return (
    <main className="relative min-h-screen flex items-center justify-center overflow-hidden">
      <CodeRainBackground />
      {themeControl && (
        <div className="absolute top-4 right-4 z-20">
          <ThemeSwitcher />
        </div>
      )}
      <div className="relative z-10 w-full max-w-md rounded-card border border-border bg-surface-95 backdrop-blur-[8px] p-8 shadow-lg">
        <Logo />
        {children}
      </div>
    </main>
  );
}
