// Settings of this build that the page shows or uses: the version, the
// product's website and the support address (the desktop side has the same).
import { version } from '../../package.json';

export const APP_VERSION: string = version;
export const PRODUCT_SITE = 'https://tessiro.orvanelabs.com';
export const SUPPORT_EMAIL = 'support@orvanelabs.com';
export const MAKER_NOTICE = '© 2026 Orvane Labs';
