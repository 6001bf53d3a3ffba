// Settings of this build that the page shows or uses: the version and the
// product's addresses, which the desktop program and the plug-in read from
// the same file.
import { version } from '../../package.json';
import addresses from '../../../common/product-addresses.json';

export const APP_VERSION: string = version;
export const PRODUCT_SITE: string = addresses.productSite;
export const SUPPORT_EMAIL: string = addresses.supportEmail;
export const DOWNLOAD_BASE: string = addresses.downloadBase;
export const MAKER_NOTICE = '© 2026 Orvane Labs';
