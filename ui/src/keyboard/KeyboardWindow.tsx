// The keyboard window's page.
import { TSR_PENDING } from '../pending';

export default function KeyboardWindow() {
  TSR_PENDING('KeyboardWindow');
  return <div className="keyboard-window" data-testid="keyboard-window" />;
}
