// Crash reporting: no reporting client is configured, so nothing leaves the page.
export function captureException(_error: unknown, _extra: Record<string, unknown>): void {}
