// The product's logo lockup: three voice strokes around a melody line and the wordmark.
import { translate } from '../i18n';

const HEIGHT = 28;
const WIDTH = Math.round(((28 * 856.00623) / 101.98438) * 100) / 100;

export function Lockup() {
  return (
    <svg
      className="ts-lockup"
      role="img"
      aria-label={translate('Tessiro')}
      data-testid="tessiro-lockup"
      width={WIDTH}
      height={HEIGHT}
      viewBox="0 0 856.00623 101.98438"
    >
      <path className="ts-lockup__voice-top" d="M4 20 H96" strokeWidth="10" strokeLinecap="round" fill="none" />
      <path className="ts-lockup__melody" d="M4 50 C30 30 70 70 96 50" strokeWidth="10" strokeLinecap="round" fill="none" />
      <path className="ts-lockup__voice-middle" d="M4 66 H96" strokeWidth="10" strokeLinecap="round" fill="none" />
      <path className="ts-lockup__voice-bottom" d="M4 84 H96" strokeWidth="10" strokeLinecap="round" fill="none" />
      <text className="ts-lockup__wordmark" x="130" y="82" fontSize="86" fontWeight="700" letterSpacing="2">
        Tessiro
      </text>
    </svg>
  );
}
