// The components the product ships or is compiled with that need a notice
// of their own, in the order the licences dialog lists them.
import apacheText from './licences/Apache-2.0.txt?raw';
import type { Text } from '../i18n';
import { DOWNLOAD_BASE } from './productSettings';

export interface ComponentNotice {
  label: string;
  license: string;
  pluginLicenseFile?: string;
  licenseText?: string;
  summary: Text;
  /** A link named by its site, or a source archive of the given version. */
  links: ({ label: string; href: string } | { source: string; href: string })[];
}

const mit = (holder: string) => `MIT License

Copyright (c) ${holder}

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`;

const isc = (holder: string) => `ISC License

Copyright (c) ${holder}

Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES
WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR
ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN
ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF
OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.`;

const DOWNLOADS = `${DOWNLOAD_BASE}/sources`;

export const COMPONENT_NOTICES: readonly ComponentNotice[] = [
  { label: 'FluidSynth', license: 'LGPL-2.1-or-later', pluginLicenseFile: 'LGPL-2.1.txt',
    summary: 'Tessiro uses FluidSynth (version 2.5.4) under LGPL-2.1-or-later. The complete LGPL-2.1 license text is included with this software. You may substitute your own modified FluidSynth build per LGPL §6.',
    links: [{ source: '2.5.4', href: `${DOWNLOADS}/fluidsynth-2.5.4.tar.gz` }, { label: 'FluidSynth', href: 'https://www.fluidsynth.org/' }] },
  { label: 'libsndfile', license: 'LGPL-2.1-or-later', pluginLicenseFile: 'LGPL-2.1.txt',
    summary: 'Tessiro uses libsndfile (version 1.2.2) to read sound samples, under LGPL-2.1-or-later. You may substitute your own modified build.',
    links: [{ source: '1.2.2', href: `${DOWNLOADS}/libsndfile-1.2.2.tar.xz` }, { label: 'libsndfile', href: 'https://libsndfile.github.io/libsndfile/' }] },
  { label: 'mimalloc', license: 'MIT', pluginLicenseFile: 'mimalloc-LICENSE.txt', licenseText: mit('2018-2021 Microsoft Corporation, Daan Leijen'),
    summary: 'The memory allocator of the plug-ins, used under the MIT license.', links: [{ label: 'mimalloc', href: 'https://github.com/microsoft/mimalloc' }] },
  { label: "The Independent JPEG Group's software", license: 'IJG', pluginLicenseFile: 'IJG-JPEG-README.txt',
    summary: "This software is based in part on the work of the Independent JPEG Group; it reads JPEG images in the plug-ins' interface.", links: [{ label: 'IJG', href: 'https://www.ijg.org/' }] },
  { label: 'libpng', license: 'libpng-2.0', pluginLicenseFile: 'libpng-LICENSE.txt', summary: 'Reads PNG images in the plug-ins, under the PNG Reference Library License version 2.',
    links: [{ label: 'libpng', href: 'http://www.libpng.org/pub/png/libpng.html' }] },
  { label: 'zlib', license: 'Zlib', pluginLicenseFile: 'zlib-LICENSE.txt', summary: 'Compression, under the zlib license.', links: [{ label: 'zlib', href: 'https://zlib.net/' }] },
  { label: 'HarfBuzz', license: 'Old MIT', pluginLicenseFile: 'HarfBuzz-COPYING.txt', summary: "Text shaping in the plug-ins' interface, under the Old MIT license.",
    links: [{ label: 'HarfBuzz', href: 'https://harfbuzz.github.io/' }] },
  { label: 'SheenBidi', license: 'Apache-2.0', pluginLicenseFile: 'SheenBidi-LICENSE.txt', summary: "Bidirectional text in the plug-ins' interface, under the Apache License 2.0.",
    links: [{ label: 'SheenBidi', href: 'https://github.com/Tehreer/SheenBidi' }] },
  { label: 'VST3 SDK', license: 'MIT', pluginLicenseFile: 'VST3-SDK-LICENSE.txt', summary: 'The VST3 plug-in is built with the VST3 SDK under the MIT license. VST is a trademark of Steinberg Media Technologies GmbH.',
    links: [{ label: 'VST3 SDK', href: 'https://github.com/steinbergmedia/vst3sdk' }] },
  { label: 'AudioUnitSDK', license: 'Apache-2.0', pluginLicenseFile: 'AudioUnitSDK-LICENSE.txt', summary: 'The Audio Unit plug-in is built with the AudioUnitSDK under the Apache License 2.0. macOS only.',
    links: [{ label: 'AudioUnitSDK', href: 'https://github.com/apple/AudioUnitSDK' }] },
  { label: 'Microsoft WebView2 loader', license: 'BSD-3-Clause', pluginLicenseFile: 'WebView2-LICENSE.txt', summary: 'Loads the web view on Windows, under the BSD 3-Clause license. Windows only.',
    links: [{ label: 'WebView2', href: 'https://developer.microsoft.com/microsoft-edge/webview2/' }] },
  { label: 'Material Design Icons', license: 'Apache-2.0', licenseText: `Material Design Icons, Copyright Google LLC, licensed under the Apache License, Version 2.0.\n\n${apacheText.trim()}`,
    summary: 'Some interface icons, under the Apache License 2.0.', links: [{ label: 'Material Design Icons', href: 'https://github.com/google/material-design-icons' }] },
  { label: 'Phosphor Icons', license: 'MIT', licenseText: mit('2020 Phosphor Icons'), summary: 'Some interface icons, under the MIT license.', links: [{ label: 'Phosphor Icons', href: 'https://phosphoricons.com/' }] },
  { label: 'Lucide', license: 'ISC', licenseText: isc('for portions of Lucide are held by Cole Bemis 2013-2022 as part of Feather (MIT). All other copyright (c) for Lucide are held by Lucide Contributors 2022.'),
    summary: 'Some interface icons, under the ISC license.', links: [{ label: 'Lucide', href: 'https://lucide.dev/' }] },
  { label: 'Feather', license: 'MIT', licenseText: mit('2013-2017 Cole Bemis'), summary: 'Some interface icons, under the MIT license.', links: [{ label: 'Feather', href: 'https://feathericons.com/' }] },
  { label: 'Heroicons', license: 'MIT', licenseText: mit('Tailwind Labs, Inc.'), summary: 'Some interface icons, under the MIT license.', links: [{ label: 'Heroicons', href: 'https://heroicons.com/' }] },
  { label: 'WenQuanYi Micro Hei', license: 'Apache-2.0', licenseText: `WenQuanYi Micro Hei, Copyright 2008-2009 The WenQuanYi Project Board of Trustees, based on the Droid fonts, Copyright 2006-2008 Google Corporation, licensed under the Apache License, Version 2.0.\n\n${apacheText.trim()}`,
    summary: "The text font of PDF exports, which draws the letters of every interface language, under the Apache License 2.0.", links: [{ label: 'WenQuanYi', href: 'http://wenq.org/' }] },
  { label: 'Bravura', license: 'OFL-1.1', summary: 'The music font of the sheet music, under the SIL Open Font License 1.1.', links: [{ label: 'Bravura', href: 'https://github.com/steinbergmedia/bravura' }] },
  { label: 'Rock Corpus', license: 'CC BY 4.0', summary: "Chord statistics from the Rock Corpus (de Clercq and Temperley) inform the harmony engine's choices, under CC BY 4.0.",
    links: [{ label: 'Rock Corpus', href: 'http://rockcorpus.midside.com/' }] },
  { label: 'Validation Data', license: 'Public Domain / CC-BY-SA 4.0', summary: 'Public-domain and CC-BY-SA 4.0 music used to check the harmony engine; none of it ships in the product.', links: [] },
];
