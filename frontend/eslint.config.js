import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Every folder of src/pages: a page folder imports no other page folder (what pages share
// lives in components/, hooks/, lib/ or services/).
const pageFolders = readdirSync(new URL('./src/pages', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

// The folders below the pages and routes, which import neither.
const lowerFolders = ['components', 'hooks', 'lib', 'services', 'shell', 'stores', 'types'].map((f) => `./src/${f}`);

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks, import: importPlugin },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js', '.mjs'] } },
      // Cycles are looked for in our own sources only.
      'import/ignore': ['node_modules'],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'import/no-cycle': ['error', { ignoreExternal: true }],
      'import/no-restricted-paths': [
        'error',
        {
          zones: [
            ...pageFolders.map((folder) => ({
              target: `./src/pages/${folder}`,
              from: './src/pages',
              except: [`./${folder}`],
              message: 'A page folder imports no other page folder: move what they share below the pages.',
            })),
            { target: lowerFolders, from: ['./src/pages', './src/routes'], message: 'Only the routes import pages.' },
            {
              target: ['./src/components', './src/hooks', './src/pages', './src/routes', './src/stores', './src/main.tsx'],
              from: ['./src/shell', './src/services/commands.ts'],
              message: 'The interface calls the program through the services.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['src/**/*.mjs'],
    languageOptions: { globals: { process: 'readonly' } },
  },
);
