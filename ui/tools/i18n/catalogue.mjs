// The English catalogue of the front end, read from its sources with the
// TypeScript compiler: every key the code hands to the translation service,
// where it stands, its context and its placeholders; and every place where a
// text reaches the screen without passing through the service.
//
// How a key is found:
//  - a string literal in a position typed `Text` (the service's key type, also
//    used by tables, props and helpers that carry keys) is a key;
//  - a value in such a position must itself be `Text`, or of a type that is a
//    union of string literals (whose members are then keys); anything else is
//    a key built at run time, reported unless listed in exceptions.mjs;
//  - `translateInContext(context, key)` gives the key "context|key", both read
//    the same way.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { BUILT_KEYS, SHOWN_AS_WRITTEN, excused } from './exceptions.mjs';

const SERVICE = 'src/i18n/index.ts';
/** Files whose keys are the help centre's prose (kept in a file of their own per language). */
export const HELP_FILES = ['src/help/helpArticles.ts', 'src/help/presetHelp.ts'];

/** Attributes whose value is read or shown to the user. */
const SHOWN_ATTRIBUTES = new Set([
  'aria-label', 'aria-description', 'aria-roledescription', 'aria-valuetext', 'aria-placeholder', 'title', 'placeholder', 'alt',
  'label', 'data-tooltip',
]);
/** Functions whose text argument is shown as it is. */
const SHOWN_ARGUMENTS = new Set(['showStatus', 'showHint', 'showError', 'showActionNotice', 'showMissingRecent', 'confirm', 'alert']);
/** Fields of records that name or explain something to the user. */
const SHOWN_FIELDS = new Set([
  'label', 'title', 'tooltip', 'description', 'placeholder', 'ariaLabel', 'message', 'text', 'hint', 'caption', 'summary', 'reason', 'body', 'heading',
  'line', 'help', 'detail',
]);
/** Properties of the DOM whose assigned text is shown. */

const SHOWN_PROPERTIES = new Set(['textContent', 'innerText', 'title', 'ariaLabel', 'placeholder']);

const PLACEHOLDER = /\{\{?[A-Za-z0-9_]+\}?\}/g;

export function placeholdersOf(text) {
  return [...new Set(text.match(PLACEHOLDER) ?? [])].sort();
}

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) out.push(full);
  }
  return out.sort();
}

function hasLetters(text) {
  return /\p{L}\p{L}/u.test(text);
}

/**
 * Reads the sources under `root`/src. Returns the keys in source order (file,
 * then position), each with its sites, and the problems found.
 */
