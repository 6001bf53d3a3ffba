// Page start: inside a plug-in the page's local storage first (every store
// reads it when it is created), appearance before the first render, then the
// keyboard surface or the main view under the error boundary and the router.
import './bridge/pluginStart';
import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import './styles/theme.css';
import './styles/app.css';
import './i18n';
import { allowsContextMenu } from './shell/globalBehaviours';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { App } from './shell/App';
import { installAppearance } from './theme/theme';
import { settingsStore } from './stores/settingsStore';
import { projectStore } from './project/projectStore';
import { seedSnapFromSetting, snapStore } from './roll/snap';
import { recordingLog } from './recording/recordLog';
import { launchStore } from './project/restore';
import { lastDroppedReading } from './bridge/fileAccess';

installAppearance();
seedSnapFromSetting(settingsStore.getState().defaultSnapGrid);

// Under automation (a walk-through's browser or web-view driver) the project
// store can be reached, to load large projects and read the document, the
// start's end awaited (the song the start brings back replaces the one shown),
// and the recording log read, to say what a press of Record came to, and the
// last reading of a dropped file, to say how a refused drop was read.
if (typeof navigator !== 'undefined' && navigator.webdriver) {
  (window as unknown as { __tessiroStores?: unknown }).__tessiroStores = { project: projectStore, snap: snapStore, settings: settingsStore, launch: launchStore };
  (window as unknown as { __tessiroRecordingLog?: unknown }).__tessiroRecordingLog = recordingLog;
  (window as unknown as { __tessiroDropReading?: unknown }).__tessiroDropReading = lastDroppedReading;
}

// A blocked source is a fault of the build: say so where a developer sees it.
document.addEventListener('securitypolicyviolation', (e) => {
  console.error(`content security policy blocked ${e.blockedURI || 'an inline source'} (${e.violatedDirective})`);
  const w = window as unknown as { __tessiroPolicyViolations?: string[] };
  (w.__tessiroPolicyViolations ??= []).push(`${e.violatedDirective} ${e.blockedURI}`);
});

document.addEventListener('contextmenu', (e) => {
  const target = e.target instanceof Element ? e.target : null;
  const editable = target?.closest('input, textarea, [contenteditable="true"]');
  if (!editable && !allowsContextMenu(target)) e.preventDefault();
});

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Root element #root not found');

const KeyboardWindow = lazy(() => import('./keyboard/KeyboardWindow'));
const surface = new URLSearchParams(window.location.search).get('surface');

if (surface === 'keyboard') {
  createRoot(rootElement).render(
    <StrictMode>
      <Suspense fallback={null}>
        <KeyboardWindow />
      </Suspense>
    </StrictMode>,
  );
} else {
  const router = createBrowserRouter([
    { path: '/', element: <App /> },
    { path: '*', element: <App /> },
  ]);
  createRoot(rootElement).render(
    <StrictMode>
      <ErrorBoundary>
        <RouterProvider router={router} />
      </ErrorBoundary>
    </StrictMode>,
  );
}
