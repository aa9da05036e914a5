import type { Config } from 'tailwindcss';

const token = (name: string) => `var(--color-${name})`;

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        background: token('background'),
        surface: {
          DEFAULT: token('surface'),
          secondary: token('surface-secondary'),
          tertiary: token('surface-tertiary'),
        },
        primary: { DEFAULT: token('primary'), hover: token('primary-hover') },
        'text-primary': token('text-primary'),
        'text-secondary': token('text-secondary'),
        border: token('border'),
        success: token('success'),
        warning: token('warning'),
        error: token('error'),
        'danger-fill': { DEFAULT: token('danger-fill'), hover: token('danger-fill-hover') },
        // Fixed palette, the same in both themes.
        'red-pale': 'oklch(97.1% .013 17.38)',
        'red-light': 'oklch(88.5% .062 18.334)',
        'red-strong': 'oklch(57.7% .245 27.325)',
        'red-dark': 'oklch(50.5% .213 27.518)',
        'amber-pale': 'oklch(96.2% .059 95.617)',
        'green-palest': 'oklch(98.2% .018 155.826)',
        'green-pale': 'oklch(96.2% .044 156.743)',
        'green-light': 'oklch(92.5% .084 155.995)',
        'green-strong': 'oklch(62.7% .194 149.214)',
        'green-dark': 'oklch(52.7% .154 150.069)',
        'purple-pale': 'oklch(94.6% .033 307.174)',
        'gray-pale': 'oklch(96.7% .003 264.542)',
        'gray-light': 'oklch(87.2% .01 258.338)',
      },
      // Text in the accent colour has a token of its own (lighter in the dark theme).
      textColor: {
        primary: { DEFAULT: token('primary-text'), hover: token('primary-text-hover') },
      },
      borderRadius: {
        card: 'var(--radius-card)',
        button: 'var(--radius-button)',
      },
      fontFamily: {
        sans: ['"Inter"', 'system-ui', '-apple-system', 'BlinkMacSystemFont', '"Segoe UI"', 'Roboto',
          '"Helvetica Neue"', 'Arial', 'sans-serif'],
        mono: ['ui-monospace', 'SFMono-Regular', 'Menlo', 'Monaco', 'Consolas', '"Liberation Mono"',
          '"Courier New"', 'monospace'],
      },
      fontSize: {
        base: ['1rem', { lineHeight: '1.5' }],
      },
      boxShadow: {
        sm: '0 1px 3px 0 rgb(0 0 0 / 0.1), 0 1px 2px -1px rgb(0 0 0 / 0.1)',
        lg: '0 10px 15px -3px rgb(0 0 0 / 0.1), 0 4px 6px -4px rgb(0 0 0 / 0.1)',
      },
      screens: {
        conv: '900px',
      },
    },
  },
  plugins: [],
  // Each element carries only the --tw-* defaults its utilities use, not all fifty on every
  // element: a change of theme restyles the whole document, and WebKit pays for each.
  experimental: { optimizeUniversalDefaults: true },
} satisfies Config;