export function extractCatalogue(root) {
  const configPath = path.join(root, 'tsconfig.json');
  const parsed = ts.getParsedCommandLineOfConfigFile(configPath, {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} });
  const files = sourceFiles(path.join(root, 'src'));
  const program = ts.createProgram(files, { ...parsed.options, noEmit: true });
  const checker = program.getTypeChecker();
  const rel = (f) => path.relative(root, f).split(path.sep).join('/');

  const service = program.getSourceFile(path.join(root, SERVICE));
  if (!service) throw new Error(`${SERVICE} is missing`);
  const exported = new Map(checker.getExportsOfModule(checker.getSymbolAtLocation(service)).map((s) => [s.name, s]));
  const textAlias = exported.get('Text');
  const inContext = exported.get('translateInContext');
  if (!textAlias || !inContext) throw new Error('the translation service no longer exports Text and translateInContext');

  /** @type {Map<string, {key: string, context: string|null, english: string, placeholders: string[], sites: {file: string, line: number, note?: string}[]}>} */
  const keys = new Map();
  const problems = [];
  const bypasses = [];

  const isText = (type) => !!type && (type.aliasSymbol === textAlias || (type.isUnion() && type.types.some(isText)));
  const holdsText = (type, depth = 0) => isText(type) || (type.isUnion() && type.types.some((t) => holdsText(t, depth)))
    || ((checker.isArrayType(type) || checker.isTupleType(type)) && depth < 4 && checker.getTypeArguments(type).some((t) => holdsText(t, depth + 1)));
  const resolved = (sym) =>
 (sym && sym.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(sym) : sym);

  /** The string literal values an expression can take, or null when they are not all known. */
  function literalValues(node) {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
    if (ts.isParenthesizedExpression(node) || ts.isAsExpression(node) || ts.isSatisfiesExpression(node) || ts.isNonNullExpression(node)) {
      return literalValues(node.expression);
    }
    if (ts.isConditionalExpression(node)) {
      const a = literalValues(node.whenTrue);
      const b = literalValues(node.whenFalse);
      return a && b ? [...a, ...b] : null;
    }
    return stringsOfType(checker.getTypeAtLocation(node));
  }

  /** The string literals of a type (through unions, arrays and tuples), or null when it holds other strings. */
  function stringsOfType(type, depth = 0) {
    if (isText(type)) return [];
    if (type.isStringLiteral()) return [type.value];
    if (type.isUnion()) {
      const parts = type.types.map((t) => stringsOfType(t, depth));
      return parts.every(Boolean) ? parts.flat() : null;
    }
    if ((checker.isArrayType(type) || checker.isTupleType(type)) && depth < 4) {
      const parts = checker.getTypeArguments(type).map((t) => stringsOfType(t, depth + 1));
      return parts.every(Boolean) ? parts.flat() : null;
    }
    if (type.flags & ts.TypeFlags.StringLike) return null;
    // Numbers, booleans, undefined and the like carry no text.
    return type.flags & (ts.TypeFlags.NumberLike | ts.TypeFlags.BooleanLike | ts.TypeFlags.Undefined | ts.TypeFlags.Null | ts.TypeFlags.Void) ? [] : null;
  }


  function site(sf, node) {
    const line = sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1;
    return { file: rel(sf.fileName), line };
  }

  /** The translator's note: a comment "// translators: …" just above the key, its property or its statement. */
  function noteFor(sf, node) {
    for (let n = node; n && !ts.isSourceFile(n); n = n.parent) {
      const ranges = ts.getLeadingCommentRanges(sf.text, n.getFullStart()) ?? [];
      const notes = ranges.map((r) => sf.text.slice(r.pos, r.end)).map((c) => /^\/\/\s*translators:\s*(.*)$/.exec(c)?.[1]).filter(Boolean);
      if (notes.length) return notes.join(' ');
      if (ts.isStatement(n) || ts.isPropertyAssignment(n) || ts.isJsxAttribute(n)) return undefined;
    }
    return undefined;
  }


  function addKey(text, context, at, note) {
    const key = context ? `${context}|${text}` : text;
    let entry = keys.get(key);
    if (!entry) {
      entry = { key, context, english: text, placeholders: placeholdersOf(text), sites: [] };
      keys.set(key, entry);
    }
    if (!entry.sites.some((s) => s.file === at.file && s.line === at.line)) entry.sites.push(note ? { ...at, note } : at);
  }

  // Expressions whose parts are read one by one.
  const COMPOSITE = new Set([
    ts.SyntaxKind.ParenthesizedExpression, ts.SyntaxKind.ConditionalExpression, ts.SyntaxKind.AsExpression,
    ts.SyntaxKind.SatisfiesExpression, ts.SyntaxKind.NonNullExpression, ts.SyntaxKind.ArrayLiteralExpression,
    ts.SyntaxKind.ObjectLiteralExpression, ts.SyntaxKind.ArrowFunction, ts.SyntaxKind.FunctionExpression,
  ]);

  // Names of declarations and properties, and the value undefined, are no texts.
  const isName = (n) => (ts.isIdentifier(n) && n.text === 'undefined') || (n.parent && ts.getNameOfDeclaration(n.parent) === n)
    || (n.parent && ts.isPropertyAccessExpression(n.parent) && n.parent.name === n);

  const isLogical = (n) => ts.isBinaryExpression(n)
    && [ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.BarBarToken].includes(n.operatorToken.kind);

  for (const sf of program.getSourceFiles()) {
    if (!files.includes(sf.fileName)) continue;
    const handled = new Set();

    const visit = (node) => {
      // translateInContext: the key is the context, a bar and the text.
      if (ts.isCallExpression(node) && resolved(checker.getSymbolAtLocation(node.expression)) === inContext) {
        const [ctx, text] = node.arguments;
        const at = site(sf, node);
        const contexts = ctx && literalValues(ctx);
        const texts = text && literalValues(text);
        if (!contexts || !texts) {
          const report = { ...at, code: node.getText(sf), reason: 'context or key not known where it is written' };
          if (!excused(BUILT_KEYS, report)) problems.push(report);
        } else {
          const note = noteFor(sf, node);
          for (const c of contexts) for (const t of texts) addKey(t, c, at, note);
        }
        if (text) handled.add(text);
      }

      if (ts.isExpression(node) && !handled.has(node) && !COMPOSITE.has(node.kind) && !isLogical(node) && !isName(node)) {
        const contextual = checker.getContextualType(node);
        if (isText(contextual)) {
          const at = site(sf, node);
          if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
            addKey(node.text, null, at, noteFor(sf, node));
          } else {
            const own = checker.getTypeAtLocation(node);
            const values = isText(own) ? [] : literalValues(node);
            if (values === null) {
              const report = { ...at, code: node.getText(sf), reason: 'a key built at run time' };
              if (!excused(BUILT_KEYS, report)) problems.push(report);
            } else {
              for (const v of values) addKey(v, null, at, noteFor(sf, node));
            }
          }
          // A key's own parts are not shown by themselves.
          ts.forEachChild(node, (c) => handled.add(c));
        }
      }

      // A record spread into one whose fields are texts brings its values along.
      if (ts.isSpreadAssignment(node)) {
        const target = checker.getContextualType(node.parent);
        const source = checker.getTypeAtLocation(node.expression);
        for (const prop of target ? source.getProperties() : []) {
          const wanted = target.getProperty(prop.name);
          if (!wanted || !holdsText(checker.getTypeOfSymbolAtLocation(wanted, node))) continue;
          const values = stringsOfType(checker.getTypeOfSymbolAtLocation(prop, node));
          const at = site(sf, node);
          if (values === null) {
            const report = { ...at, code: `${node.getText(sf)}.${prop.name}`, reason: 'a key built at run time' };
            if (!excused(BUILT_KEYS, report)) problems.push(report);
          } else {
            for (const v of values) addKey(v, null, at);
          }
        }
      }

      checkShown(sf, node);

      ts.forEachChild(node, visit);
    };

    // Texts that reach the screen without the service.
    const checkShown = (file, node) => {
      const flag = (n, what, text) => {
        const report = { ...site(file, n), code: text.trim(), reason: what };
        if (!excused(SHOWN_AS_WRITTEN, report)) bypasses.push(report);
      };
      const literalText = (n) => {
        if (ts.isStringLiteral(n) || ts.isNoSubstitutionTemplateLiteral(n)) return n.text;
        if (ts.isTemplateExpression(n)) return [n.head.text, ...n.templateSpans.map((s) => s.literal.text)].join(' ');
        return null;
      };
      const shownLiteral = (n) => {
        const text = literalText(n);
        return text !== null && hasLetters(text) && !isText(checker.getContextualType(n)) ? text : null;
      };
      if (ts.isJsxText(node) && hasLetters(node.text)) flag(node, 'text in markup', node.text.trim());
      if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
        const leaves = ts.isConditionalExpression(node.expression) ? [node.expression.whenTrue, node.expression.whenFalse] : [node.expression];
        for (const leaf of leaves) {
          const text = shownLiteral(leaf);
          if (text) flag(leaf, 'text in markup', text);
        }
      }
      if (ts.isJsxAttribute(node) && node.initializer && SHOWN_ATTRIBUTES.has(node.name.getText(file))) {
        const value = ts.isJsxExpression(node.initializer) ? node.initializer.expression : node.initializer;
        const text = value && shownLiteral(value);
        if (text) flag(node, `attribute ${node.name.getText(file)}`, text);
      }
      if (ts.isCallExpression(node)) {
        const name = ts.isIdentifier(node.expression) ? node.expression.text
          : ts.isPropertyAccessExpression(node.expression) ? node.expression.name.text : '';
        if (SHOWN_ARGUMENTS.has(name)) {
          for (const a of node.arguments) {
            const text = shownLiteral(a);
            if (text) flag(a, `${name} argument`, text);
          }
        }
        if (name === 'setAttribute' && node.arguments.length === 2 && ts.isStringLiteral(node.arguments[0])
          && SHOWN_ATTRIBUTES.has(node.arguments[0].text)) {
          const text = shownLiteral(node.arguments[1]);
          if (text) flag(node, `attribute ${node.arguments[0].text}`, text);
        }
        // A translator handed in as a value must take a key.
        if (/^(t|tr|translate\w*)$/.test(name) && node.arguments.length > 0
          && !node.arguments.some((a) => isText(checker.getContextualType(a)))) {

          flag(node, 'a translator whose key is not a Text', node.getText(file));
        }
      }
      // A property that names or explains something, holding English that is no key.
      if (ts.isPropertyAssignment(node) && SHOWN_FIELDS.has(node.name.getText(file))) {
        const text = shownLiteral(node.initializer);
        if (text && /\s/.test(text.trim())) flag(node, `property ${node.name.getText(file)}`, text);
      }
      if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.EqualsToken && ts.isPropertyAccessExpression(node.left)
        && SHOWN_PROPERTIES.has(node.left.name.text)) {
        const text = shownLiteral(node.right);
        if (text) flag(node, `assignment to ${node.left.name.text}`, text);
      }
    };

    visit(sf);
  }

  // A table's English that reaches the service through its type is a key, not a bypass.
  const known = new Set([...keys.values()].map((e) => e.english));
  const shown = bypasses.filter((b) => !(b.reason.startsWith('property ') && known.has(b.code)));
  const helpFiles = new Set(HELP_FILES);
  const entries = [...keys.values()].map((e) => ({ ...e, help: e.sites.every((s) => helpFiles.has(s.file)) }));
  return { entries, problems, bypasses: shown };

}

