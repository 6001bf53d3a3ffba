// Replaces the page with a card when a view fails to render.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { translate } from '../i18n';
import { captureException } from './crashReporting';
import { SUPPORT_EMAIL } from '../about/productSettings';

interface State {
  error: unknown;
}

export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('ErrorBoundary caught an error:', error);
    captureException(error, { componentStack: info.componentStack, errorBoundary: true });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-card" role="alert">
        <h1>{translate('Tessiro hit a problem')}</h1>
        <p>{translate('Reloading brings back your last autosave.')}</p>
        <div className="error-card__buttons">
          <button type="button" onClick={() => window.location.reload()}>
            {translate('Reload')}
          </button>
          <button type="button" onClick={() => this.setState({ error: null })}>
            {translate('Try to Continue')}
          </button>
        </div>
        <p className="error-card__support">
          {translate('If this keeps happening, write to {0} and say what you were doing.', [SUPPORT_EMAIL])}
        </p>
      </div>
    );
  }
}