/** The dictionaries of one language: the interface's and the help centre's. */
export function dictionaryPaths(root, code) {
  return { app: path.join(root, 'src/i18n/dictionaries', `${code}.json`), help: path.join(root, 'src/i18n/help', `${code}.json`) };
}

export function readDictionary(file) {
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
}

/**
 * One language against the catalogue: keys missing from each of its files,
 * keys no text of the code uses any more (or kept in the wrong file), and
 * translations whose placeholders differ from their key's.
 */
export function compareLanguage(root, entries, code) {
  const paths = dictionaryPaths(root, code);
  const files = { app: readDictionary(paths.app), help: readDictionary(paths.help) };
  const report = { code, missing: [], stale: [], placeholders: [], counts: { app: 0, help: 0 } };
  const wanted = { app: new Map(), help: new Map() };
  for (const e of entries) wanted[e.help ? 'help' : 'app'].set(e.key, e);
  for (const part of ['app', 'help']) {
    report.counts[part] = wanted[part].size;
    for (const [key, e] of wanted[part]) {
      const value = files[part][key];
      if (typeof value !== 'string') {
        report.missing.push({ ...e, file: part });
        continue;
      }
      const got = placeholdersOf(value);
      if (got.join(' ') !== e.placeholders.join(' ')) report.placeholders.push({ ...e, file: part, translation: value, got });
    }
    for (const key of Object.keys(files[part])) {
      if (!wanted[part].has(key)) report.stale.push({ key, file: part, belongs: wanted.app.has(key) ? 'app' : wanted.help.has(key) ? 'help' : null });
    }
  }
  return report;
}

/** The languages that have dictionaries, in the order Settings lists them. */
export const LANGUAGE_CODES = ['ja', 'fr', 'de', 'es', 'zh-Hans', 'zh-Hant', 'pt-BR', 'it', 'ko', 'nl', 'pl', 'tr', 'nb', 'fi'];

/**
 * Rewrites a language's two files with their entries in the catalogue's order
 * (the order of the sources), so that a file reads like the program; entries
 * no longer in the catalogue are kept, at the end, for their translator to judge.
 */
export function writeInOrder(root, entries, code) {
  const paths = dictionaryPaths(root, code);
  for (const part of ['app', 'help']) {
    const file = readDictionary(paths[part]);
    const out = {};
    for (const e of entries) if (e.help === (part === 'help') && typeof file[e.key] === 'string') out[e.key] = file[e.key];
    for (const [k, v] of Object.entries(file)) if (!(k in out)) out[k] = v;
    fs.mkdirSync(path.dirname(paths[part]), { recursive: true });
    fs.writeFileSync(paths[part], `${JSON.stringify(out, null, 1)}\n`);
  }
}
